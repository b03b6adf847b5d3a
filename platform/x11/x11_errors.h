// X protocol errors on any of the program's X connections (SDL's and the
// one that watches a host's window). Xlib's default answer to an error is
// to print it and exit; a window manager that refuses a focus request, or a
// window that goes between a query and a request, would end the program. The
// handler installed here records each error and carries on. A lost
// connection is no protocol error: the I/O error handler installed with it
// ends the program with status 1 and one line.
//
// The handler is process-wide. Installed before SDL starts its X11 driver,
// it is the handler SDL's own hands every error on to, and the one SDL puts
// back when it shuts down; a handler installed later that passes on what
// it does not take (x11_host.cpp's) ends up here too.
#pragma once

#include <cstdint>

extern std::uint64_t xErrorCount;  // protocol errors seen since the start

// Makes the recording handler the process's X error handler, and the one
// line for a lost connection its I/O error handler; idempotent.
void installXErrorHandler();
