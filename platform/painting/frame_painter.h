// The frame the cells are painted into: 32-bit pixels in the format of the
// place they are shown (a window surface, or a frame of our own), each
// palette index looked up once when it is painted; and which parts of it
// changed since they were last shown, kept per tile of 32 x 32 pixels as the
// box around what was painted in the tile, and handed out as a few merged
// rectangles. Pure: the SDL presentation and the in-memory window of the
// unit tests and the episode benchmark paint through the same procedures.
//
// While the fills since the last drain come in the change pass's scan order
// (one generation's changed cells, top row first, left to right), the frame
// also keeps them exactly, as spans: one rectangle per run of neighbouring
// fills of one colour in one row of cells. A window that can fill rectangles
// itself is then sent those instead of the pixels: a few bytes a cell rather
// than the boxes' pixels, and no reading of the frame. Fills out of that
// order (a second generation before the drain, a clear), of one pixel (cell
// size 1, where nearly every tile is painted anyway) or more of them than
// the frame's span limit leave only the boxes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/cell_run.h"

inline constexpr std::int32_t frameTileShift = 5;
inline constexpr std::int32_t frameTileSize = 1 << frameTileShift;  // tile edge in pixels

// What was painted in one tile since the last drain, as four bytes: the
// leftmost and the top painted column and row within the tile, and how far
// the rightmost and the bottom one lie from the tile's last column and row
// (so that adding a rectangle is a byte-wise minimum). A clean tile is all
// 255s; a tile painted all over all 0s.
typedef std::uint8_t TileBox __attribute__((vector_size(4)));
inline constexpr TileBox cleanTile = {255, 255, 255, 255};
inline constexpr TileBox wholeTile = {0, 0, 0, 0};

// A rectangle of the target: top-left pixel and size (the layout of SDL_Rect).
struct FrameRect {
    std::int32_t x;
    std::int32_t y;
    std::int32_t w;
    std::int32_t h;
};

// A rectangle of the target painted in one pixel value (a target is at most
// 16384 pixels across and down).
struct FrameSpan {
    std::int16_t x;
    std::int16_t y;
    std::int16_t w;
    std::int16_t h;
    std::uint32_t pixel;
};

// At cell sizes from 2 up, while the frame holds nothing but whole cells of
// one grid (from a clear on), the frame may keep a cell layer: a byte a cell.
// While the presentation sends the window fills of the spans (which read no
// pixel), the layer is on and defers the pixels: a cell painted goes into
// the layer alone, as its palette index marked stale (a byte rather than its
// rows of pixels, in memory a sixteenth of the image's or less), each tile keeping the
// box around its stale cells, and the spans and boxes are recorded as for
// the target. A stale cell's pixels are brought up to date from its index
// (see cell_layer.h) only when something is about to read them, once
// however often it changed since. While the pictures go as copies of the
// pixels, the layer is off and cells are painted into the target alone.
struct CellLayer {
    std::int32_t size = 0;             // the grid's cell edge in pixels; 0 while no grid is known
    std::int32_t left = 0;             // pixel column and row of cell (0, 0)'s top left (-size < left <= 0)
    std::int32_t top = 0;
    std::int32_t columns = 0;          // cells across and down, covering the episode's frame
    std::int32_t rows = 0;
    bool wholeCells = false;           // the frame holds nothing but whole cells of the grid (of one colour while no grid is known)
    bool on = false;                   // cells painted go into the layer, their pixels deferred
    std::uint8_t* cells = nullptr;     // per cell, row-major: staleCell + its palette index while its pixels lag, else no staleCell
    std::uint8_t* storage = nullptr;   // memory lent for the cells (lendCellStorage), storageBytes of it
    std::size_t storageBytes = 0;
    std::vector<std::uint8_t> ownCells;  // the cells when they do not fit the storage lent
    std::vector<TileBox> staleTiles;   // per tile of the target, row-major: the box around its stale cells
    std::vector<std::uint8_t> staleTileRows;  // per tile row: some tile of it may be stale
    bool anyStale = false;             // some tile is stale
    bool deferPixels = false;          // cells go into the layer alone, their pixels left stale
    std::int32_t votes = 0;            // presentations in a row that asked for the other of deferPixels
};

// At cell size 1, and at larger sizes while each picture holds several
// generations (the animation runs faster than the display), the frame keeps
// a pixel layer: the cells painted since the target's pixels were last
// brought up to date, in bits. A painted cell's palette index is held as a
// code of four bits (one a word of four words per 64 cells of a row; 0: not
// stale), so a generation's changed cells go in a word at a time and the
// image (33 MB at 4K) is not touched for generations that are not shown.
// Whatever reads the target (see cell_layer.h) first writes out the stale
// cells, once each however often they changed since: about once a picture.
// Any other painting writes them out first.
struct PixelLayer {
    bool on = false;                   // cells painted from bits go into the layer
    std::int32_t size = 0;             // the cells' edge in pixels
    std::int32_t x = 0;                // the target column of the first pixel of bit 0 of each row's word 0
    std::int32_t top = 0;              // the target row of row 0's first pixel row (-size < top <= 0)
    std::int32_t rows = 0;             // rows of cells covering the frame from top on
    std::int32_t words = 0;            // words a row, covering the frame from x on
    std::vector<std::uint64_t> storage;  // the codes' memory, with room to align them
    std::uint64_t* codes = nullptr;      // per row and word, row-major, four words on a 32-byte line: bit k of word b is bit b of the code of cell 64 q + k
    std::vector<std::int32_t> staleFirst;  // per row: the first word that may hold a stale cell
    std::vector<std::int32_t> staleEnd;    // per row: past the last such word (not above staleFirst: none)
    bool anyStale = false;                 // some row may hold a stale cell
    std::array<std::uint8_t, 256> codeOf{};  // per palette index: its code while it has one, else 0
    std::array<std::uint8_t, 16> indexOf{};  // per code from 1 on: the palette index it stands for
    std::int32_t codesUsed = 0;              // codes 1 to codesUsed stand for an index
    bool deferCells = false;   // cells of two pixels and more go into the layer (pictures of several generations)
    std::int32_t votes = 0;    // pictures in a row that asked for the other of deferCells
    std::int32_t passes = 0;   // passes over the rows of cells since the last drain (a row at or above the last starts one)
    std::int32_t lastTop = 0;  // the top of the last row of cells painted from bits
};

inline constexpr std::uint8_t staleCell = 0x80;  // a cell's mark in the layer: its pixels lag (indices stay below)

// The most spans a drain may hand out; the presentation sets a frame's own
// limit (spanLimit) below it, to what can pay.
inline constexpr std::size_t maxFrameSpans = 32768;

struct Frame {
    std::uint32_t* pixels = nullptr;  // the target's top-left pixel; nullptr while there is none
    std::int32_t pitch = 0;           // pixels from one row of the target to the next
    std::int32_t targetWidth = 0;     // the whole target, all of which a clear paints
    std::int32_t targetHeight = 0;
    std::int32_t width = 0;           // the episode's frame at the target's top left: fills are clipped to it
    std::int32_t height = 0;
    std::array<std::uint32_t, 256> colours{};  // each palette index as a pixel of the target's format
    std::int32_t tileColumns = 0;              // tiles across and down the target
    std::int32_t tileRows = 0;
    std::vector<TileBox> dirtyTiles;           // per tile, row-major: what was painted since the last drain
    std::vector<std::uint8_t> dirtyTileRows;   // per tile row: some tile of it is dirty (the drain passes over the rest)
    bool anyDirty = false;                     // some tile is dirty
    std::vector<FrameSpan> spans;              // while spansExact: every fill since the last drain, in bands
    bool spansExact = false;                   // spans cover exactly what was painted since the last drain
    std::size_t spanLimit = 2048;              // more fills than this leave only the boxes (at most maxFrameSpans)
    CellLayer layer;                           // the cells while they are painted there, not into the target
    PixelLayer pixelLayer;                     // cells from bits painted since they were last written out
};

// 8-bit red, green and blue of a palette index.
struct PaletteColour {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// The default palette: the sixteen CGA colours (brown at 6), a 6 x 6 x 6
// colour cube and a grey ramp; only the low 8 bits of the index count.
PaletteColour defaultPaletteColour(std::int32_t index);

// Points the frame at a target of targetWidth x targetHeight pixels, pitch
// pixels apart from row to row, whose top-left width x height pixels are
// the episode's (clipped to the target); the whole target is dirty, and no
// cell layer is kept until the next clear. The
// colour table is the caller's to fill. A null target detaches the frame:
// fills then draw nothing.
void attachFrame(Frame& frame, std::uint32_t* pixels, std::int32_t pitch, std::int32_t targetWidth,
                 std::int32_t targetHeight, std::int32_t width, std::int32_t height);

// Fills the rectangle with both corners inclusive, clipped to the episode's
// frame, with the low 8 bits of colour as palette index, and adds it to the
// boxes of its tiles. A rectangle that is one cell of the cell layer's grid
// paints that cell of the layer; any other brings the target up to date
// and ends the layer until the next clear.
void fillFrameRect(Frame& frame, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                   std::int32_t colour);

// One row of square cells of size pixels a side, top row top: run k
// covers the pixels from x + runs[k].first x size to runs[k].count x size
// - 1 further across and size - 1 down, in liveColour where runs[k].live is
// set, else in deadColour, for k below count, the runs ascending; clipped to
// the episode's frame. The same pixels and boxes as a fillFrameRect per
// cell, and the same spans (a run is one store sequence per pixel row). At
// size 2 and up the cells go into the cell layer, which the first such row
// after a clear starts with this grid; a row of another grid brings the
// target up to date and ends the layer until the next clear.
void fillFrameCells(Frame& frame, std::int32_t top, std::int32_t size, std::int32_t x, const CellRun* runs,
                    std::int32_t count, std::int32_t liveColour, std::int32_t deadColour);

// One row of square cells of size pixels a side from their bits (see
// ChangedRow), top row top: the cell of bit k of changes.changed[q] covers
// the pixels from x + (64q + k) x size to size - 1 further across and down,
// painted in liveColour where the same bit of changes.now is set, else in
// deadColour; clipped to the episode's frame. At cell size 1, and at larger
// sizes while the pictures hold several generations each, the cells go into
// the pixel layer (see pixel_layer.h), which a row after a clear starts with
// its grid: the same pixels and boxes as a fillFrameRect per changed cell
// once they are written out, at the next drain or whatever reads the target
// first. Otherwise they are painted as their runs (fillFrameCells).
void fillFrameCellBits(Frame& frame, std::int32_t top, std::int32_t size, std::int32_t x, const ChangedRow& changes,
                       std::int32_t liveColour, std::int32_t deadColour);

// Adds the pixels of bits, bit k at pixel left + k of row y (all within the
// frame, left perhaps below 0 for bits above -left), to the boxes of their
// tiles: painted since the last drain.
void markPixelBits(Frame& frame, std::int32_t y, std::int32_t left, std::uint64_t bits);

// Adds the rectangle, both corners inclusive and within the frame, to the
// boxes of its tiles: painted since the last drain.
void markFrameRect(Frame& frame, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

// The episode's frame in colour, the rest of the target (a host's window
// larger than the episode's whole cells) in black, index 0; all dirty, and
// a cell layer may start.
void clearFrame(Frame& frame, std::int32_t colour);

// The whole target is shown again at the next drain.
void markFrameDirty(Frame& frame);

// Replaces rects by rectangles that together cover everything painted since
// the last drain, none overlapping another and none reaching into a tile that
// was not painted, and marks all clean. A run of painted tiles along a tile
// row becomes one rectangle, from the left of its first tile's box to the
// right of its last one's and from the highest top of their boxes to the
// lowest bottom; a run below one of the same columns that it continues (the
// one above reaches down to its tile row's last line, this one starts at its
// first) makes that one taller instead. What the X server copies is about
// the pixels painted and the requests, so the boxes keep a few cells in a
// tile from sending all of it. The spans start again, empty and exact.
// The pixels lagging in the pixel layer are written out first, and their
// tiles marked (so a drain paints the target, as a fill does); the target's
// pixels in the rectangles may still lag the cell layer: bringRectsUpToDate
// (cell_layer.h) comes before anything reads them.
void drainDirtyRects(Frame& frame, std::vector<FrameRect>& rects);
