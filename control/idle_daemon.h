// The logic of toruslife --idle: when to start the screen saver, when to end
// it, when to hold the session's idle timer and when to end the daemon. A
// pure procedure over a plain state, fed one event at a time by the daemon's
// loop (idle_mode) and by the unit tests.
//
// The saver runs as a child process and ends by itself on the user's touch;
// the daemon ends it only for a signal, a lost idle source or a coming
// sleep. An inhibitor (a program's Inhibit on org.freedesktop.ScreenSaver)
// holds the idle timer: the source is asked to stop it where it can (the X
// server's timer), and an idle report that comes while one is held starts
// nothing; when the last one goes, the timer is started over, so that the
// saver comes a whole idle time after the video or the call ended. logind's
// idle block, and on X11 a focused full-screen window, are only known when
// asked, at an idle report: then the timer starts over too.
//
// The running saver holds the timer as well: the X server's timer would
// otherwise fire again an idle time after the saver's own start (it parks
// the pointer) and put its screen-saver window over the saver, which ends
// it. A saver that failed (a status other than 0) is not started again
// until the user has been back: it would fail again at once.
#pragma once

enum class IdleEvent {
    SessionIdle,        // the idle source: no input for the idle time
    SessionIdleBlocked, // the same, while logind's BlockInhibited holds "idle" or (X11) a full-screen window has the focus
    SessionActive,      // the idle source: input again
    InhibitorAdded,     // a program inhibits the screen saver
    InhibitorRemoved,   // it uninhibits, or it left the bus
    SleepComing,        // logind's PrepareForSleep(true)
    SaverEnded,         // the saver process ended with status 0
    SaverFailed,        // it ended otherwise, or could not start
    TerminationSignal,  // SIGTERM, SIGINT or SIGHUP to the daemon: end with 0
    SourceLost,         // the display or the idle source went away: end with 1
};

enum class IdlePhase {
    Waiting,       // no saver runs
    SaverRunning,  // a saver runs
    Ending,        // the saver was told to end; the daemon ends after it
    Ended,         // the daemon ends with IdleState::exitStatus
};

struct IdleState {
    IdlePhase phase = IdlePhase::Waiting;
    int inhibitors = 0;          // inhibitors that live
    bool idleWhileHeld = false;  // an idle report came while an inhibitor lived
    bool awaitingInput = false;  // a saver failed: no other before the session is active again
    int exitStatus = 0;          // for Ending and Ended
};

// What the loop does after an event, in this order.
struct IdleActions {
    bool startSaver = false;   // start the saver process
    bool endSaver = false;     // ask the saver process to end (SIGTERM)
    bool holdTimer = false;    // stop the source's idle timer (the first inhibitor came)
    bool releaseTimer = false; // let it run again (the last inhibitor went)
    bool restartTimer = false; // start the source's idle time over from now
    bool exit = false;         // end the daemon with IdleState::exitStatus
};

// Applies event to state and says what to do.
IdleActions onIdleEvent(IdleState& state, IdleEvent event);
