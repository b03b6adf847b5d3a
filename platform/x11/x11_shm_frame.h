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
//
// A generation's changed cells go out either way: as puts of the image's
// dirty rectangles, or, when the frame knows them exactly, as the X
// server's own fills of their spans in their colours, which send a few
// bytes a cell and leave the image unread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FrameSpan;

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

// Puts the rectangles (x, y, w, h each, in the layout of SDL_Rect) of the
// image into the window. The last asks the X server for a completion event:
// once the event pump has read it (or any later reply or event), the copies
// are known to be made without a round trip.
void putShmFrame(const std::int32_t* rects, int count);

// Has the X server fill the spans of the window, each in its pixel value:
// it reads nothing from the image, so painting may go on at once.
void fillShmFrameSpans(const FrameSpan* spans, std::size_t count);

// Sets the window's title (WM_NAME and _NET_WM_NAME), as the requests after
// the picture's.
void titleShmFrameWindow(const std::string& title);

// Sends the requests of the puts, fills and title to the X server in one
// write; no wait.
void sendShmFrameRequests();

// Waits until the X server has made the copies of the puts sent: a round
// trip, unless it is known to have made them.
void waitForShmPut();

// Waits for the puts sent, detaches the image from the X server and frees it.
void closeShmFrame(ShmFrame& frame);
