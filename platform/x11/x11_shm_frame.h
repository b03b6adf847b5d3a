// The frame of the window (the program's own, or a host's it draws into as a
// guest): an X image in the window's own pixel format, which the X server is
// sent either from memory shared with it or, where that cannot be, as plain
// image uploads. SDL's window surface waits for the X server to copy every
// presentation before it returns; here a presentation only sends the puts,
// and the wait for the X server's copy comes before the frame is painted
// again, so that the X server copies while the program pauses. Until then
// the frame is not written: what the window shows is exactly the picture
// that was presented.
//
// The shared memory is a memfd handed to the X server as a file descriptor
// (MIT-SHM 1.2): the X server maps exactly our memory, whatever IPC
// namespace either side is in. A System V segment id would be looked up in
// the X server's namespace, where it may name another program's segment.
// Without MIT-SHM 1.2 (a remote display, an older server) the image goes
// with each put instead.
//
// An image of 32 bits a pixel (depth 24, 30 or 32) is painted directly; one
// of 8 or 16 bits a pixel has a 32-bit frame beside it, each pixel a pixel
// value, whose changed rectangles are copied into the image as they are put.
//
// The memory after the image is lent to the frame's cell layer (at most a
// byte for each cell of size 2 on the window, with a cell's row and column
// to spare): a test reads the cells there beside the image. The X server
// reads only the image.
//
// A generation's changed cells go out either way: as puts of the image's
// dirty rectangles, or, when the frame knows them exactly, as the X
// server's own fills of their spans in their colours, which send a few
// bytes a cell and leave the image unread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <X11/Xlib.h>

struct FrameRect;
struct FrameSpan;

struct ShmFrame {
    std::uint32_t* pixels = nullptr;  // the image's top-left pixel; nullptr while there is none
    std::int32_t pitch = 0;           // pixels from one row to the next
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t* cells = nullptr;  // the memory after the image, for the cell layer
    std::size_t cellBytes = 0;
};

extern bool shmPutInFlight;  // puts were sent whose copy the X server may not have made yet

// An image of width x height for `window` on SDL's connection `display`,
// shared with the X server where it can be; false (and nothing held, the
// reason in `error`) when the window has gone or its pixel format is none of
// 8, 16 or 32 bits a pixel.
bool openShmFrame(Display* display, Window window, std::int32_t width, std::int32_t height, ShmFrame& frame,
                  std::string& error);

// Puts the rectangles of the image into the window. From shared memory the
// last asks the X server for a completion event: once the event pump has
// read it (or any later reply or event), the copies are known to be made
// without a round trip. A plain upload holds no memory of ours.
void putShmFrame(const FrameRect* rects, int count);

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
