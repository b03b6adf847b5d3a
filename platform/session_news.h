// What the session's idle sources, its bus and logind tell toruslife --idle,
// in the order they told it (see control/idle_mode.cpp).
#pragma once

#include <vector>

enum class SessionNews {
    Idle,         // no input for the idle time
    Active,       // input again
    Inhibited,    // a program inhibits the screen saver
    Uninhibited,  // it uninhibits, or left the bus
    SleepComing,  // the machine is about to sleep
    Lost,         // the display or the idle source went away (the message says why)
};

using NewsList = std::vector<SessionNews>;
