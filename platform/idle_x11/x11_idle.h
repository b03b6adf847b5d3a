// The X server's own idle timer as the idle source of toruslife --idle: the
// MIT-SCREEN-SAVER extension, its timeout set to the idle time and a
// ScreenSaverNotify at each turn on and off. The server's timer honours
// every client's XScreenSaverSuspend (video players, games) and
// XResetScreenSaver (xdg-screensaver reset); our own inhibitors hold it by a
// Suspend on our connection, so that every path meets in one timer.
//
// We register an input-only window as the server's external screen saver:
// so the server shows nothing of its own when the timer fires (the saver,
// a window of its own, comes up above), and another client that holds the
// registration (xscreensaver, xss-lock) is found as a conflict. The
// settings changed here are put back by closeX11Idle. When the server goes,
// the daemon ends the saver and ends with 1 at once, from Xlib's handler.
#pragma once

#include <string>

#include "platform/session_news.h"

// Connects to DISPLAY. False when it is unset, cannot be reached or lacks the
// extension, with the reason in `why`.
bool openX11Idle(std::string& why);

// Sets the timer to `seconds` and registers us; "" or the one-line reason
// it cannot (the conflict with another registered saver).
std::string startX11Idle(int seconds);

// The window manager's focused window (_NET_ACTIVE_WINDOW) is full screen
// (_NET_WM_STATE_FULLSCREEN): a game played with a controller sends the
// server no input, and a film may not suspend the screen saver.
bool x11FocusedWindowIsFullScreen();
int x11IdleDescriptor();                     // the connection's descriptor, to wait on
void readX11Idle(NewsList& news);            // what came on the connection
void holdX11Idle(bool hold);                 // suspend the timer, or let it run
void restartX11Idle();                       // start the idle time over, as input does
void closeX11Idle();                         // restore the settings, unregister, disconnect
