#include "platform/x11/x11_errors.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

#include <errno.h>  // program_invocation_short_name

std::uint64_t xErrorCount = 0;

namespace {

int recordXError(Display* /*display*/, XErrorEvent* /*error*/)
{
    ++xErrorCount;
    return 0;
}

// The connection is gone (the server ended, or dropped us): nothing more
// can be shown, and Xlib cannot go on. One line in the program's own words,
// and status 1; atexit handlers are skipped, as they might speak to X.
int endOnLostConnection(Display* display)
{
    std::fprintf(stderr, "%s: lost the connection to the X display %s\n", program_invocation_short_name,
                 display != nullptr ? DisplayString(display) : "");
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace

void installXErrorHandler()
{
    XSetErrorHandler(recordXError);
    XSetIOErrorHandler(endOnLostConnection);
}
