// The frame of the program's own window in shared memory of our own, sent
// to the window with MIT-SHM puts. SDL's window surface waits for the X
// server to copy every presentation before it returns; here a presentation
// only sends the puts, and the wait for the X server's copy comes before
// the frame is painted again, so that the X server copies while the
// program pauses. Until then the frame is not written: what the window
// shows is exactly the picture that was presented.
//
// Only for a 24-bit TrueColor window with 8 bits a channel whose image
// has 32 bits a pixel, on a local display with MIT-SHM; elsewhere SDL's
// window surface serves.
#pragma once

#include <cstdint>

struct ShmFrame {
    std::uint32_t* pixels = nullptr;  // the image's top-left pixel; nullptr while there is none
    std::int32_t pitch = 0;           // pixels from one row to the next
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t redShift = 0;        // where each 8-bit channel sits in a pixel
    std::int32_t greenShift = 0;
    std::int32_t blueShift = 0;
};

extern bool shmPutInFlight;  // puts were sent whose copy the X server may not have made yet

// An image of width x height for `window` on SDL's connection `display`,
// attached to the X server; false (and nothing held) when the window or the
// display does not allow one.
bool openShmFrame(void* display, std::uint64_t window, std::int32_t width, std::int32_t height, ShmFrame& frame);

// Sends the rectangles (x, y, w, h each, in the layout of SDL_Rect) of the
// image to the window, and the request buffer to the X server; no wait.
void putShmFrame(const std::int32_t* rects, int count);

// Waits until the X server has made the copies of the puts sent.
void waitForShmPut();

// Waits for the puts sent, detaches the image from the X server and frees it.
void closeShmFrame(ShmFrame& frame);
