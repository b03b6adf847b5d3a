/*
 * Watches for user idleness through the Wayland compositor and turns its events into SessionNews
 * entries. Opening connects, collects the globals in one round trip and requests a notification
 * from whichever idle protocol was found. The listeners run only while libwayland dispatches, and
 * append to the list that the calling function has lent them through pendingNews. A waiting loop
 * calls prepareWaylandWait before it sleeps on the descriptor and readWaylandIdle once that is
 * readable. The connection and its objects are shared file-level state, so there is one watch at a
 * time.
 */
#include "platform/wayland/wayland_idle.h"

#include <cstdint>
#include <cstring>

#include <wayland-client.h>

#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"

namespace {

wl_display* display = nullptr;                      // the connection, while open
wl_registry* registry = nullptr;
wl_seat* seat = nullptr;                            // the first seat announced
ext_idle_notifier_v1* notifier = nullptr;           // the standard protocol, when offered
org_kde_kwin_idle* kdeIdle = nullptr;               // KDE's, when the standard one is not
ext_idle_notification_v1* notification = nullptr;   // the current notification of either kind
org_kde_kwin_idle_timeout* kdeTimeout = nullptr;
std::uint32_t timeoutMs = 0;
// Set only for the length of a dispatch call, so no pointer to a caller's list is kept afterwards.
NewsList* pendingNews = nullptr;                    // where the listeners put what they hear

// libwayland hands every event to a listener: these only record it.
void onGlobal(void*, wl_registry* from, std::uint32_t name, const char* interface, std::uint32_t version)
{
    // Only the first global of each kind is bound; the null tests let later ones pass. Version 1
    // is requested throughout, which any advertised global supports.
    if (seat == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0) {
        seat = static_cast<wl_seat*>(wl_registry_bind(from, name, &wl_seat_interface, 1));
    } else if (notifier == nullptr && std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
        notifier = static_cast<ext_idle_notifier_v1*>(wl_registry_bind(from, name, &ext_idle_notifier_v1_interface, 1));
    } else if (kdeIdle == nullptr && std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
        kdeIdle = static_cast<org_kde_kwin_idle*>(wl_registry_bind(from, name, &org_kde_kwin_idle_interface, 1));
    }
    (void)version;
}

// Ignores removals, but must exist: libwayland aborts when an event meets a null listener entry.
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

void tell(SessionNews news)
{
    if (pendingNews != nullptr) {
        pendingNews->push_back(news);
    }
}

void onIdled(void*, ext_idle_notification_v1*) { tell(SessionNews::Idle); }
void onResumed(void*, ext_idle_notification_v1*) { tell(SessionNews::Active); }
const ext_idle_notification_v1_listener notificationListener = {onIdled, onResumed};

void onKdeIdle(void*, org_kde_kwin_idle_timeout*) { tell(SessionNews::Idle); }
void onKdeResumed(void*, org_kde_kwin_idle_timeout*) { tell(SessionNews::Active); }
const org_kde_kwin_idle_timeout_listener kdeTimeoutListener = {onKdeIdle, onKdeResumed};

// Needs a seat and one of the two protocols, which openWaylandIdle has checked. Note that the two
// requests take seat and timeout in opposite order.
void askForNotification()
{
    if (notifier != nullptr) {
        notification = ext_idle_notifier_v1_get_idle_notification(notifier, timeoutMs, seat);
        ext_idle_notification_v1_add_listener(notification, &notificationListener, nullptr);
    } else {
        kdeTimeout = org_kde_kwin_idle_get_idle_timeout(kdeIdle, seat, timeoutMs);
        org_kde_kwin_idle_timeout_add_listener(kdeTimeout, &kdeTimeoutListener, nullptr);
    }
    // Requests are only buffered until flushed; without this the compositor might not start
    // timing.
    wl_display_flush(display);
}

void dropNotification()
{
    if (notification != nullptr) {
        ext_idle_notification_v1_destroy(notification);
        notification = nullptr;
    }
    if (kdeTimeout != nullptr) {
        org_kde_kwin_idle_timeout_release(kdeTimeout);
        kdeTimeout = nullptr;
    }
}

}  // namespace

// Returns an empty string on success and otherwise the reason, with everything closed again. The
// protocol name is written only on success.
std::string openWaylandIdle(int seconds, std::string& protocol)
{
    display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return "cannot connect to the Wayland compositor";
    }
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    // Blocks until the compositor has answered, by which time onGlobal has seen the globals that
    // existed when the registry was requested.
    if (wl_display_roundtrip(display) < 0) {
        closeWaylandIdle();
        return "the Wayland compositor did not answer";
    }
    if (seat == nullptr || (notifier == nullptr && kdeIdle == nullptr)) {
        // Worked out before closeWaylandIdle, which resets seat and would falsify the choice of
        // message.
        const std::string why = seat == nullptr ? "the Wayland compositor offers no seat"
                                                : "the Wayland compositor offers neither ext_idle_notifier_v1 "
                                                  "nor org_kde_kwin_idle";
        closeWaylandIdle();
        return why;
    }
    protocol = notifier != nullptr ? "ext_idle_notifier_v1" : "org_kde_kwin_idle";
    // The protocols count in milliseconds: 300 seconds become 300000.
    timeoutMs = static_cast<std::uint32_t>(seconds) * 1000u;
    askForNotification();
    return "";
}

int waylandIdleDescriptor()
{
    return wl_display_get_fd(display);
}

// Delivers events already read into memory, which would not make the descriptor readable again,
// then sends buffered requests before the caller sleeps.
void prepareWaylandWait(NewsList& news)
{
    pendingNews = &news;
    wl_display_dispatch_pending(display);
    pendingNews = nullptr;
    wl_display_flush(display);
}

void readWaylandIdle(NewsList& news)
{
    pendingNews = &news;
    // Blocks when nothing has arrived, so call it once the descriptor is readable. A negative
    // result means the connection failed, and Lost follows any news gathered before.
    const int dispatched = wl_display_dispatch(display);
    pendingNews = nullptr;
    if (dispatched < 0) {
        news.push_back(SessionNews::Lost);
    }
}

// Replaces the current notification with a new one of the same timeout; the connection must be
// open.
void restartWaylandIdle()
{
    dropNotification();
    askForNotification();
}

// Releases the objects before the connection they belong to. Each pointer is reset because
// onGlobal binds only into null ones, so a later open starts afresh.
void closeWaylandIdle()
{
    if (display == nullptr) {
        return;
    }
    dropNotification();
    if (notifier != nullptr) {
        ext_idle_notifier_v1_destroy(notifier);
        notifier = nullptr;
    }
    if (kdeIdle != nullptr) {
        org_kde_kwin_idle_destroy(kdeIdle);
        kdeIdle = nullptr;
    }
    if (seat != nullptr) {
        wl_seat_destroy(seat);
        seat = nullptr;
    }
    if (registry != nullptr) {
        wl_registry_destroy(registry);
        registry = nullptr;
    }
    wl_display_flush(display);
    wl_display_disconnect(display);
    display = nullptr;
}
