// The palette's colours as pixel values of an X window's visual. On a
// TrueColor visual a pixel holds its channels in the visual's masks, of
// whatever width (8 bits at depth 24, 10 at depth 30, 5 and 6 at depth 16);
// on every other colour visual (PseudoColor, StaticColor, DirectColor) a
// pixel is an index into the window's colour map, where each colour is
// allocated, or the nearest colour of the map taken when it is full. A grey
// visual (StaticGray, GrayScale) shows no colours: refused.
//
// A window of our own with the screen's default visual is given the
// screen's default colour map, which is installed, in place of the one SDL
// made for it; SDL never frees that one, so it is freed here.
#pragma once

#include <cstdint>
#include <string>

#include <X11/Xlib.h>

// The pixel value of each of `count` colours (red, green, blue, 0..255) in
// `window` on `display`: the first `allocated` are allocated as above, each
// other takes the pixel of the nearest of those (on a TrueColor visual every
// colour is exact). False, with the reason in `error`, when the window has
// gone or its visual shows no colours.
bool windowPalettePixels(Display* display, Window window, bool ownWindow, const std::uint8_t (*colours)[3], int count,
                         int allocated, std::uint32_t* pixels, std::string& error);

// Frees the colour cells that windowPalettePixels allocated, while their
// connection is still open.
void releaseWindowPalette();

// The index of the colour of `choices` nearest to `colour`, by the sum of
// the squares of the channels' differences; the first of equals. Pure.
int nearestColour(const std::uint8_t (*choices)[3], int count, const std::uint8_t (&colour)[3]);
