// The session bus for toruslife --idle, through sd-bus: the
// org.freedesktop.ScreenSaver service that programs inhibit the screen saver
// by (offered where nobody owns the name: bare X11 window managers,
// wlroots compositors), and GNOME's org.gnome.Mutter.IdleMonitor as an idle
// source. Its messages are read in the daemon's loop, each handled here by
// its interface and member.
//
// An inhibitor lives from Inhibit to UnInhibit with its cookie, or until the
// caller leaves the bus (a video player that crashed). Mutter's watches
// belong to the connection that added them, so they live on this one
// connection for the daemon's whole life.
#pragma once

#include <cstdint>
#include <string>

#include "platform/session_news.h"

bool openSessionBus(std::string& why);   // DBUS_SESSION_BUS_ADDRESS or XDG_RUNTIME_DIR/bus
bool sessionBusOpen();                   // it is open (it closes when it breaks)

// Owns org.freedesktop.ScreenSaver where nobody else does (on
// /org/freedesktop/ScreenSaver and /ScreenSaver). False when another owns it.
bool offerScreenSaverService();

// Mutter's idle monitor with an idle watch of `seconds`: "" or the reason
// it cannot (no GNOME here).
std::string startMutterIdle(int seconds);
void restartMutterIdle();                // start the idle time over (the watch added anew)

int sessionBusDescriptor();
short sessionBusEvents();                // the poll events it waits for
std::uint64_t sessionBusDeadlineUs();    // CLOCK_MONOTONIC microseconds it wants a turn by; UINT64_MAX: none
void readSessionBus(NewsList& news);     // handles what came; Lost only when Mutter was the source
std::string sessionBusLostReason();      // after Lost
void closeSessionBus();
