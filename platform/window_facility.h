// The graphics window facility: one free function per operation the program
// uses. The program links the SDL2 implementation (platform/sdl/, with
// platform/x11/ for what SDL does not reach; see sdl_platform.h); the unit
// tests and the episode benchmark link an in-memory one
// (tests/fake_window_facility.cpp).
//
// A guest (a foreign or the root window) draws into that window and nothing
// else: it never moves, resizes, maps, raises, retitles or focuses it, never
// touches the pointer, and no input ends it (the host owns the input).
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

// The screen size query's answer; ok is false when the facility could not
// start or give a size (facilityError says why).
struct ScreenSize {
    bool ok;
    std::int64_t width;
    std::int64_t height;
};

// A mouse read: window pixel coordinates and the held buttons (1 left,
// 2 right, 4 middle, 8 and 16 the extra buttons); all -1 when no window is
// open. Where the focus and the pointer are is no input of the user's: the
// read says so, and the exit check ends the program only on focusTakenByUser.
struct MouseState {
    std::int32_t x;
    std::int32_t y;
    std::int32_t buttons;
    bool focusTakenByUser = false;  // the user gave the keyboard focus to another window
    bool focusElsewhere = false;    // the window has not the keyboard (focus or grab) now
    bool pointerOutside = false;    // the pointer is not over the window now
};

void chooseWindowHost(WindowHost host, std::uint64_t windowId);  // once, before the first size query
bool drawingAsGuest();                                           // the episodes draw into another program's window
// True when the host's window is no longer width x height, the size the
// episode was built on (the episode then ends; the next takes the new size);
// always false for a window of our own.
bool windowSizeChanged(std::int64_t width, std::int64_t height);
// The desktop's size: on X11 the root window's (all monitors), on Wayland
// the primary output's while no window is open and the window's while one
// is; as a guest, the host window's.
ScreenSize queryScreenSize();
std::string facilityError();  // why the last queryScreenSize or openScreen failed

// Replaces any open window by a borderless one over the whole desktop (on
// X11 every monitor of the root window, at most 16384 pixels a side; on
// Wayland a full-screen output) whose top-left width x height pixels are the
// episode's frame, the rest black; a guest takes the host's window as it is.
// The frame is 32-bit, painted with palette indices of the default palette
// (platform/painting/frame_painter.h). False (see facilityError) when it cannot.
bool openScreen(std::int32_t width, std::int32_t height);
void setWindowPosition(std::int32_t x, std::int32_t y);  // the window's top-left corner on the desktop
void setBackgroundColour(std::int32_t colour);           // the palette index of the next clears
void clearScreen();                                      // fills the episode's frame with the background colour
// Fills the rectangle with both corners inclusive, clipped to the window;
// only the low 8 bits of colour count. Nothing while no window is open.
void fillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
              std::int32_t colour);
// One row of square cells of size pixels as one call: run k covers the
// pixels from (x + runs[k].first x size, top) to runs[k].count x size - 1
// further across and size - 1 down, in liveColour where runs[k].live is set,
// else in deadColour, for the count ascending runs; clipped as fillRect
// clips. The same pixels as a fillRect per cell, without the calls.
void fillCells(std::int32_t top, std::int32_t size, std::int32_t x, const CellRun* runs, std::int32_t count,
               std::int32_t liveColour, std::int32_t deadColour);

// One row of square cells of size pixels a side as one call, from their
// bits (see ChangedRow), top row top: the cell of bit k of
// changes.changed[q] covers the pixels from x + (64q + k) x size to size - 1
// further across and down, in liveColour where the same bit of changes.now
// is set, else in deadColour; clipped as fillRect clips. The same pixels as
// a fillRect per changed cell, without the calls.
void fillCellBits(std::int32_t top, std::int32_t size, std::int32_t x, const ChangedRow& changes,
                  std::int32_t liveColour, std::int32_t deadColour);

void setMouse(std::int32_t x, std::int32_t y);  // pointer to that window position (clamped), cursor hidden, unconfined
// Lets a new window take the keyboard and the pointer before the start is
// read: our own X window grabs both at once (and tries again while another
// client holds a grab); a Wayland window waits at most timeoutMs for the
// compositor to give it both. Gives up quietly.
void waitUntilWindowActive(std::int32_t timeoutMs);
MouseState readMouse();  // where the pointer is and which buttons are held

// The window title; it reaches the window with the next presentation that
// presents, and a new window starts with the last title set.
void setTitle(const std::string& title);
// The oldest waiting key, without waiting: "" when none, one character for a
// character key, two for any other key (modifiers included). Every other end
// of the program comes the same way, as a two-character key that stays
// waiting once come: a request to close the window, a termination signal
// (SIGINT, SIGTERM, SIGHUP) and, for a guest, the end of the host's window. A
// guest's own keys are dropped (the host owns the input). It takes in the
// window system's waiting events first.
std::string pollKey();
bool keyWaiting();  // pollKey would give something but "" (a key or an end), without taking it
// Brings what changed in the frame and the last title set to the window,
// together; with onlyWhenRefreshDue at most once per display refresh (a call
// between refreshes leaves both waiting for a later one, and later paintings
// merge into them).
void presentScreen(bool onlyWhenRefreshDue);
// Milliseconds until presentScreen(true) would bring what waits to the window
// (0: now, rounded up otherwise), or -1 when nothing waits.
std::int32_t millisecondsToRefresh();
// Closes the window and ends the process: exit status 0, except a guest
// ended by a termination signal, which dies of it (as its host expects).
[[noreturn]] void endProgram();
void closeFacility();  // closes the window (if any) and shuts the facility down, for an error exit
