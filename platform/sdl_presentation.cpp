// The frame the cells are painted into, and its presentation. The program
// paints into an 8-bit palettised surface; presentation blits the changed
// bands of it to the window surface on SDL's software path.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/sdl_platform.h"
#include "platform/window_facility.h"

namespace {

// Null whenever no frame exists; the drawing functions test it and do nothing in that case.
SDL_Surface* frameBuffer = nullptr;  // the 8-bit palettised frame of the open window
std::int32_t backgroundIndex = 0;    // colour of clearScreen

// Changed pixels since the last presentation, kept per band of rows.
constexpr int bandHeight = 16;
// Holds one horizontal span for 16 rows, so two distant changes in one band merge into a span that
// also covers the pixels between them.
struct DirtyBand {
    std::int32_t left;
    std::int32_t right;  // inclusive; left > right when clean
};
std::vector<DirtyBand> dirtyBands;
bool anyDirty = false;
Uint64 lastPresentTicks = 0;
Uint64 refreshIntervalTicks = 0;  // performance-counter ticks per display refresh

// Expects coordinates already clipped to the frame, because they index dirtyBands unchecked. Both
// ends are inclusive: rows 10 to 40 widen bands 0, 1 and 2.
void markDirty(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    for (std::int32_t band = top / bandHeight; band <= bottom / bandHeight; ++band) {
        DirtyBand& b = dirtyBands[static_cast<std::size_t>(band)];
        b.left = std::min(b.left, left);
        b.right = std::max(b.right, right);
    }
    anyDirty = true;
}

// The default palette: the sixteen CGA colours, then a 6 x 6 x 6 colour cube
// and a grey ramp.
void loadDefaultPalette(SDL_Palette* palette)
{
    SDL_Color colours[256] = {};
    static const Uint8 cga[16][3] = {
        {0, 0, 0},      {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
        {170, 0, 0},    {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
        {85, 85, 85},   {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
        {255, 85, 85},  {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
    };
    for (int i = 0; i < 16; ++i) {
        colours[i] = {cga[i][0], cga[i][1], cga[i][2], 255};
    }
    // Red changes slowest and blue fastest, in steps of 51. For i = 100 the levels are 2, 4 and 4,
    // so entry 116 becomes (102, 204, 204).
    for (int i = 0; i < 216; ++i) {
        colours[16 + i] = {static_cast<Uint8>(i / 36 * 51), static_cast<Uint8>(i / 6 % 6 * 51),
                           static_cast<Uint8>(i % 6 * 51), 255};
    }
    // The ramp runs from 8 to 238 in entries 232 to 255, which completes the 256 (16 + 216 + 24).
    for (int i = 0; i < 24; ++i) {
        const auto grey = static_cast<Uint8>(8 + i * 10);
        colours[232 + i] = {grey, grey, grey, 255};
    }
    SDL_SetPaletteColors(palette, colours, 0, 256);
}

}  // namespace

// Needs sdlWindow open and any earlier frame released, since the pointer is overwritten. When it
// returns false a frame may already be allocated, which releaseFrame frees.
bool createFrame(std::int32_t width, std::int32_t height)
{
    frameBuffer = SDL_CreateRGBSurfaceWithFormat(0, width, height, 8, SDL_PIXELFORMAT_INDEX8);
    if (frameBuffer == nullptr || SDL_GetWindowSurface(sdlWindow) == nullptr) {
        return false;
    }
    loadDefaultPalette(frameBuffer->format->palette);
    SDL_SetSurfaceBlendMode(frameBuffer, SDL_BLENDMODE_NONE);
    // Rounds up so that a partial last band gets an entry: 350 rows give 365 / 16 = 22 bands. The
    // clean value {width, -1} lets the first min and max in markDirty take over the exact span.
    dirtyBands.assign(static_cast<std::size_t>((height + bandHeight - 1) / bandHeight), DirtyBand{width, -1});
    markAllDirty();

    SDL_DisplayMode mode;
    // A failed query or a rate reported as 0 counts as 60, which also keeps the division below
    // from dividing by zero.
    const int refresh = SDL_GetWindowDisplayMode(sdlWindow, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
    refreshIntervalTicks = SDL_GetPerformanceFrequency() / static_cast<Uint64>(refresh);
    lastPresentTicks = 0;
    return true;
}

void releaseFrame()
{
    if (frameBuffer != nullptr) {
        SDL_FreeSurface(frameBuffer);
        frameBuffer = nullptr;
    }
    dirtyBands.clear();
    // With this false, presentScreen returns before it reaches the now null frameBuffer.
    anyDirty = false;
}

void markAllDirty()
{
    if (frameBuffer != nullptr) {
        markDirty(0, 0, frameBuffer->w - 1, frameBuffer->h - 1);
    }
}

void setColours(std::int32_t /*foreground*/, std::int32_t background)
{
    // Only the low byte counts, as a palette index: 256 becomes 0 and -1 becomes 255.
    backgroundIndex = background & 0xFF;
}

void clearScreen()
{
    if (frameBuffer != nullptr) {
        SDL_FillRect(frameBuffer, nullptr, static_cast<Uint32>(backgroundIndex));
        markAllDirty();
    }
}

// The edges are inclusive and may lie outside the frame; what remains after clipping is painted,
// and a rectangle that is inverted or wholly outside paints nothing.
void fillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
              std::int32_t colour)
{
    if (frameBuffer == nullptr) {
        return;
    }
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, frameBuffer->w - 1);
    bottom = std::min(bottom, frameBuffer->h - 1);
    if (left > right || top > bottom) {
        return;
    }
    auto* pixels = static_cast<Uint8*>(frameBuffer->pixels);
    const auto index = static_cast<Uint8>(colour & 0xFF);
    const auto width = static_cast<std::size_t>(right - left + 1);
    for (std::int32_t y = top; y <= bottom; ++y) {
        // Rows are pitch bytes apart, which may be more than the width, so each row is addressed
        // and filled separately.
        std::memset(pixels + static_cast<std::ptrdiff_t>(y) * frameBuffer->pitch + left, index, width);
    }
    markDirty(left, top, right, bottom);
}

// An early return leaves the dirty marks in place, so a later call still shows those changes.
void presentScreen(bool onlyWhenRefreshDue)
{
    if (sdlWindow == nullptr || !anyDirty) {
        return;
    }
    const Uint64 now = SDL_GetPerformanceCounter();
    if (onlyWhenRefreshDue && now - lastPresentTicks < refreshIntervalTicks) {
        return;
    }
    // Fetched anew on each presentation, because SDL invalidates the window surface when the
    // window is resized.
    SDL_Surface* target = SDL_GetWindowSurface(sdlWindow);
    if (target == nullptr) {
        return;
    }
    // Runs of consecutive dirty bands go out as one rectangle each.
    SDL_Rect rects[64];
    int count = 0;
    const auto bands = static_cast<std::int32_t>(dirtyBands.size());
    for (std::int32_t band = 0; band < bands;) {
        if (dirtyBands[static_cast<std::size_t>(band)].left > dirtyBands[static_cast<std::size_t>(band)].right) {
            ++band;
            continue;
        }
        std::int32_t left = frameBuffer->w;
        std::int32_t right = -1;
        const std::int32_t first = band;
        for (; band < bands && dirtyBands[static_cast<std::size_t>(band)].left <= dirtyBands[static_cast<std::size_t>(band)].right; ++band) {
            DirtyBand& b = dirtyBands[static_cast<std::size_t>(band)];
            left = std::min(left, b.left);
            right = std::max(right, b.right);
            // Marks the band clean again as it joins the run.
            b = DirtyBand{frameBuffer->w, -1};
        }
        const std::int32_t top = first * bandHeight;
        // The last band may reach past the frame: with 350 rows, band 21 would end at 352 and is
        // cut to 350.
        const std::int32_t bottom = std::min(band * bandHeight, frameBuffer->h);
        SDL_Rect rect{left, top, right - left + 1, bottom - top};
        SDL_BlitSurface(frameBuffer, &rect, target, &rect);
        // Needs at least 65 separate runs, hence 129 bands or more than 2048 rows.
        if (count == 64) {  // more runs than slots: send what we have
            SDL_UpdateWindowSurfaceRects(sdlWindow, rects, count);
            count = 0;
        }
        rects[count++] = rect;
    }
    if (count > 0) {
        SDL_UpdateWindowSurfaceRects(sdlWindow, rects, count);
    }
    anyDirty = false;
    lastPresentTicks = now;
}
