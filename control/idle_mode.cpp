/*
 * Runs the idle daemon: it locks the session, opens a signal descriptor, picks one idle source and
 * loops until an event asks for the exit or ppoll fails. Each turn gathers news the connections
 * already hold, sleeps only when there is none, and translates news and the saver's end into
 * events. These go in order through onIdleEvent, whose requested actions are carried out on the
 * source and the saver process before the next event is applied.
 */
#include "control/idle_mode.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <time.h>

#include "control/idle_daemon.h"
#include "platform/dbus/logind.h"
#include "platform/dbus/session_bus.h"
#include "platform/idle_x11/x11_idle.h"
#include "platform/posix/saver_process.h"
#include "platform/session_news.h"
#include "platform/wayland/wayland_idle.h"

namespace {

enum class Source { None, Wayland, Mutter, X11 };

constexpr std::uint64_t saverGraceUs = 3 * 1000 * 1000;  // a saver told to end is killed after this

// Kill and bus deadlines are compared with this clock, so setting the wall clock neither hastens
// nor delays them.
std::uint64_t monotonicUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// The idle source for this session, in this order: on Wayland the
// compositor's own protocols, then GNOME's idle monitor (Mutter has
// neither protocol); on X11 GNOME's idle monitor where it runs (it honours
// GNOME's inhibitors, which the X server does not know of), else the X
// server's timer. `described` names it for the start line; `looked` gathers
// what was tried, for the message when nothing is found.
Source chooseSource(int seconds, std::string& described, std::string& looked, std::string& conflict)
{
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // An empty WAYLAND_DISPLAY counts as unset. When the Wayland attempt fails, its reason is kept
    // and the search goes on through the session bus to X11.
    if (wayland != nullptr && *wayland != '\0') {
        std::string protocol;
        const std::string why = openWaylandIdle(seconds, protocol);
        if (why.empty()) {
            described = "the Wayland compositor's " + protocol;
            return Source::Wayland;
        }
        looked += "Wayland: " + why + "; ";
    }
    if (sessionBusOpen()) {
        const std::string why = startMutterIdle(seconds);
        if (why.empty()) {
            described = "GNOME's org.gnome.Mutter.IdleMonitor";
            return Source::Mutter;
        }
        looked += why + "; ";
    } else {
        looked += "no session bus for org.gnome.Mutter.IdleMonitor; ";
    }
    std::string why;
    if (openX11Idle(why)) {
        // A non-empty answer ends the search with None although the connection opened; the caller
        // then prints conflict in place of the list of attempts.
        conflict = startX11Idle(seconds);
        if (!conflict.empty()) {
            closeX11Idle();
            return Source::None;
        }
        described = "the X server's screen saver timer (MIT-SCREEN-SAVER)";
        return Source::X11;
    }
    looked += "X11: " + why;
    return Source::None;
}

// Only the X11 timer is stopped. With the other sources idle reports may still come during a hold,
// and onIdleEvent keeps them from starting a saver.
void holdSource(Source source, bool hold)
{
    if (source == Source::X11) {
        holdX11Idle(hold);
    }
}

void restartSource(Source source)
{
    switch (source) {
    case Source::X11:
        restartX11Idle();
        break;
    case Source::Wayland:
        restartWaylandIdle();
        break;
    case Source::Mutter:
        restartMutterIdle();
        break;
    case Source::None:
        break;
    }
}

// Called whichever source was chosen, so each close must also accept a connection that was never
// opened.
void closeAll()
{
    closeX11Idle();
    closeWaylandIdle();
    closeSessionBus();
    closeLogind();
}

// What the connections hold already (read on an earlier turn, or written
// by it): nothing waits for it.
void readWhatCame(Source source, NewsList& news)
{
    // Mutter has no branch of its own: its source is started only with the session bus open, and
    // its news comes in with readSessionBus.
    if (source == Source::X11) {
        readX11Idle(news);
    }
    if (source == Source::Wayland) {
        // Runs again without a readWaylandIdle in between when a turn already has news or ppoll
        // reports nothing for this descriptor, so it must tolerate repeated calls.
        prepareWaylandWait(news);
    }
    if (sessionBusOpen()) {
        readSessionBus(news);
    }
    if (logindOpen()) {
        readLogind(news);
    }
}

// Sleeps in one ppoll until a connection or the signal descriptor has
// something, or `deadline` (CLOCK_MONOTONIC microseconds, UINT64_MAX: none)
// or a bus's own deadline comes, and reads it. False when ppoll fails.
bool waitForNews(Source source, int signals, std::uint64_t deadline, NewsList& news, bool& terminate,
                 bool& childEnded)
{
    std::vector<pollfd> waits;
    waits.push_back({signals, POLLIN, 0});
    // The source's entry, if it has one, follows the signal descriptor. For Mutter this index may
    // belong to a bus or to nothing, which is why the checks below test the source before using
    // it.
    const std::size_t sourceAt = waits.size();
    if (source == Source::X11) {
        waits.push_back({x11IdleDescriptor(), POLLIN, 0});
    } else if (source == Source::Wayland) {
        waits.push_back({waylandIdleDescriptor(), POLLIN, 0});
    }
    if (sessionBusOpen()) {
        waits.push_back({sessionBusDescriptor(), sessionBusEvents(), 0});
        deadline = std::min(deadline, sessionBusDeadlineUs());
    }
    if (logindOpen()) {
        waits.push_back({logindDescriptor(), logindEvents(), 0});
        deadline = std::min(deadline, logindDeadlineUs());
    }
    timespec timeout{};
    timespec* until = nullptr;
    if (deadline != UINT64_MAX) {
        const std::uint64_t now = monotonicUs();
        // A deadline already past gives 0, so ppoll returns at once; a plain unsigned subtraction
        // would wrap to an enormous wait.
        const std::uint64_t left = deadline > now ? deadline - now : 0;
        timeout.tv_sec = static_cast<time_t>(left / 1000000u);
        // With 2500000 microseconds left, this gives 2 s and 500000000 ns.
        timeout.tv_nsec = static_cast<long>(left % 1000000u) * 1000;
        until = &timeout;
    }
    // An interrupted wait is not a failure: the caller gets a turn without news and loops.
    if (ppoll(waits.data(), waits.size(), until, nullptr) < 0 && errno != EINTR) {
        return false;
    }
    if (waits[0].revents != 0) {
        readSignals(signals, terminate, childEnded);
    }
    // Testing for any bit, not just POLLIN, lets a hang-up or error on the connection reach the
    // reader too.
    if (source == Source::X11 && waits[sourceAt].revents != 0) {
        readX11Idle(news);
    }
    if (source == Source::Wayland && waits[sourceAt].revents != 0) {
        readWaylandIdle(news);
    }
    // The buses are read at the top of the next turn.
    return true;
}

}  // namespace

int runIdleMode(int idleSeconds, const char* programName)
{
    // The lock comes before anything is opened, so a refusal here has nothing to close.
    const std::string locked = lockSession();
    if (!locked.empty()) {
        std::fprintf(stderr, "toruslife: %s\n", locked.c_str());
        return 1;
    }
    // Must be open before the loop can start a saver, since the saver's end is learnt through this
    // descriptor.
    const int signals = openSignalDescriptor();
    if (signals == -1) {
        std::fprintf(stderr, "toruslife: cannot wait for signals\n");
        return 1;
    }
    std::string busWhy;
    // A missing bus does not stop the daemon: chooseSource and the loop ask sessionBusOpen before
    // using it, and busWhy is not printed.
    openSessionBus(busWhy);
    std::string described, looked, conflict;
    const Source source = chooseSource(idleSeconds, described, looked, conflict);
    if (source == Source::None) {
        closeAll();
        if (!conflict.empty()) {
            std::fprintf(stderr, "toruslife: %s\n", conflict.c_str());
        } else {
            std::fprintf(stderr, "toruslife: no idle source in this session (%s)\n", looked.c_str());
        }
        return 1;
    }
    const bool service = sessionBusOpen() && offerScreenSaverService();
    openLogind();
    std::fprintf(stderr, "toruslife: waiting for %d s without input, by %s%s\n", idleSeconds, described.c_str(),
                 service ? "; inhibitors through org.freedesktop.ScreenSaver" : "");

    IdleState state;
    std::uint64_t killDeadline = UINT64_MAX;  // when a saver told to end gets SIGKILL
    for (;;) {
        NewsList news;
        readWhatCame(source, news);
        bool terminate = false;
        bool childEnded = false;
        // A turn that already has news skips the wait, and with it the signal descriptor, whose
        // signals are then read on a later turn.
        if (news.empty() && !waitForNews(source, signals, killDeadline, news, terminate, childEnded)) {
            std::perror("toruslife: ppoll");
            // The state machine is bypassed here, so the saver is ended directly and does not
            // outlive the daemon.
            endSaverProcessNow();
            closeAll();
            return 1;
        }

        std::vector<IdleEvent> events;
        // The signal goes ahead of the news, so that an idle report in the same batch finds the
        // phase Ending or Ended and starts no saver.
        if (terminate) {
            events.push_back(IdleEvent::TerminationSignal);
        }
        for (const SessionNews item : news) {
            switch (item) {
            case SessionNews::Idle: {
                // Not over a full-screen window on X11, nor under logind's
                // idle block: the idle time starts over instead.
                const bool blocked =
                    (source == Source::X11 && x11FocusedWindowIsFullScreen()) || logindBlocksIdle();
                events.push_back(blocked ? IdleEvent::SessionIdleBlocked : IdleEvent::SessionIdle);
                break;
            }
            case SessionNews::Active:
                events.push_back(IdleEvent::SessionActive);
                break;
            case SessionNews::Inhibited:
                events.push_back(IdleEvent::InhibitorAdded);
                break;
            case SessionNews::Uninhibited:
                events.push_back(IdleEvent::InhibitorRemoved);
                break;
            case SessionNews::SleepComing:
                events.push_back(IdleEvent::SleepComing);
                break;
            case SessionNews::Lost:
                std::fprintf(stderr, "toruslife: %s\n",
                             source == Source::Wayland ? "the Wayland compositor went away"
                                                       : sessionBusLostReason().c_str());
                events.push_back(IdleEvent::SourceLost);
                break;
            }
        }
        bool succeeded = false;
        // The saver's end comes after the turn's news; when reapSaverProcess returns false, no
        // event is made.
        if (childEnded && reapSaverProcess(succeeded)) {
            events.push_back(succeeded ? IdleEvent::SaverEnded : IdleEvent::SaverFailed);
        }
        // A saver reaped just above no longer runs, so its end is not reported twice. A killed one
        // counts as failed: after a coming sleep, the next start then waits for input; while the
        // daemon is ending, it brings the exit.
        if (killDeadline != UINT64_MAX && monotonicUs() >= killDeadline && saverProcessRuns()) {
            endSaverProcessNow();
            events.push_back(IdleEvent::SaverFailed);
        }

        // Indexed because the body may append to events, which can reallocate the vector and
        // invalidate iterators.
        for (std::size_t i = 0; i < events.size(); ++i) {
            const IdleActions actions = onIdleEvent(state, events[i]);
            if (actions.startSaver) {
                std::string why;
                if (!startSaverProcess(programName, why)) {
                    std::fprintf(stderr, "toruslife: %s\n", why.c_str());
                    // onIdleEvent has already moved to SaverRunning, so the failure is fed back to
                    // undo that. It is handled after the rest of the batch, and also releases the
                    // timer hold this start requested, unless an inhibitor remains.
                    events.push_back(IdleEvent::SaverFailed);
                }
            }
            if (actions.endSaver) {
                endSaverProcess();
                // The end is only requested here; the deadline also bounds the next ppoll, so the
                // loop wakes to kill a saver that ignores it.
                killDeadline = monotonicUs() + saverGraceUs;
            }
            if (actions.holdTimer) {
                holdSource(source, true);
            }
            if (actions.releaseTimer) {
                holdSource(source, false);
            }
            if (actions.restartTimer) {
                restartSource(source);
            }
            // Events left in the batch are dropped, as the Ended phase would ignore them anyway.
            if (actions.exit) {
                closeAll();
                return state.exitStatus;
            }
        }
        // Left set, a past deadline would make each ppoll return at once and would get the next
        // saver killed right after its start.
        if (!saverProcessRuns()) {
            killDeadline = UINT64_MAX;
        }
    }
}
