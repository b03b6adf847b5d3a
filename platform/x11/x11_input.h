// The user's input to the program's own X window, which no window manager
// handles (an override-redirect window over the root window): the keyboard
// and pointer grabs that bring every key, button and motion to it, what the
// user does while another client holds a grab, and the requests to close it.
//
// The grabs are taken on SDL's connection, so that SDL reads the keys as it
// reads a focused window's. Another client may hold a grab when a window
// opens (an open menu, a locker's dialog) or break ours; the grabs are then
// tried again every grabRetryMs from the event pump, and meanwhile a
// connection of our own watches the root window: XInput2's raw events (a
// key press, a button press, a motion, whichever client they go to) and
// pointer queries show the user's touch without a grab. Focus and
// pointer-over mean nothing here: a window that the user gives the focus
// to is given it by a key or a button, which is seen.
//
// The same connection takes the close requests that reach the root window
// (_NET_CLOSE_WINDOW, as pagers and wmctrl send it to the manager, which
// does not handle our window) and sees our window destroyed by another
// client; WM_DELETE_WINDOW, sent to the window itself, reaches SDL's
// connection, and isWindowEndEvent reads it there.
#pragma once

#include <cstdint>

#include <X11/Xlib.h>

inline constexpr std::int32_t grabRetryMs = 100;  // between tries for a grab that another client holds

// What the user did to the pointer, in the window's pixels.
struct X11Pointer {
    std::int32_t x;        // where the pointer is (on another screen: where it left ours)
    std::int32_t y;
    std::int32_t buttons;  // held now or pressed since the last read: 1 left, 2 right, 4 middle, 8 and 16 the extras
    bool grabbed;          // the pointer grab is ours
    bool over;             // the pointer is over the window
};

// A new window of our own on SDL's connection: grabs the keyboard (with the
// focus) and the pointer for it, and watches the root window of its screen
// on the connection of our own, opened at the first call.
void startWindowInput(Display* sdlDisplay, Window window);

// Our window is gone (replaced or closed): its grabs go with it.
void endWindowInput();

// Takes the watching connection's events, and tries the grabs again once
// grabRetryMs has passed since the last try, while one is missing or SDL
// may have let them go (in the second after a focus change); no wait.
void pumpWindowInput();

// Key presses the user made while the keyboard was not ours (they went to
// another client), since the last call.
std::int32_t drainKeysElsewhere();

// A close request for the window came to the root window, or another client
// destroyed the window, since the last call.
bool drainRootCloseRequest();

// Whether the keyboard grab is ours (keys then reach SDL's window).
bool keyboardIsOurs();

// The pointer as the user left it: a pointer query when the raw events say
// it moved or a button went down since the last read, or when there are no
// raw events and a query is due.
X11Pointer readX11Pointer();

// For an event on SDL's connection: true when it asks the window to close
// (WM_DELETE_WINDOW, to any window of ours, also one just replaced) or
// says that the window was destroyed.
bool isWindowEndEvent(const XEvent& event, Window window);

// SDL has just let our grabs go (it does at each change of its idea of the
// focus): the keys count as elsewhere until the next try takes them back.
void noteGrabsLetGo();

// For an event on SDL's connection: notes a grab of ours that another
// client broke (the focus or the pointer leaving the window for a grab's
// start), so that the keys it takes count and the grab is taken back, and
// any change of the focus or crossing of our window, after which SDL lets
// its grabs go.
void noteGrabTaken(const XEvent& event, Window window);
