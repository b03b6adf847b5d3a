// The processes of toruslife --idle: the signals it waits on as a
// descriptor, the saver it starts as a child (this very program, run again
// without options: standalone, full screen), and the lock that keeps it to
// one per session.
#pragma once

#include <string>

// Blocks the termination signals (those not inherited as ignored) and
// SIGCHLD and returns a descriptor that reads them, or -1. A termination
// signal that came before is raised again, so that it is read too.
int openSignalDescriptor();

// Reads what came on the descriptor: whether a termination signal came and
// whether a child ended.
void readSignals(int descriptor, bool& terminate, bool& childEnded);

// Starts the saver: /proc/self/exe as `programName` with no arguments, the
// signals unblocked, no XSCREENSAVER_WINDOW, standard output away from a
// terminal (which the saver would clear), and SIGTERM when the daemon dies. False (with the reason) when
// the fork fails; a failed exec shows as a saver that ended at once.
bool startSaverProcess(const char* programName, std::string& why);

bool saverProcessRuns();    // a started saver that has not been reaped
void endSaverProcess();     // sends it SIGTERM
bool reapSaverProcess(bool& succeeded);  // true when it ended (reaped); succeeded: with status 0
void endSaverProcessNow();  // SIGTERM, at most two seconds, then SIGKILL; reaped

// Takes the session's lock: a file in XDG_RUNTIME_DIR (else /tmp) named by
// the display, held until the process ends. "" or the one-line reason.
std::string lockSession();
