/*
 * Serves two roles on one session bus connection: it answers screen saver calls, keeping the
 * inhibitors by cookie, and it is a client of Mutter's idle monitor. After openSessionBus, the
 * service and the Mutter source are each started by a call of their own. The caller's loop then
 * waits by descriptor, events and deadline, and readSessionBus passes each message to
 * handleMessage, which updates the shared state and appends news to the caller's list. A broken
 * connection is closed from within that read, so sessionBusOpen is to be asked again after it.
 */
#include "platform/dbus/session_bus.h"

#include <cstdarg>
#include <cstring>
#include <map>
#include <string>

#include <poll.h>
#include <systemd/sd-bus.h>

namespace {

constexpr const char* serviceName = "org.freedesktop.ScreenSaver";
constexpr const char* mutterName = "org.gnome.Mutter.IdleMonitor";
constexpr const char* mutterPath = "/org/gnome/Mutter/IdleMonitor/Core";

sd_bus* bus = nullptr;                       // the connection, while open
bool serviceOwned = false;                   // we own org.freedesktop.ScreenSaver
std::map<std::uint32_t, std::string> inhibitors;  // cookie -> the unique name of its caller
std::uint32_t lastCookie = 0;
bool mutterSource = false;                   // Mutter's idle monitor is the idle source
// Kept after the start so that restartMutterIdle can add a watch of the same length.
std::uint64_t mutterIntervalMs = 0;
std::uint32_t idleWatch = 0, activeWatch = 0;  // Mutter's watch ids, 0: none
std::string lostReason;

// Makes a blocking method call on the open bus and tells whether it succeeded. `types` is the
// sd-bus signature of the arguments that follow, null for none. `reply` may be null when only
// success matters; otherwise the caller owns the message and unrefs it. A failed step leaves
// result negative, which skips the steps after it.
bool call(const char* destination, const char* path, const char* interface, const char* member,
          sd_bus_message** reply, const char* types, ...)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* message = nullptr;
    int result = sd_bus_message_new_method_call(bus, &message, destination, path, interface, member);
    if (result >= 0 && types != nullptr) {
        va_list arguments;
        va_start(arguments, types);
        result = sd_bus_message_appendv(message, types, arguments);
        va_end(arguments);
    }
    if (result >= 0) {
        // The timeout is in microseconds: 5 seconds, during which the daemon's loop stands still.
        result = sd_bus_call(bus, message, 5 * 1000 * 1000, &error, reply);
    }
    sd_bus_message_unref(message);
    sd_bus_error_free(&error);
    return result >= 0;
}

void addMatch(const char* rule)
{
    call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch", nullptr, "s", rule);
}

// A call that fails counts as no owner, because owned then keeps its 0.
bool nameHasOwner(const char* name)
{
    sd_bus_message* reply = nullptr;
    int owned = 0;
    if (call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", &reply, "s",
             name)) {
        sd_bus_message_read(reply, "b", &owned);
    }
    sd_bus_message_unref(reply);
    return owned != 0;
}

// A watch of Mutter's: its id, 0 when the call fails.
std::uint32_t addWatch(const char* member, bool withInterval)
{
    sd_bus_message* reply = nullptr;
    std::uint32_t id = 0;
    // The variadic argument has to be exactly as wide as its signature letter says: "t" takes 64
    // bits, which mutterIntervalMs has.
    const bool called = withInterval ? call(mutterName, mutterPath, mutterName, member, &reply, "t", mutterIntervalMs)
                                     : call(mutterName, mutterPath, mutterName, member, &reply, nullptr);
    if (called) {
        sd_bus_message_read(reply, "u", &id);
    }
    sd_bus_message_unref(reply);
    return id;
}

// What Introspect returns. It has to agree with the methods and signatures that
// handleScreenSaverCall accepts.
constexpr const char* introspection =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"org.freedesktop.ScreenSaver\">\n"
    "  <method name=\"Inhibit\"><arg name=\"application_name\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"reason_for_inhibit\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"cookie\" type=\"u\" direction=\"out\"/></method>\n"
    "  <method name=\"UnInhibit\"><arg name=\"cookie\" type=\"u\" direction=\"in\"/></method>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "  <method name=\"Introspect\"><arg name=\"xml_data\" type=\"s\" direction=\"out\"/></method>\n"
    " </interface>\n"
    "</node>\n";

// Answers a call to one of the service's paths; each way through sends one reply, an error for
// wrong arguments or an unknown method.
void handleScreenSaverCall(sd_bus_message* message, NewsList& news)
{
    const char* sender = sd_bus_message_get_sender(message);
    if (sd_bus_message_is_method_call(message, "org.freedesktop.DBus.Introspectable", "Introspect")) {
        sd_bus_reply_method_return(message, "s", introspection);
        return;
    }
    if (sd_bus_message_is_method_call(message, serviceName, "Inhibit")) {
        const char* application = nullptr;
        const char* reason = nullptr;
        if (sd_bus_message_read(message, "ss", &application, &reason) < 0) {
            sd_bus_reply_method_errorf(message, SD_BUS_ERROR_INVALID_ARGS, "Inhibit takes two strings");
            return;
        }
        // Passes over 0 and cookies still held when the counter wraps: after 4294967295 comes 0,
        // then 1, and 2 if 1 is still in the map.
        do {
            ++lastCookie;
        } while (lastCookie == 0 || inhibitors.count(lastCookie) != 0);
        inhibitors[lastCookie] = sender != nullptr ? sender : "";
        sd_bus_reply_method_return(message, "u", lastCookie);
        news.push_back(SessionNews::Inhibited);
        return;
    }
    if (sd_bus_message_is_method_call(message, serviceName, "UnInhibit")) {
        std::uint32_t cookie = 0;
        if (sd_bus_message_read(message, "u", &cookie) < 0) {
            sd_bus_reply_method_errorf(message, SD_BUS_ERROR_INVALID_ARGS, "UnInhibit takes a cookie");
            return;
        }
        const auto found = inhibitors.find(cookie);
        // Only the connection that was given the cookie can release it. An unknown or foreign
        // cookie gets the same empty reply, but changes nothing and makes no news.
        if (found != inhibitors.end() && sender != nullptr && found->second == sender) {
            inhibitors.erase(found);
            news.push_back(SessionNews::Uninhibited);
        }
        sd_bus_reply_method_return(message, "");
        return;
    }
    sd_bus_reply_method_errorf(message, SD_BUS_ERROR_UNKNOWN_METHOD, "this screen saver service has only "
                                                                     "Inhibit and UnInhibit");
}

// Sorts a message by type: method calls are answered here, signals become news, and the rest is
// ignored. The strings read from it belong to the message, so whatever outlives this call has to
// be copied.
void handleMessage(sd_bus_message* message, NewsList& news)
{
    std::uint8_t type = 0;
    sd_bus_message_get_type(message, &type);
    if (type == SD_BUS_MESSAGE_METHOD_CALL) {
        const char* path = sd_bus_message_get_path(message);
        // While the name is not ours, calls to these paths are answered like those to any other
        // unknown object.
        const bool ours = serviceOwned && path != nullptr &&
                          (std::strcmp(path, "/org/freedesktop/ScreenSaver") == 0 ||
                           std::strcmp(path, "/ScreenSaver") == 0);
        if (ours) {
            handleScreenSaverCall(message, news);
        } else if (!sd_bus_message_get_expect_reply(message)) {
            // nothing to answer
        } else {
            sd_bus_reply_method_errorf(message, SD_BUS_ERROR_UNKNOWN_OBJECT, "no such object");
        }
        return;
    }
    if (sd_bus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged")) {
        const char* name = nullptr;
        const char* oldOwner = nullptr;
        const char* newOwner = nullptr;
        if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0 || *newOwner != '\0') {
            return;
        }
        // One Uninhibited goes out for each entry removed, so a count kept from the news stays
        // even: two cookies give two. erase returns the next entry, as the erased iterator is no
        // longer valid.
        for (auto it = inhibitors.begin(); it != inhibitors.end();) {
            if (it->second == oldOwner) {
                it = inhibitors.erase(it);
                news.push_back(SessionNews::Uninhibited);
            } else {
                ++it;
            }
        }
        if (mutterSource && std::strcmp(name, mutterName) == 0) {
            lostReason = "GNOME's idle monitor left the session bus";
            news.push_back(SessionNews::Lost);
        }
        return;
    }
    if (mutterSource && sd_bus_message_is_signal(message, mutterName, "WatchFired")) {
        std::uint32_t id = 0;
        sd_bus_message_read(message, "u", &id);
        // 0 stands both for a failed read and for a watch that was not made, so the two must not
        // be taken for a match.
        if (id != 0 && id == idleWatch) {
            news.push_back(SessionNews::Idle);
        } else if (id != 0 && id == activeWatch) {
            // An active watch fires once; the next one is added at once.
            activeWatch = addWatch("AddUserActiveWatch", false);
            news.push_back(SessionNews::Active);
        }
    }
}

}  // namespace

bool openSessionBus(std::string& why)
{
    const int result = sd_bus_open_user(&bus);
    if (result < 0) {
        // sd-bus returns a negative errno, hence the sign change for strerror.
        why = std::string("no session bus (") + std::strerror(-result) + ")";
        bus = nullptr;
        return false;
    }
    // The bus sends broadcast signals only to connections with a matching rule; without this one,
    // handleMessage would get no NameOwnerChanged.
    addMatch("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
             "member='NameOwnerChanged'");
    return true;
}

bool sessionBusOpen()
{
    return bus != nullptr;
}

bool offerScreenSaverService()
{
    if (nameHasOwner(serviceName)) {
        return false;
    }
    // Flags of 0 neither queue for the name nor replace its owner: if another program takes it
    // after the check above, the request fails and serviceOwned stays false.
    serviceOwned = sd_bus_request_name(bus, serviceName, 0) >= 0;
    return serviceOwned;
}

std::string startMutterIdle(int seconds)
{
    if (!nameHasOwner(mutterName)) {
        return "no org.gnome.Mutter.IdleMonitor on the session bus";
    }
    // Widened before multiplying, since an int would overflow beyond 2147483 seconds; 300 seconds
    // become 300000 ms.
    mutterIntervalMs = static_cast<std::uint64_t>(seconds) * 1000;
    // The rule comes before the watches, so that no early firing is missed.
    addMatch("type='signal',interface='org.gnome.Mutter.IdleMonitor',member='WatchFired'");
    idleWatch = addWatch("AddIdleWatch", true);
    activeWatch = addWatch("AddUserActiveWatch", false);
    if (idleWatch == 0) {
        return "org.gnome.Mutter.IdleMonitor refused an idle watch";
    }
    // Set only once the idle watch exists; until then handleMessage ignores WatchFired, and losing
    // Mutter is no news.
    mutterSource = true;
    return "";
}

void restartMutterIdle()
{
    if (!mutterSource) {
        return;
    }
    // The old watch is removed first, so that two do not run side by side. Once idleWatch holds
    // the new id, a firing of the old one still in the queue matches nothing.
    call(mutterName, mutterPath, mutterName, "RemoveWatch", nullptr, "u", idleWatch);
    idleWatch = addWatch("AddIdleWatch", true);
}

int sessionBusDescriptor()
{
    return sd_bus_get_fd(bus);
}

short sessionBusEvents()
{
    const int events = sd_bus_get_events(bus);
    // A negative value is an error and no event mask; waiting for input then still wakes the loop.
    return static_cast<short>(events < 0 ? POLLIN : events);
}

std::uint64_t sessionBusDeadlineUs()
{
    std::uint64_t deadline = UINT64_MAX;
    if (sd_bus_get_timeout(bus, &deadline) < 0) {
        return UINT64_MAX;
    }
    return deadline;
}

void readSessionBus(NewsList& news)
{
    // Each turn handles at most one message, and a turn may do work without yielding one. Only 0
    // means that nothing is left, so a null message does not end the loop.
    for (;;) {
        sd_bus_message* message = nullptr;
        const int result = sd_bus_process(bus, &message);
        if (result < 0) {
            // The bus broke: its inhibitors go with it.
            for (std::size_t i = 0; i < inhibitors.size(); ++i) {
                news.push_back(SessionNews::Uninhibited);
            }
            inhibitors.clear();
            // Has to be looked at before closeSessionBus, which resets mutterSource.
            if (mutterSource) {
                lostReason = "the session bus went away";
                news.push_back(SessionNews::Lost);
            }
            closeSessionBus();
            return;
        }
        if (message != nullptr) {
            handleMessage(message, news);
            sd_bus_message_unref(message);
        }
        if (result == 0) {
            return;
        }
    }
}

std::string sessionBusLostReason()
{
    return lostReason;
}

// Harmless when already closed. lostReason is left alone, so it can still be read after the
// connection has gone.
void closeSessionBus()
{
    if (bus == nullptr) {
        return;
    }
    // Flushes first, so that replies still queued are sent before the connection closes.
    sd_bus_flush_close_unref(bus);
    bus = nullptr;
    serviceOwned = false;
    mutterSource = false;
}
