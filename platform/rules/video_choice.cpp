/*
 * Turns the values its caller passes in into start-up choices, reading no environment itself; an
 * empty string counts as unset throughout.
 */
#include "platform/rules/video_choice.h"

#include "platform/rules/quoting.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::int32_t largestWindowEdge = 16384;  // SDL refuses a window with a larger edge

bool setAndNonEmpty(const char* value)
{
    return value != nullptr && *value != '\0';
}

}  // namespace

DriverChoice chooseVideoDriver(bool guest, const char* chosen, const char* display, const char* wayland)
{
    if (guest) {
        return {"x11", false, ""};  // the host's window is an X window
    }
    if (setAndNonEmpty(chosen)) {
        // Only these two exact names are turned down here; any other goes back to the caller
        // unchecked.
        if (std::strcmp(chosen, "dummy") == 0 || std::strcmp(chosen, "offscreen") == 0) {
            return {"", false, "the video driver " + quotedForMessage(chosen) + " (SDL_VIDEODRIVER) shows nothing"};
        }
        return {chosen, false, ""};
    }
    if (setAndNonEmpty(wayland)) {
        return {"wayland", setAndNonEmpty(display), ""};
    }
    if (setAndNonEmpty(display)) {
        return {"x11", false, ""};
    }
    return {"", false, "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"};
}

const char* sessionBusAddressToSet(const char* current)
{
    return setAndNonEmpty(current) ? nullptr : "disabled:";
}

std::int32_t ownWindowEdge(std::int64_t desktop, std::int32_t frame)
{
    // The cap comes last, so it wins over the frame: desktop 1920 with frame 2000 gives 2000, but
    // frame 20000 gives 16384. Comparing in 64 bits keeps a huge desktop from wrapping before the
    // cap brings it into range.
    const std::int64_t edge = std::max<std::int64_t>(desktop, frame);
    return static_cast<std::int32_t>(std::min<std::int64_t>(edge, largestWindowEdge));
}
