// The choices made from the environment before SDL's video starts. Pure.
#pragma once

#include <cstdint>
#include <string>

// Which SDL video driver to start, or why none can show a window.
struct DriverChoice {
    std::string driver;  // "x11", "wayland" or the one SDL_VIDEODRIVER names; "" when none
    bool x11Fallback;    // when Wayland cannot start, X11 may still (DISPLAY is set too)
    std::string error;   // why there is no driver
};

// From SDL_VIDEODRIVER, DISPLAY and WAYLAND_DISPLAY (null or "" when
// unset). A guest draws into an X window: X11. Otherwise an explicit
// SDL_VIDEODRIVER wins; then Wayland when WAYLAND_DISPLAY is set (Xwayland
// can neither warp the pointer nor hand out the focus reliably); then X11.
// SDL's window-less drivers (dummy, offscreen) show nothing: no driver.
DriverChoice chooseVideoDriver(bool guest, const char* chosen, const char* display, const char* wayland);

// The session bus address the process should carry so that libdbus never
// starts a bus of its own (dbus-launch, whose daemon outlives us): the one
// it has, or, when it has none, one of a kind libdbus does not know, which
// fails at once. Null when the current one stays.
const char* sessionBusAddressToSet(const char* current);

// The edge of our own window: the desktop's, but at least the episode's
// frame and at most the largest window SDL makes (16384).
std::int32_t ownWindowEdge(std::int64_t desktop, std::int32_t frame);
