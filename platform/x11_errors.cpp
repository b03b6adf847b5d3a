/*
 * Installs an Xlib error handler that counts errors and keeps the latest one's request and error
 * codes, instead of ending the program.
 */
#include "platform/x11_errors.h"

#include <X11/Xlib.h>

std::uint64_t xErrorCount = 0;
std::uint8_t lastXErrorRequest = 0;
std::uint8_t lastXErrorCode = 0;

namespace {

int recordXError(Display* /*display*/, XErrorEvent* error)
{
    ++xErrorCount;
    lastXErrorRequest = error->request_code;
    lastXErrorCode = error->error_code;
    return 0;
}

}  // namespace

void installXErrorHandler()
{
    XSetErrorHandler(recordXError);
}
