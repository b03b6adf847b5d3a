/*
 * Opens a short-lived Unix socket to the compositor, sends the bytes of globalsQuery and feeds the
 * reply to takeGlobalsEvents until the list is complete, parsing fails or the compositor falls
 * silent. Missing is returned only after a complete list without wl_seat; a failure on the way,
 * from an absent path to a timeout, ends as Unknown. Nothing is kept between calls.
 */
#include "platform/wayland/wayland_probe.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/wayland/wayland_wire.h"

namespace {

// The socket's path as libwayland finds it: WAYLAND_DISPLAY itself when it
// is absolute, else under XDG_RUNTIME_DIR; "" when there is none.
std::string socketPath()
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (name == nullptr || *name == '\0') {
        return "";
    }
    if (name[0] == '/') {
        return name;
    }
    if (runtime == nullptr || *runtime == '\0') {
        return "";
    }
    return std::string(runtime) + "/" + name;
}

// Milliseconds for each wait, not for the whole exchange: every chunk that arrives starts the
// count again.
constexpr int answerTimeoutMs = 2000;

}  // namespace

SeatAnswer probeWaylandSeat(std::string& error)
{
    if (std::getenv("WAYLAND_SOCKET") != nullptr) {
        return SeatAnswer::Unknown;  // a connection handed to us, to be used once, by SDL
    }
    const std::string path = socketPath();
    sockaddr_un address{};
    // sun_path must hold the terminating NUL too, so a path exactly as long as the array is
    // refused.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return SeatAnswer::Unknown;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd == -1) {
        return SeatAnswer::Unknown;
    }
    GlobalsAnswer answer;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::vector<std::uint8_t> query = globalsQuery();
        // MSG_NOSIGNAL turns a compositor that has hung up into a failed send; without it SIGPIPE
        // could end the program.
        if (send(fd, query.data(), query.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(query.size())) {
            // The globals of a desktop compositor come to a few kilobytes.
            std::vector<std::uint8_t> pending(64 * 1024);
            std::size_t filled = 0;
            pollfd wait{fd, POLLIN, 0};
            while (!answer.complete && !answer.failed && filled < pending.size() &&
                   poll(&wait, 1, answerTimeoutMs) == 1) {
                const ssize_t got = recv(fd, pending.data() + filled, pending.size() - filled, 0);
                if (got <= 0) {
                    break;
                }
                filled += static_cast<std::size_t>(got);
                const std::size_t taken = takeGlobalsEvents(std::span(pending.data(), filled), answer);
                // An unfinished message moves to the front, where the next recv appends to it:
                // with 100 bytes filled and 88 taken, 12 stay.
                std::memmove(pending.data(), pending.data() + taken, filled - taken);
                filled -= taken;
            }
        }
    }
    close(fd);
    if (!answer.complete) {
        return SeatAnswer::Unknown;
    }
    for (const std::string& interface : answer.interfaces) {
        if (interface == "wl_seat") {
            return SeatAnswer::Offered;
        }
    }
    // WAYLAND_DISPLAY is set here, as an empty path has already returned.
    error = "the Wayland display " + std::string(std::getenv("WAYLAND_DISPLAY")) +
            " offers no seat (no keyboard, no pointer), and SDL's Wayland driver cannot start without one";
    return SeatAnswer::Missing;
}
