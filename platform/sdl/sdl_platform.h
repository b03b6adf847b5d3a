// What the SDL files of the platform layer share. Each variable and
// procedure belongs to one of them:
//   sdl_video.cpp        the video driver: SDL's start and end, the program's end
//   sdl_host_window.cpp  the window the episodes draw into (our own, or a
//                        host's) and its size
//   sdl_title.cpp        the window's title
//   sdl_input.cpp        the event pump, the key polls and the pointer
//   sdl_presentation.cpp the frame the cells are painted into, and bringing
//                        what changed to the window
//   sdl_wayland_outputs.cpp  on Wayland, one process per output
//   sdl_wayland_pointer.cpp  on Wayland and Xwayland, the pointer read
// Only these files call SDL; platform/rules/key_input.cpp (and its test) use
// SDL's key codes alone, from SDL_keycode.h.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>  // SDL's X connection and window, with Xlib's types

#include <cstdint>
#include <string>

#include "platform/window_facility.h"

// sdl_video.cpp
extern bool videoStarted;      // SDL's video subsystem is up
extern WindowHost windowHost;  // our own window, or a host's we draw into as a guest
extern bool waylandWindow;     // the window is a Wayland surface (SDL's wayland driver)

// Starts SDL's video on the driver the environment chooses, once; false,
// with the reason in `error`, when no driver starts.
bool startVideo(std::string& error);
// SDL's error, or a plain word when SDL gave none.
std::string sdlError();

// sdl_host_window.cpp
extern SDL_Window* sdlWindow;  // the window the episodes draw into, while one is open
extern unsigned long episodeXWindow;  // the X window of our own sdlWindow; 0 on Wayland, as a guest, or none open

// SDL's X connection and the X window of `window`; false on Wayland or
// without a window.
bool x11WindowOf(SDL_Window* window, Display*& display, Window& xWindow);

// Grows our own X window at once when the root window grew (a monitor
// added, a new RandR size): the part beyond the episode's frame is black.
void followRootWindow();

// Closes the episode's window, if one is open.
void closeWindow();

// sdl_title.cpp
// The title a new window starts with (the program's name before any was
// set); it counts as sent.
const std::string& titleOfNewWindow();
// The title last set, when it has not reached our own window yet (a host's
// window is never retitled), and sending it there through SDL; or taking it
// to send by other means (the shared-memory frame's connection).
bool titleIsWaiting();
void sendWaitingTitle();
const std::string& takeWaitingTitle();

// sdl_input.cpp
// Takes every event SDL has gathered, and what the X11 input watch saw, into
// the key queue (and marks the window for a full repaint on an expose).
void pumpEvents();

// sdl_presentation.cpp
// Sets up the frame for the newly opened sdlWindow, whose episode frame is
// width x height; false (with SDL's error set) when it cannot.
bool createFrame(std::int32_t width, std::int32_t height);
void releaseFrame();  // before the window goes
void markAllDirty();  // the whole window is repainted at the next presentation

// sdl_wayland_outputs.cpp
extern int waylandOutputIndex;    // the SDL display our own Wayland window covers
extern bool outputProcessEnded;   // a process of ours for another output has ended (the first process only)
// Takes the output given by the first process, in a process started for one.
void takeOutputFromEnvironment();
// In the first process on Wayland: starts a process for each output that has
// none yet, and notes one of them that has ended.
void watchOutputProcesses();
// The exit status of that process: 0 when input or a signal ended it.
int outputProcessStatus();
// Ends the processes for the other outputs and waits for them.
void endOutputProcesses();

// sdl_wayland_pointer.cpp
// The pointer over our own window on Wayland or Xwayland, in pixels; it
// moves only while the pointer moves over the window (pointer_track.h).
MouseState readWaylandMouse();
void forgetWaylandPointer();  // a new window: the next read over it picks up from the last
