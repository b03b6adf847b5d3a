// The in-memory window facility, clock and console that the unit tests and
// the episode benchmark link in place of the real ones: a frame painted and
// taken through the program's own frame painter, as the real presentation
// does (each pixel holds its palette index), a scripted key queue and mouse,
// a recorded list of titles and calls, and a clock that only sleeps (and,
// when asked, titles) move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/painting/frame_painter.h"
#include "platform/window_facility.h"

// Thrown by endProgram, so a test sees the program end instead of exiting.
struct ProgramEnded {};

// Thrown by pollKey once fake::pollLimit polls have been made or the run
// loop has passed fake::generationLimit, so a run that would never end
// fails its test instead (or ends a benchmark's episode).
struct PollLimitReached {};

namespace fake {

extern bool sizeQueryFails;           // queryScreenSize gives no size
extern bool openFails;                // openScreen cannot open a window
extern std::int64_t displayWidth;     // the primary display's resolution; a guest's host window size
extern std::int64_t displayHeight;

extern bool guest;                    // chooseWindowHost chose a window of another program
extern bool resizeOnOpen;             // the host resizes its window to the sizes below during openScreen
extern std::int64_t resizedWidth;
extern std::int64_t resizedHeight;
extern bool windowOpen;
extern std::int32_t windowWidth;
extern std::int32_t windowHeight;
extern std::vector<std::uint32_t> frameBuffer;  // windowWidth x windowHeight palette indices, 0xEE unpainted (may lag the cell layer: see picture)
extern Frame frame;                             // painted into frameBuffer
extern std::int32_t background;                 // colour of clearScreen

extern std::vector<std::string> calls;   // every operation but fillRect, setTitle and key polls, in order
extern std::vector<std::string> titles;  // every title set, in order
extern std::string windowTitle;          // the title the window shows
// Each time a title reached the window: the title, and the run loop's
// generation when its picture was presented with it.
struct ShownTitle {
    std::string title;
    std::int64_t pictureGeneration;
};
extern std::vector<ShownTitle> titlesShown;
extern std::int32_t refreshMs;        // > 0: instead, a display refreshing every refreshMs on the fake clock
extern std::int64_t refreshEvery;     // presentScreen(true) presents at every refreshEvery-th such call (1: all)
extern double refreshSeconds;         // > 0: instead, once this much real time has passed since the last
extern std::int64_t fillCount;        // fillRect calls, and a cell of fillCells counts as one
extern std::int64_t presentCount;     // presentScreen calls that presented a picture or a title
extern std::int64_t rectsPresented;   // the dirty rectangles they took from the frame
extern std::int64_t pixelsPresented;  // and the pixels of those
extern std::int64_t pollCount;        // pollKey calls so far
extern std::int64_t pollLimit;        // 0: no limit
extern std::int64_t generationLimit;  // 0: no limit; else the first poll after this generation throws

extern MouseState mouse;                // what a successful read returns
extern bool mouseReadFails;             // reads give -1, -1, -1
extern std::int32_t parkedX;            // where setMouse put the pointer, after clamping
extern std::int32_t parkedY;

extern double clockSeconds;                  // the monotonic clock
extern double secondsPerTitle;               // the clock moves on this much at every title (0 by default)
extern std::vector<std::int32_t> sleeps;     // every sleep, in milliseconds

// Every reading of the clock (the program reads it to reseed its generator),
// with how many titles had been set and how many fillRect calls made by then:
// a reading between a generation's title and its first paint lies before the
// generation's passes, one after its last paint lies after them.
struct ClockRead {
    std::size_t titlesSet;
    std::int64_t fillsDone;
};
extern std::vector<ClockRead> clockReads;
extern std::vector<std::int64_t> titleFillCounts;  // fillCount when each title was set

// Everything back to a fresh 1920 x 1080 desktop with no window, the clock at
// 1000.25 s and no keys.
void reset();

// The key arrives just before poll number `poll` (1 is the first pollKey).
void scheduleKeyAtPoll(std::int64_t poll, const std::string& text);

// The key arrives when the clock reaches `seconds`.
void scheduleKeyAtTime(double seconds, const std::string& text);

// The host's window (displayWidth x displayHeight) takes this size when the
// clock reaches `seconds`.
void scheduleHostSize(double seconds, std::int64_t width, std::int64_t height);

// The window's picture: frameBuffer, brought up to date from the frame's cell layer.
const std::vector<std::uint32_t>& picture();

// The palette index at pixel (x, y) of the window.
std::uint8_t pixel(std::int32_t x, std::int32_t y);

}  // namespace fake
