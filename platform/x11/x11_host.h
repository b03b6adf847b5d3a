// The window of a screen-saver host, seen through a connection to the X
// server of our own. SDL draws into a foreign window but selects no input on
// it, so it sees neither its size changing nor its end; this connection
// asks X for the size and listens for the window's structure and expose
// events (event masks are per client, so this takes nothing from the host).
//
// X reports a request on a window that has gone as an error, and Xlib's
// default answer to an error is to print it and exit. Once a host window is
// attached, an error about that window only records that it has gone;
// every other error goes on to the handler that was in place before. The
// window is attached before SDL starts, so that SDL, which puts back the
// handler it found when it shuts down, puts back ours: an error still on its
// way on SDL's connection as that closes is met by it too.
#pragma once

#include <cstdint>
#include <string>

extern bool hostWindowGone;        // the host destroyed its window (or X said it no longer exists)
extern bool hostWindowExposed;     // part of the host's window needs repainting since the last drain
extern std::int32_t hostWidth;     // the host window's size at the latest query or structure event
extern std::int32_t hostHeight;

// Connects to the X display in DISPLAY and attaches the window: the root
// window of the default screen when `root`, else `windowId`. False, with
// the reason in `error`, when there is no display or no such window.
bool attachHostWindow(bool root, std::uint64_t windowId, std::string& error);

// The id of the default visual of the display in DISPLAY, as SDL's hints
// take it ("0x21"); "" when there is no display to ask.
std::string defaultVisualId();

std::uint64_t hostWindowId();

// Asks X for the window's current size (a round trip); false once it has gone.
bool queryHostWindowSize();

// Takes the events that have come for the window, without waiting.
void pumpHostEvents();

// Whether part of the host's window was exposed since the last call.
bool drainHostWindowExposed();
