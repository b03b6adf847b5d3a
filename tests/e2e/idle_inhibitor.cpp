// A Wayland window that inhibits idle, as a video player does, for the idle
// rows of desktops.sh: an xdg_toplevel (app_id "toruslife-e2e-inhibitor")
// showing a grey square, with a zwp_idle_inhibitor_v1 on its surface. It
// prints "holding" once its first frame is committed with the inhibitor,
// and runs until it is killed or the compositor closes it.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

// The window keeps this size: the buffer is built for it, and sizes the compositor proposes are
// ignored.
constexpr int width = 320;
constexpr int height = 240;

// onGlobal fills these in during the first roundtrip in main; one still null after that was not
// announced.
wl_compositor* compositor = nullptr;
wl_shm* shm = nullptr;
xdg_wm_base* wmBase = nullptr;
zwp_idle_inhibit_manager_v1* inhibitManager = nullptr;
wl_buffer* buffer = nullptr;
wl_surface* surface = nullptr;
// Set by the listeners, which run inside wl_display_dispatch, and read by main's two waiting
// loops.
bool configured = false;
bool closed = false;

// Called for each global the compositor announces, and binds the four needed here by interface
// name. Binding at version 1 keeps later versions' events from being sent.
void onGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    } else if (std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0) {
        inhibitManager = static_cast<zwp_idle_inhibit_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
    }
}
// A listener slot must hold a function even when its event is of no interest, as libwayland calls
// it when the event arrives.
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

// A client that leaves pings unanswered may be treated as hung, so main must keep dispatching.
void onPing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener wmBaseListener = {onPing};

// Draws the first frame here and not in main, because xdg-shell forbids attaching a buffer before
// the first configure. The ack must precede the commit that answers it. Later configures commit
// the same buffer again.
void onSurfaceConfigure(void*, xdg_surface* xdgSurface, std::uint32_t serial)
{
    xdg_surface_ack_configure(xdgSurface, serial);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, width, height);
    wl_surface_commit(surface);
    configured = true;
}
const xdg_surface_listener surfaceListener = {onSurfaceConfigure};

void onToplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
// Only sets the flag; main's last loop sees it once the dispatch returns.
void onToplevelClose(void*, xdg_toplevel*) { closed = true; }
void onToplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void onToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener toplevelListener = {onToplevelConfigure, onToplevelClose, onToplevelBounds,
                                                onToplevelCapabilities};

// Builds the single frame in an anonymous memory file shared with the compositor: 320 * 4 = 1280
// bytes a row, 1280 * 240 = 307200 in all. Needs shm bound; returns null when the file or its
// mapping cannot be had.
wl_buffer* greyBuffer()
{
    const int stride = width * 4;
    const int size = stride * height;
    const int fd = memfd_create("toruslife-e2e-inhibitor", MFD_CLOEXEC);
    // A new memfd is empty, and writing to a mapping past the end of its file would raise SIGBUS.
    if (fd == -1 || ftruncate(fd, size) == -1) {
        return nullptr;
    }
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        return nullptr;
    }
    // One value in every byte gives red, green and blue 0x7f each, so a grey; XRGB8888 ignores the
    // fourth byte.
    std::memset(pixels, 0x7f, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* made = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, so the pool and the descriptor can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    return made;
}

}  // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "idle_inhibitor: no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    // Waits until the compositor has handled the registry request, so that onGlobal has seen the
    // globals before the check below.
    wl_display_roundtrip(display);
    if (compositor == nullptr || shm == nullptr || wmBase == nullptr || inhibitManager == nullptr) {
        std::fprintf(stderr, "idle_inhibitor: the compositor lacks wl_compositor, wl_shm, xdg_wm_base or "
                             "zwp_idle_inhibit_manager_v1\n");
        return 1;
    }
    xdg_wm_base_add_listener(wmBase, &wmBaseListener, nullptr);
    // Made before the surface, since onSurfaceConfigure attaches it.
    buffer = greyBuffer();
    if (buffer == nullptr) {
        std::fprintf(stderr, "idle_inhibitor: no buffer\n");
        return 1;
    }
    surface = wl_compositor_create_surface(compositor);
    xdg_surface* xdgSurface = xdg_wm_base_get_xdg_surface(wmBase, surface);
    xdg_surface_add_listener(xdgSurface, &surfaceListener, nullptr);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdgSurface);
    xdg_toplevel_add_listener(toplevel, &toplevelListener, nullptr);
    xdg_toplevel_set_app_id(toplevel, "toruslife-e2e-inhibitor");
    xdg_toplevel_set_title(toplevel, "idle inhibitor");
    // Created before the first commit, so the surface never shows a frame without the inhibitor.
    zwp_idle_inhibit_manager_v1_create_inhibitor(inhibitManager, surface);
    // This commit carries no buffer: it asks for the first configure, without which the loop below
    // would wait for ever.
    wl_surface_commit(surface);
    while (!configured && wl_display_dispatch(display) != -1) {
    }
    // The frame's commit may still sit in the client's send buffer; the roundtrip gets it
    // processed before "holding" is printed.
    wl_display_roundtrip(display);
    std::printf("holding\n");
    std::fflush(stdout);
    // Dispatching goes on to answer pings and configures; it ends on a close request or a
    // connection error.
    while (!closed && wl_display_dispatch(display) != -1) {
    }
    return 0;
}
