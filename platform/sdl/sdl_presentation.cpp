// The frame the cells are painted into, and its presentation. On X (our
// own window, or a host's as a guest) the frame is an X image of our own in
// the window's pixel format (see x11_shm_frame.h), each palette index looked
// up in a table made for the window's visual (x11_colours.h): its
// presentation does not wait for the X server's copy, the next paint does.
// SDL's window surface is not used on X: it would share its memory with the
// X server by a System V segment id, and it knows no visual but 24-bit
// TrueColor exactly.
// On Wayland the cells are painted straight into SDL's window surface, each
// palette index looked up in a table made for the surface's format, and
// presenting sends only the tiles that changed to the window. On a surface
// that is not 32-bit the cells are painted into a 32-bit frame of our own,
// and SDL converts the changed tiles alone.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/painting/cell_layer.h"
#include "platform/painting/frame_painter.h"
#include "platform/painting/pixel_layer.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/window_facility.h"
#include "platform/x11/x11_colours.h"
#include "platform/x11/x11_shm_frame.h"

namespace {

Frame frame;                          // what fillRect paints: the window surface, or shadowFrame
SDL_Surface* shadowFrame = nullptr;   // our own 32-bit frame, when the window surface is not 32-bit
SDL_Surface* lockedSurface = nullptr; // the window surface we hold locked, when SDL wants it locked
std::int32_t episodeWidth = 0;        // the episode's frame, at the window's top left
std::int32_t episodeHeight = 0;
std::int32_t backgroundIndex = 0;     // colour of clearScreen
std::vector<FrameRect> dirtyRects;    // presentation scratch: what changed
std::vector<FrameSpan> fillSpans;     // presentation scratch: the frame's spans while the drain starts them again
std::vector<SDL_Rect> updateRects;    // presentation scratch: the same for SDL
Uint64 lastPresentTicks = 0;         // the refresh slot of the last picture presented
Uint64 refreshIntervalTicks = 0;      // performance-counter ticks per display refresh
ShmFrame shmFrame;                    // the X window's frame of our own, when shmFrame.pixels is set
bool x11Frame = false;                // the window is an X window: its frame is shmFrame, never SDL's surface

// Its address, in the userdata of the window surface the frame paints into,
// tells that surface from one SDL made anew (after a resize), which may even
// sit at the old one's address.
char adoptedSurfaceMark = 0;

void releaseSurfaces()
{
    if (shmFrame.pixels != nullptr) {
        closeShmFrame(shmFrame);
    }
    releaseWindowPalette();
    if (lockedSurface != nullptr) {
        SDL_UnlockSurface(lockedSurface);
        lockedSurface = nullptr;
    }
    if (shadowFrame != nullptr) {
        SDL_FreeSurface(shadowFrame);
        shadowFrame = nullptr;
    }
    attachFrame(frame, nullptr, 0, 0, 0, 0, 0);
}

// Points the frame at the window surface (or at a shadow frame of its size),
// with the palette in its pixel format, all dirty, and black when clear is
// set. A new window's surface needs no clear here: the episode's clearScreen
// follows before anything is presented, and each pass over a surface of
// 3840 x 2160 is 33 MB.
bool adoptWindowSurface(SDL_Surface* surface, bool clear)
{
    releaseSurfaces();
    SDL_Surface* target = surface;
    if (surface->format->BytesPerPixel != 4) {
        shadowFrame = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_RGB888);
        if (shadowFrame == nullptr) {
            return false;
        }
        SDL_SetSurfaceBlendMode(shadowFrame, SDL_BLENDMODE_NONE);
        target = shadowFrame;
    } else if (SDL_MUSTLOCK(surface)) {
        if (SDL_LockSurface(surface) != 0) {
            return false;
        }
        lockedSurface = surface;
    }
    attachFrame(frame, static_cast<std::uint32_t*>(target->pixels), target->pitch / 4, target->w, target->h,
                episodeWidth, episodeHeight);
    for (std::int32_t index = 0; index < 256; ++index) {
        const PaletteColour c = defaultPaletteColour(index);
        frame.colours[static_cast<std::size_t>(index)] = SDL_MapRGB(target->format, c.red, c.green, c.blue);
    }
    if (clear) {
        clearFrame(frame, 0);
    }
    surface->userdata = &adoptedSurfaceMark;
    return true;
}

// The X window's frame of our own, its colours those of the window's
// visual; false, with SDL's error set, when it cannot be made.
bool adoptShmFrame(Display* display, Window window)
{
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(sdlWindow, &width, &height);
    std::string error;
    if (!openShmFrame(display, window, width, height, shmFrame, error)) {
        SDL_SetError("%s", error.c_str());
        return false;
    }
    attachFrame(frame, shmFrame.pixels, shmFrame.pitch, width, height, episodeWidth, episodeHeight);
    lendCellStorage(frame, shmFrame.cells, shmFrame.cellBytes);
    // The cells use the palette's first 16 colours: those are allocated in
    // a colour map, the others take the nearest of them.
    std::uint8_t colours[256][3];
    for (std::int32_t index = 0; index < 256; ++index) {
        const PaletteColour c = defaultPaletteColour(index);
        colours[index][0] = c.red;
        colours[index][1] = c.green;
        colours[index][2] = c.blue;
    }
    std::uint32_t pixels[256];
    if (!windowPalettePixels(display, window, !drawingAsGuest(), colours, 256, 16, pixels, error)) {
        SDL_SetError("%s", error.c_str());
        releaseSurfaces();
        return false;
    }
    std::copy(std::begin(pixels), std::end(pixels), frame.colours.begin());
    return true;
}


// The frame is painted again only once the X server has copied what was
// last presented from it.
void waitBeforePainting()
{
    if (shmPutInFlight) {
        waitForShmPut();
    }
}

// Sends what changed in the shared-memory frame and then the title, so
// that a client that sees the new title knows the picture went before it.
//
// What changed goes as the X server's fills of the exact spans when the
// frame has them and they cost the X server less than the copy of the
// dirty rectangles' pixels: a span's fill costs about what copying
// fillSpanPixels pixels does (Xvfb, measured on busy and quiet episodes at
// cell sizes 2 to 5: a busy episode at cell size 3 paints 8,000 spans a
// generation, whose boxes hold 850,000 pixels; a quiet one at cell size 5
// 130 spans in boxes of 26,000).
void presentShmFrame()
{
    constexpr std::int64_t fillSpanPixels = 96;
    const bool exact = frame.spansExact;
    fillSpans.swap(frame.spans);  // the drain starts the frame's spans again
    // The drain writes out what lags in the pixel layer, and the cell
    // layer's lagging cells may be written into the image below: only once
    // the X server has copied the last puts.
    if (frame.layer.anyStale || frame.pixelLayer.anyStale) {
        waitBeforePainting();
    }
    drainDirtyRects(frame, dirtyRects);
    std::int64_t rectPixels = 0;
    for (const FrameRect& r : dirtyRects) {
        rectPixels += static_cast<std::int64_t>(r.w) * r.h;
    }
    // Spans past what would pay against this picture's rectangles are not
    // worth recording for the next one, which is mostly like it (with a
    // margin, and room for a sparse picture after a dense one).
    frame.spanLimit = static_cast<std::size_t>(
        std::clamp<std::int64_t>(rectPixels / fillSpanPixels * 5 / 4, 256, static_cast<std::int64_t>(maxFrameSpans)));
    const bool fills =
        exact && !fillSpans.empty() && static_cast<std::int64_t>(fillSpans.size()) * fillSpanPixels < rectPixels;
    // The next generation is likely to go as this one did: while its
    // pictures go as fills, nothing reads the pixels of its cells. (A
    // title alone says nothing.)
    if (!dirtyRects.empty()) {
        deferCellPixels(frame, fills);
    }
    if (fills) {
        fillShmFrameSpans(fillSpans.data(), fillSpans.size());
    } else {
        bringRectsUpToDate(frame, dirtyRects);  // a put reads the image
        putShmFrame(dirtyRects.data(), static_cast<int>(dirtyRects.size()));
    }
    // The spans' storage goes back to the frame, so that there is only one.
    fillSpans.swap(frame.spans);
    frame.spans.clear();
    if (titleIsWaiting()) {
        titleShmFrameWindow(takeWaitingTitle());
    }
    sendShmFrameRequests();
}

// Our own window grew with the root window: an X frame of the new size,
// black but for the episode's picture, carried over from the old one. False (and no frame held) when the new one cannot be had.
bool growShmFrame()
{
    waitBeforePainting();
    bringFrameUpToDate(frame);
    const std::int32_t columns = std::min(episodeWidth, shmFrame.width);
    const std::int32_t rows = std::min(episodeHeight, shmFrame.height);
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    for (std::int32_t y = 0; y < rows; ++y) {
        std::memcpy(&picture[static_cast<std::size_t>(y) * static_cast<std::size_t>(columns)],
                    shmFrame.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(shmFrame.pitch),
                    static_cast<std::size_t>(columns) * sizeof(std::uint32_t));
    }
    releaseSurfaces();
    Display* display = nullptr;
    Window window = 0;
    if (!x11WindowOf(sdlWindow, display, window) || !adoptShmFrame(display, window)) {
        return false;
    }
    clearFrame(frame, 0);
    for (std::int32_t y = 0; y < rows && y < shmFrame.height; ++y) {
        std::memcpy(shmFrame.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(shmFrame.pitch),
                    &picture[static_cast<std::size_t>(y) * static_cast<std::size_t>(columns)],
                    static_cast<std::size_t>(std::min(columns, shmFrame.width)) * sizeof(std::uint32_t));
    }
    stopCellLayer(frame);  // the picture came from outside the frame painter
    markFrameDirty(frame);
    return true;
}

}  // namespace

bool createFrame(std::int32_t width, std::int32_t height)
{
    episodeWidth = width;
    episodeHeight = height;
    releaseSurfaces();
    Display* display = nullptr;
    Window window = 0;
    x11Frame = x11WindowOf(sdlWindow, display, window);
    if (x11Frame) {
        if (!adoptShmFrame(display, window)) {
            releaseSurfaces();
            return false;
        }
    } else {
        SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow);
        if (surface == nullptr || !adoptWindowSurface(surface, false)) {
            releaseSurfaces();
            return false;
        }
    }
    SDL_DisplayMode mode;
    const int refresh = SDL_GetWindowDisplayMode(sdlWindow, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
    refreshIntervalTicks = SDL_GetPerformanceFrequency() / static_cast<Uint64>(refresh);
    lastPresentTicks = 0;
    return true;
}

void releaseFrame()
{
    releaseSurfaces();
}

void markAllDirty()
{
    markFrameDirty(frame);
}

void setBackgroundColour(std::int32_t colour)
{
    backgroundIndex = colour & 0xFF;
}

void clearScreen()
{
    waitBeforePainting();
    clearFrame(frame, backgroundIndex);
}

void fillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
              std::int32_t colour)
{
    waitBeforePainting();
    fillFrameRect(frame, left, top, right, bottom, colour);
}

void fillCells(std::int32_t top, std::int32_t size, std::int32_t x, const CellRun* runs, std::int32_t count,
               std::int32_t liveColour, std::int32_t deadColour)
{
    waitBeforePainting();
    fillFrameCells(frame, top, size, x, runs, count, liveColour, deadColour);
}

void fillCellBits(std::int32_t top, std::int32_t size, std::int32_t x, const ChangedRow& changes,
                  std::int32_t liveColour, std::int32_t deadColour)
{
    // Held in the pixel layer, the cells touch no pixel the X server may be reading.
    if (!pixelLayerHolds(frame, top, size, x, liveColour, deadColour)) {
        waitBeforePainting();
    }
    fillFrameCellBits(frame, top, size, x, changes, liveColour, deadColour);
}

std::int32_t millisecondsToRefresh()
{
    if (sdlWindow == nullptr || (!frame.anyDirty && !titleIsWaiting())) {
        return -1;
    }
    const Uint64 elapsed = SDL_GetPerformanceCounter() - lastPresentTicks;
    if (elapsed >= refreshIntervalTicks) {
        return 0;
    }
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    return static_cast<std::int32_t>(((refreshIntervalTicks - elapsed) * 1000 + frequency - 1) / frequency);
}

// The title and the picture reach the window together: a title names the
// generation whose picture it comes with. Pictures asked for only when due
// keep to slots one refresh apart (the display mode's rate, which SDL takes
// from RandR on X11; 60 Hz when none is known): one picture per slot at
// most, the slots kept in step while pictures come at least every other
// refresh and started anew from the present one after a longer gap.
void presentScreen(bool onlyWhenRefreshDue)
{
    if (sdlWindow == nullptr || (!frame.anyDirty && !titleIsWaiting())) {
        return;
    }
    const Uint64 now = SDL_GetPerformanceCounter();
    const Uint64 elapsed = now - lastPresentTicks;
    if (onlyWhenRefreshDue && elapsed < refreshIntervalTicks) {
        return;
    }
    lastPresentTicks = elapsed < 2 * refreshIntervalTicks ? lastPresentTicks + refreshIntervalTicks : now;
    if (x11Frame) {
        // The window changed its size and no frame of the new size came:
        // nothing is shown until the next episode's frame (SDL's window
        // surface is not for X).
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(sdlWindow, &width, &height);
        if (shmFrame.pixels != nullptr &&
            ((width == shmFrame.width && height == shmFrame.height) || growShmFrame())) {
            presentShmFrame();
        }
        return;
    }
    sendWaitingTitle();
    if (!frame.anyDirty) {
        return;
    }
    // SDL makes the window surface anew after the window's size changed;
    // what was painted into the old one is gone with it.
    SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow);
    if (surface == nullptr) {
        return;
    }
    if (surface->userdata != &adoptedSurfaceMark && !adoptWindowSurface(surface, true)) {
        return;
    }
    drainDirtyRects(frame, dirtyRects);
    bringRectsUpToDate(frame, dirtyRects);  // SDL reads the surface's rectangles
    deferCellPixels(frame, false);          // and every picture there reads it
    updateRects.clear();
    for (const FrameRect& r : dirtyRects) {
        updateRects.push_back({r.x, r.y, r.w, r.h});
    }
    if (shadowFrame != nullptr) {
        for (SDL_Rect& r : updateRects) {
            SDL_Rect to = r;
            SDL_BlitSurface(shadowFrame, &r, surface, &to);
        }
    }
    if (lockedSurface != nullptr) {
        SDL_UnlockSurface(lockedSurface);
    }
    SDL_UpdateWindowSurfaceRects(sdlWindow, updateRects.data(), static_cast<int>(updateRects.size()));
    if (lockedSurface != nullptr) {
        SDL_LockSurface(lockedSurface);
    }
}
