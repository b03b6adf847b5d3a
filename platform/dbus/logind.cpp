/*
 * Keeps one private connection to the system bus, through which logind is asked about idle blocks
 * and announces sleep. openLogind has to succeed first, since the descriptor, event, deadline and
 * read functions hand the shared pointer to sd-bus unchecked. The caller's loop waits by those
 * values and then lets readLogind turn signals into news. A failed read closes the connection, so
 * logindOpen is to be asked again afterwards.
 */
#include "platform/dbus/logind.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>
#include <systemd/sd-bus.h>

namespace {

sd_bus* bus = nullptr;  // the system bus, while open

constexpr const char* logindName = "org.freedesktop.login1";
constexpr const char* logindPath = "/org/freedesktop/login1";
constexpr const char* managerInterface = "org.freedesktop.login1.Manager";

}  // namespace

bool openLogind()
{
    if (sd_bus_open_system(&bus) < 0) {
        bus = nullptr;
        return false;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int owned = 0;
    // NameHasOwner is answered by the bus itself, so asking does not start logind. A D-Bus "b" is
    // read into an int; a bool would be too small.
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", &error, &reply, "s", logindName) >= 0) {
        sd_bus_message_read(reply, "b", &owned);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (owned == 0) {
        closeLogind();
        return false;
    }
    sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                       &error, nullptr, "s",
                       "type='signal',sender='org.freedesktop.login1',interface='org.freedesktop.login1.Manager',"
                       "member='PrepareForSleep'");
    sd_bus_error_free(&error);
    return true;
}

bool logindOpen()
{
    return bus != nullptr;
}

bool logindBlocksIdle()
{
    if (bus == nullptr) {
        return false;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* blocked = nullptr;
    bool idle = false;
    if (sd_bus_get_property_string(bus, logindName, logindPath, managerInterface, "BlockInhibited", &error,
                                   &blocked) >= 0) {
        // A list of what is blocked, joined by colons: "shutdown:sleep:idle".
        const std::string list = std::string(":") + blocked + ":";
        // The added colons make the first and last entries match like the middle ones:
        // "sleep:idle" becomes ":sleep:idle:".
        idle = list.find(":idle:") != std::string::npos;
    }
    std::free(blocked);
    sd_bus_error_free(&error);
    return idle;
}

int logindDescriptor()
{
    return sd_bus_get_fd(bus);
}

short logindEvents()
{
    const int events = sd_bus_get_events(bus);
    return static_cast<short>(events < 0 ? POLLIN : events);
}

std::uint64_t logindDeadlineUs()
{
    std::uint64_t deadline = UINT64_MAX;
    if (sd_bus_get_timeout(bus, &deadline) < 0) {
        return UINT64_MAX;
    }
    return deadline;
}

void readLogind(NewsList& news)
{
    // Runs until sd-bus has no work left: messages it has already queued would not make the
    // descriptor readable again.
    for (;;) {
        sd_bus_message* message = nullptr;
        const int result = sd_bus_process(bus, &message);
        if (result < 0) {
            closeLogind();
            return;
        }
        if (message != nullptr) {
            int sleeping = 0;
            // The signal comes with true before sleep and false after waking; only true is news.
            if (sd_bus_message_is_signal(message, managerInterface, "PrepareForSleep") &&
                sd_bus_message_read(message, "b", &sleeping) >= 0 && sleeping != 0) {
                news.push_back(SessionNews::SleepComing);
            }
            sd_bus_message_unref(message);
        }
        if (result == 0) {
            return;
        }
    }
}

void closeLogind()
{
    if (bus != nullptr) {
        sd_bus_flush_close_unref(bus);
        bus = nullptr;
    }
}
