// logind on the system bus, where it runs, for toruslife --idle: whether a
// program holds an idle block (BlockInhibited contains "idle"), asked when
// the session goes idle, and PrepareForSleep(true), which ends a running
// saver. Without a system bus or logind the daemon does without.
#pragma once

#include <cstdint>

#include "platform/session_news.h"

bool openLogind();                   // false: no system bus, or no logind on it
bool logindOpen();
bool logindBlocksIdle();             // BlockInhibited names "idle" (false when it cannot tell)
int logindDescriptor();
short logindEvents();
std::uint64_t logindDeadlineUs();    // as sessionBusDeadlineUs
void readLogind(NewsList& news);     // SleepComing; a broken bus is closed quietly
void closeLogind();
