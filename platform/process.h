// The process around the program: its standard descriptors and the
// termination signals (SIGINT, SIGTERM, SIGHUP).
//
// prepareProcess runs first thing in main. It makes sure descriptors 0, 1
// and 2 are open (on the null device when they are not), so that no file or
// connection opened later becomes standard error by accident, and it
// installs the termination handlers before anything else can take time, so
// a signal in the first milliseconds is not met by the default action. A
// SIGINT or SIGHUP that the program inherits as ignored (a shell's
// background job, nohup) stays ignored. SIGPIPE ends nothing: a write to
// a closed pipe (standard error read by nobody, the X server gone) fails
// as a write, and the program ends with its own status.
//
// The handler only records the signal; the program looks at it at its key
// polls and ends there, with the window closed. Should that end not come
// within 50 ms (the program is blocked in a call to an X server that another
// client grabs, or that is stopped), the process ends with status 0 all the
// same: the X server cleans up after a closed connection. A guest in a
// host's window leaves nothing behind that needs closing, so once
// endOnSignalAtOnce has been called the handler itself ends the process by
// the signal, also while the program is blocked in an X call.
#pragma once

#include <csignal>
#include <string>

extern volatile std::sig_atomic_t terminationSignal;  // the termination signal that arrived, 0 before any

void prepareProcess();          // descriptors 0 to 2 open, termination handlers in place; first thing in main
void endOnSignalAtOnce();       // a termination signal from now on ends the process at once, as does one already come
// Restores the default action of the signal that arrived and raises it
// again, so that whoever started the program sees it die of that signal;
// returns only when no termination signal has arrived.
void dieOfTerminationSignal();

int descriptorsLeft(int atMost);             // descriptors still free below the limit of open files, up to atMost
long openFilesLimit();                       // the limit of open files (ulimit -n); -1 when there is none
std::string descriptorShortage(int needed);  // "too few file descriptors left: ..." when fewer than needed are free, else ""
