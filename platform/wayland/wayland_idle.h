// The compositor's idle notification as the idle source of toruslife --idle,
// on the connection in WAYLAND_DISPLAY: ext_idle_notifier_v1 (KWin, newer
// wlroots), else org_kde_kwin_idle (sway 1.7 and other wlroots
// compositors). Both honour the session's visible idle inhibitors (a video
// player's zwp_idle_inhibitor_v1) in the compositor itself.
#pragma once

#include <string>

#include "platform/session_news.h"

// Connects and asks for a notification after `seconds` without input on the
// first seat. "" with `protocol` naming the protocol it uses, or the reason.
std::string openWaylandIdle(int seconds, std::string& protocol);

int waylandIdleDescriptor();
void prepareWaylandWait(NewsList& news); // dispatch what is queued, send what is written
void readWaylandIdle(NewsList& news); // reads and dispatches (Lost: the compositor went)
void restartWaylandIdle();            // the notification anew: the idle time starts over
void closeWaylandIdle();
