// What the SDL files of the platform layer share. Each variable and
// procedure belongs to one of them:
//   sdl_host_window.cpp  the video driver, the window the episodes draw into
//                        (our own, or a host's) and its size, the title, the end
//   sdl_input.cpp        the event pump, the key queue, the pointer and focus
//   sdl_presentation.cpp the frame the cells are painted into, and bringing
//                        what changed to the window
// Only these files call SDL; platform/pure/key_input.cpp (and its test) use
// SDL's key codes alone, from SDL_keycode.h.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "platform/window_facility.h"

// sdl_host_window.cpp
extern SDL_Window* sdlWindow;  // the window the episodes draw into, while one is open
extern bool videoStarted;      // SDL's video subsystem is up
extern WindowHost windowHost;  // our own window, or a host's we draw into as a guest
extern bool waylandWindow;     // the window is a Wayland surface (SDL's wayland driver)
extern bool xwaylandServer;    // the X server is Xwayland (learnt at the first size query)
extern unsigned long episodeXWindow;  // the X window of our own sdlWindow; 0 on Wayland, as a guest, or none open

// Gives our own X window the keyboard focus and grabs the keyboard for it,
// when the window is viewable; false when it is not (or on Wayland, where
// the compositor decides), or when X refused.
bool takeKeyboardFocus();

// The title last set, when it has not reached our own window yet (a host's
// window is never retitled), and sending it there through SDL; or taking it
// to send by other means (the shared-memory frame's connection).
bool titleIsWaiting();
void sendWaitingTitle();
const std::string& takeWaitingTitle();

// sdl_input.cpp
// Notes which window the window manager has active as our own X window
// opens: another one made active later ends the program as a lost focus does.
void noteActiveWindowAtOpen();
// Takes every event SDL has gathered into the key queue (and marks the
// window for a full repaint on an expose).
void pumpEvents();

// sdl_presentation.cpp
// Sets up the frame for the newly opened sdlWindow, whose episode frame is
// width x height; false (with SDL's error set) when it cannot.
bool createFrame(std::int32_t width, std::int32_t height);
void releaseFrame();  // before the window goes
void markAllDirty();  // the whole window is repainted at the next presentation
