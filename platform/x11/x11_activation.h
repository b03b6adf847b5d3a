// Asking the window manager to make a window the active one, as a pager
// does (_NET_ACTIVE_WINDOW, source 2): managers that keep a new window from
// taking the focus away from the user's work (kwin, mutter) still honour
// it. Under Xwayland it is how the compositor hands the window its
// keyboard: the compositor gives the keyboard only to the X window that its
// window manager made active, and a window that takes the X focus itself
// is never made active.
#pragma once

#include <X11/Xlib.h>

// Sends the request for the window to the root window; does not wait.
void askToBeActivated(Display* display, Window window);
