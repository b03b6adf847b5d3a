// The graphics window facility: one free function per operation the program
// uses. The program links the SDL2 implementation (platform/sdl/: sdl_host_window.cpp,
// sdl_input.cpp and sdl_presentation.cpp, with platform/x11/x11_host.cpp for a host's
// window; see sdl_platform.h); the unit tests link an in-memory fake
// (tests/fake_window_facility.cpp), the episode benchmark a headless one
// (bench/headless_window_facility.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "core/cell_run.h"

// Where the episodes draw: a borderless window of the program's own, or a
// window that another program (a screen-saver host) made and lends it.
enum class WindowHost {
    Own,      // a window of our own over the desktop, from its top-left corner
    Foreign,  // the window whose id chooseWindowHost is given
    Root,     // the root window of the default screen
};

// Chooses the window host; once, before the first size query. A guest (a
// foreign or the root window) draws into that window and nothing else: it
// never moves, resizes, maps, raises, retitles or focuses it, never touches
// the pointer, and no input ends it (the host owns the input).
void chooseWindowHost(WindowHost host, std::uint64_t windowId);

// True when the episodes draw into a window of another program.
bool drawingAsGuest();

// True when the host's window is no longer width x height, the size that
// the query gave for the episode: the episode then ends, and the next one
// takes the new size. Always false for a window of our own.
bool windowSizeChanged(std::int64_t width, std::int64_t height);

// Result of the screen size query. `ok` is false when the facility could not
// start or give a size; facilityError() then says why.
struct ScreenSize {
    bool ok;
    std::int64_t width;
    std::int64_t height;
};

// Result of a mouse read: window pixel coordinates and the held buttons
// (1 left, 2 right, 4 middle, 8 and 16 the extra buttons); all -1 when the
// window is not the active window or the pointer is not over it.
struct MouseState {
    std::int32_t x;
    std::int32_t y;
    std::int32_t buttons;
};

// The desktop's size: on X11 the root window's (all monitors), on Wayland
// the primary output's while no window is open and the window's while one
// is; as a guest, the host window's.
ScreenSize queryScreenSize();

// Why the last queryScreenSize or openScreen failed.
std::string facilityError();

// Replaces any open window by a borderless window over the whole desktop
// (on X11 every monitor of the root window, at most 16384 pixels a side; on
// Wayland a full-screen output) whose top-left width x height pixels are the
// episode's frame; the rest of the window stays black. As a guest: takes the
// host's window as it is. The frame is 32-bit, its cells painted with
// palette indices of the default palette (platform/pure/frame_painter.h). Returns
// false (see facilityError) when it cannot.
bool openScreen(std::int32_t width, std::int32_t height);

void setWindowPosition(std::int32_t x, std::int32_t y);
// The colour of the next clears (a palette index).
void setBackgroundColour(std::int32_t colour);

// Fills the episode's frame with the background colour.
void clearScreen();

// Fills the rectangle with both corners inclusive, clipped to the window;
// only the low 8 bits of the colour count. Nothing when no window is open.
void fillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
              std::int32_t colour);

// One row of square cells of size pixels, as one call: run k covers the
// pixels from (x + runs[k].first x size, top) to runs[k].count x size - 1
// further across and size - 1 down, in liveColour where runs[k].live is
// set, else in deadColour, for the count runs, which ascend; clipped to the
// window as fillRect clips. The same pixels as a fillRect per cell, without
// the calls.
void fillCells(std::int32_t top, std::int32_t size, std::int32_t x, const CellRun* runs, std::int32_t count,
               std::int32_t liveColour, std::int32_t deadColour);

// Moves the pointer to the window position (clamped into the window), hides
// the cursor over the window and releases any confinement.
void setMouse(std::int32_t x, std::int32_t y);

// Waits, at most timeoutMs, until the window is the active window and under
// the pointer; a new window gets the keyboard and the pointer a little later
// under a real window manager. Gives up quietly: the mouse read then fails.
void waitUntilWindowActive(std::int32_t timeoutMs);

MouseState readMouse();

// The window title. It reaches the window with the next presentation that
// presents (see presentScreen); a new window starts with the last title set.
void setTitle(const std::string& title);

// The oldest waiting key without waiting: "" when none, one character for a
// character key, two characters for every other key (modifiers included).
// It is also how every other end of the program reaches the run loop: a
// request to close the window, a termination signal (SIGINT, SIGTERM,
// SIGHUP) and, for a guest, the end of the host's window each read as a
// two-character key that stays waiting once it has come. A guest's own keys
// are dropped (the host owns the input), so for a guest only those ends
// come. It takes in the window system's waiting events first.
std::string pollKey();

// True when pollKey would give something but "", without taking it: a key,
// a close request, a termination signal or a host window's end.
bool keyWaiting();

// Brings what changed in the frame and the last title set to the window,
// together. With onlyWhenRefreshDue it does so at most once per display
// refresh (a call between refreshes leaves both waiting for a later one,
// where later paintings merge into them).
void presentScreen(bool onlyWhenRefreshDue);

// Milliseconds until presentScreen(true) would bring what waits to the
// window (0: now, rounded up otherwise), or -1 when nothing waits.
std::int32_t millisecondsToRefresh();

// Closes the window and ends the process with exit status 0.
[[noreturn]] void endProgram();

// Closes the window (if any) and shuts the facility down, for an error exit.
void closeFacility();
