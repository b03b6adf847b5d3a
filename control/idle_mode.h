// toruslife --idle: the daemon's loop. It takes the session's lock, picks
// the idle source, offers the screen-saver service, and then waits in one
// ppoll over its connections and a signal descriptor, feeding what comes to
// the daemon's logic (idle_daemon) and doing what that says.
#pragma once

// Runs until a signal (0) or a lost display or idle source (1); also 1
// with one line when it cannot start. programName: argv[0], the saver's.
int runIdleMode(int idleSeconds, const char* programName);
