#include "platform/x11/x11_shm_frame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <xcb/shm.h>

#include "platform/painting/frame_painter.h"

bool shmPutInFlight = false;

namespace {

Display* shmDisplay = nullptr;  // SDL's connection, while an image is held
Window shmWindow = 0;
GC shmGc = nullptr;
XImage* shmImage = nullptr;
XShmSegmentInfo shmSegment{};          // the shared memory, when shmAttached
bool shmAttached = false;              // the X server has mapped the image's memory
int frameMemory = -1;                  // the memfd that holds the image, -1 when it is in the heap
std::size_t frameBytes = 0;            // the image's size in memory, and the cells' after it
std::vector<std::uint32_t> wideFrame;  // the 32-bit frame beside an image of 8 or 16 bits a pixel
unsigned long gcForeground = 0;        // the fill colour shmGc holds
unsigned long lastPutRequest = 0;      // the request number of the last put sent
Atom netWmName = None;                 // _NET_WM_NAME
Atom utf8String = None;                // UTF8_STRING
std::vector<std::uint32_t> fillPixels;             // the colours of the spans to fill, in order of first use
std::vector<std::vector<XRectangle>> fillRects;    // per colour of fillPixels: its spans

// The image's memory, frameBytes of it: a memfd, mapped (its name tells
// the frame from other memory in /proc), or the heap when there is none.
char* allocateImageMemory()
{
    frameMemory = memfd_create("toruslife-frame", MFD_CLOEXEC);
    if (frameMemory != -1) {
        if (ftruncate(frameMemory, static_cast<off_t>(frameBytes)) == 0) {
            void* address = mmap(nullptr, frameBytes, PROT_READ | PROT_WRITE, MAP_SHARED, frameMemory, 0);
            if (address != MAP_FAILED) {
                return static_cast<char*>(address);
            }
        }
        close(frameMemory);
        frameMemory = -1;
    }
    return static_cast<char*>(std::calloc(frameBytes, 1));
}

// True when the connection is a local (Unix-domain) socket, the only kind
// that carries a descriptor: xcb closes a connection whose descriptor
// cannot be sent (a display reached over TCP, as ssh's forwarding makes).
bool localConnection(Display* display)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(ConnectionNumber(display), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           address.ss_family == AF_UNIX;
}

// Hands the image's memfd to the X server (MIT-SHM 1.2). The server's
// answer comes back by the round trip: an error (the extension refuses the
// descriptor) leaves the image to plain uploads.
bool attachImageMemory(Display* display)
{
    xcb_connection_t* connection = XGetXCBConnection(display);
    if (frameMemory == -1 || connection == nullptr || !localConnection(display) ||
        XShmQueryExtension(display) != True) {
        return false;
    }
    xcb_shm_query_version_reply_t* version =
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr);
    const bool fdPassing =
        version != nullptr && (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2));
    std::free(version);
    if (!fdPassing) {
        return false;
    }
    const int copy = fcntl(frameMemory, F_DUPFD_CLOEXEC, 3);  // xcb closes what it sends
    if (copy == -1) {
        return false;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    xcb_generic_error_t* error = xcb_request_check(connection, xcb_shm_attach_fd_checked(connection, segment, copy, 0));
    if (error != nullptr) {
        std::free(error);
        return false;
    }
    shmSegment.shmseg = segment;
    shmSegment.shmid = -1;
    shmSegment.shmaddr = shmImage->data;
    shmSegment.readOnly = False;
    shmImage->obdata = reinterpret_cast<char*>(&shmSegment);  // where XShmPutImage finds the segment
    return true;
}

void freeImage()
{
    if (shmImage != nullptr) {
        if (frameMemory != -1) {
            munmap(shmImage->data, frameBytes);
            close(frameMemory);
            frameMemory = -1;
        } else {
            std::free(shmImage->data);
        }
        shmImage->data = nullptr;  // freed above, not Xlib's to free
        shmImage->obdata = nullptr;
        XDestroyImage(shmImage);
        shmImage = nullptr;
    }
    shmSegment = XShmSegmentInfo{};
    shmAttached = false;
    frameBytes = 0;
    wideFrame = std::vector<std::uint32_t>{};
    if (shmGc != nullptr) {
        XFreeGC(shmDisplay, shmGc);
        shmGc = nullptr;
    }
    shmDisplay = nullptr;
    shmWindow = 0;
    shmPutInFlight = false;
}

// The rectangle of the 32-bit frame beside the image into the image, each
// pixel value cut to the image's 8 or 16 bits.
void narrowRect(const FrameRect& r)
{
    const std::size_t width = static_cast<std::size_t>(shmImage->width);
    for (std::int32_t y = r.y; y < r.y + r.h; ++y) {
        const std::uint32_t* from = wideFrame.data() + static_cast<std::size_t>(y) * width;
        char* row = shmImage->data + static_cast<std::size_t>(y) * static_cast<std::size_t>(shmImage->bytes_per_line);
        if (shmImage->bits_per_pixel == 16) {
            auto* to = reinterpret_cast<std::uint16_t*>(row);
            for (std::int32_t x = r.x; x < r.x + r.w; ++x) {
                to[x] = static_cast<std::uint16_t>(from[x]);
            }
        } else {
            auto* to = reinterpret_cast<std::uint8_t*>(row);
            for (std::int32_t x = r.x; x < r.x + r.w; ++x) {
                to[x] = static_cast<std::uint8_t>(from[x]);
            }
        }
    }
}

}  // namespace

bool openShmFrame(Display* display, Window window, std::int32_t width, std::int32_t height, ShmFrame& frame,
                  std::string& error)
{
    frame = ShmFrame{};
    XWindowAttributes attributes;
    if (display == nullptr || width <= 0 || height <= 0 || XGetWindowAttributes(display, window, &attributes) == 0 ||
        attributes.visual == nullptr) {
        error = "the X window has gone";
        return false;
    }
    shmDisplay = display;
    shmWindow = window;
    // A pixel in the byte order of this machine; Xlib turns it round for a
    // server of the other order where it sends the image itself.
    const std::uint32_t one = 1;
    const int hostOrder = *reinterpret_cast<const unsigned char*>(&one) == 1 ? LSBFirst : MSBFirst;
    shmImage = XCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, 0, nullptr,
                            static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    const int bits = shmImage != nullptr ? shmImage->bits_per_pixel : 0;
    if (bits != 8 && bits != 16 && bits != 32) {
        error = "the X window's pixel format (" + std::to_string(bits) + " bits a pixel at depth " +
                std::to_string(attributes.depth) + ") is not one of 8, 16 or 32 bits a pixel";
        freeImage();
        return false;
    }
    shmImage->byte_order = hostOrder;
    const std::size_t imageBytes = static_cast<std::size_t>(shmImage->bytes_per_line) * static_cast<std::size_t>(height);
    const std::size_t cellBytes = static_cast<std::size_t>(width / 2 + 2) * static_cast<std::size_t>(height / 2 + 2);
    frameBytes = imageBytes + cellBytes;
    shmImage->data = allocateImageMemory();
    if (shmImage->data == nullptr) {
        error = "no memory for a frame of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        freeImage();
        return false;
    }
    shmAttached = ImageByteOrder(display) == hostOrder && attachImageMemory(display);
    if (bits != 32) {
        wideFrame.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    }
    netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    utf8String = XInternAtom(display, "UTF8_STRING", False);
    XGCValues values;
    values.foreground = gcForeground = 0;
    values.graphics_exposures = False;
    shmGc = XCreateGC(display, shmWindow, GCForeground | GCGraphicsExposures, &values);
    if (shmGc == nullptr) {
        error = "the X server gave no graphics context for the window";
        closeShmFrame(frame);
        return false;
    }
    if (bits == 32) {
        frame.pixels = reinterpret_cast<std::uint32_t*>(shmImage->data);
        frame.pitch = shmImage->bytes_per_line / 4;
    } else {
        frame.pixels = wideFrame.data();
        frame.pitch = width;
    }
    frame.width = width;
    frame.height = height;
    frame.cells = reinterpret_cast<std::uint8_t*>(shmImage->data) + imageBytes;
    frame.cellBytes = cellBytes;
    return true;
}

void putShmFrame(const FrameRect* rects, int count)
{
    if (shmImage == nullptr) {
        return;
    }
    int last = -1;  // the last rectangle that is not empty
    for (int i = 0; i < count; ++i) {
        if (rects[i].w > 0 && rects[i].h > 0) {
            last = i;
        }
    }
    for (int i = 0; i <= last; ++i) {
        const FrameRect& r = rects[i];
        if (r.w <= 0 || r.h <= 0) {
            continue;
        }
        if (!wideFrame.empty()) {
            narrowRect(r);
        }
        const auto w = static_cast<unsigned>(r.w);
        const auto h = static_cast<unsigned>(r.h);
        if (shmAttached) {
            lastPutRequest = NextRequest(shmDisplay);
            XShmPutImage(shmDisplay, shmWindow, shmGc, shmImage, r.x, r.y, r.x, r.y, w, h, i == last ? True : False);
            shmPutInFlight = true;
        } else {
            XPutImage(shmDisplay, shmWindow, shmGc, shmImage, r.x, r.y, r.x, r.y, w, h);
        }
    }
}

void fillShmFrameSpans(const FrameSpan* spans, std::size_t count)
{
    if (shmImage == nullptr) {
        return;
    }
    // One request per colour, the spans sorted into them in one pass: a
    // generation paints in two, its births' colour and black.
    fillPixels.clear();
    std::size_t last = 0;  // the colour of the span before, where the next is most likely
    for (std::size_t i = 0; i < count; ++i) {
        const FrameSpan& s = spans[i];
        if (last >= fillPixels.size() || fillPixels[last] != s.pixel) {
            last = static_cast<std::size_t>(std::find(fillPixels.begin(), fillPixels.end(), s.pixel) - fillPixels.begin());
            if (last == fillPixels.size()) {
                fillPixels.push_back(s.pixel);
                if (fillRects.size() < fillPixels.size()) {
                    fillRects.emplace_back();
                }
                fillRects[last].clear();
            }
        }
        fillRects[last].push_back({static_cast<short>(s.x), static_cast<short>(s.y), static_cast<unsigned short>(s.w),
                                   static_cast<unsigned short>(s.h)});
    }
    // The colour the graphics context holds goes first, without a change.
    const std::size_t first = static_cast<std::size_t>(
        std::find(fillPixels.begin(), fillPixels.end(), static_cast<std::uint32_t>(gcForeground)) - fillPixels.begin());
    for (std::size_t n = 0; n < fillPixels.size(); ++n) {
        const std::size_t c = first < fillPixels.size() ? (first + n) % fillPixels.size() : n;
        if (gcForeground != fillPixels[c]) {
            XSetForeground(shmDisplay, shmGc, fillPixels[c]);
            gcForeground = fillPixels[c];
        }
        XFillRectangles(shmDisplay, shmWindow, shmGc, fillRects[c].data(), static_cast<int>(fillRects[c].size()));
    }
}

void titleShmFrameWindow(const std::string& title)
{
    if (shmImage == nullptr) {
        return;
    }
    // WM_NAME is Latin-1 text (STRING) when the title is ASCII, as it is
    // made of a fixed prefix and digits; UTF-8 otherwise.
    const bool ascii = std::all_of(title.begin(), title.end(), [](char c) { return (c & 0x80) == 0; });
    const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
    const int length = static_cast<int>(title.size());
    XChangeProperty(shmDisplay, shmWindow, XA_WM_NAME, ascii ? XA_STRING : utf8String, 8, PropModeReplace, bytes,
                    length);
    XChangeProperty(shmDisplay, shmWindow, netWmName, utf8String, 8, PropModeReplace, bytes, length);
}

void sendShmFrameRequests()
{
    if (shmDisplay != nullptr) {
        XFlush(shmDisplay);
    }
}

void waitForShmPut()
{
    // The X server answers requests in order: the last put's own completion
    // event, or any later reply or event that the event pump has read, says
    // the copies are made.
    if (shmPutInFlight && shmDisplay != nullptr &&
        static_cast<long>(LastKnownRequestProcessed(shmDisplay) - lastPutRequest) < 0) {
        XSync(shmDisplay, False);
    }
    shmPutInFlight = false;
}

void closeShmFrame(ShmFrame& frame)
{
    if (shmAttached) {
        XShmDetach(shmDisplay, &shmSegment);
        XSync(shmDisplay, False);
    }
    freeImage();
    frame = ShmFrame{};
}
