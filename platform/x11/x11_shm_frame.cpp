#include "platform/x11/x11_shm_frame.h"

#include <algorithm>
#include <vector>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "platform/pure/frame_painter.h"
#include "platform/x11/x11_errors.h"

bool shmPutInFlight = false;

namespace {

Display* shmDisplay = nullptr;  // SDL's connection, while an image is attached
Window shmWindow = 0;
GC shmGc = nullptr;
XImage* shmImage = nullptr;
XShmSegmentInfo shmSegment{};
unsigned long gcForeground = 0;        // the fill colour shmGc holds
unsigned long lastPutRequest = 0;      // the request number of the last put sent
Atom netWmName = None;                 // _NET_WM_NAME
Atom utf8String = None;                // UTF8_STRING
std::vector<XRectangle> fillScratch;   // the spans of one colour
std::vector<std::uint32_t> fillPixels; // the colours of the spans to fill

// The shift of an 8-bit channel mask, or -1 when the mask is no such channel.
std::int32_t channelShift(unsigned long mask)
{
    for (std::int32_t shift = 0; shift <= 24; shift += 8) {
        if (mask == 0xFFUL << shift) {
            return shift;
        }
    }
    return -1;
}

void freeImage()
{
    if (shmImage != nullptr) {
        shmImage->data = nullptr;  // the segment is not Xlib's to free
        XDestroyImage(shmImage);
        shmImage = nullptr;
    }
    if (shmSegment.shmaddr != nullptr) {
        shmdt(shmSegment.shmaddr);
    }
    shmSegment = XShmSegmentInfo{};
    if (shmGc != nullptr) {
        XFreeGC(shmDisplay, shmGc);
        shmGc = nullptr;
    }
    shmDisplay = nullptr;
    shmWindow = 0;
    shmPutInFlight = false;
}

}  // namespace

bool openShmFrame(void* display, std::uint64_t window, std::int32_t width, std::int32_t height, ShmFrame& frame)
{
    frame = ShmFrame{};
    auto* d = static_cast<Display*>(display);
    if (d == nullptr || width <= 0 || height <= 0 || XShmQueryExtension(d) != True) {
        return false;
    }
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, static_cast<Window>(window), &attributes) == 0 || attributes.depth != 24 ||
        attributes.visual == nullptr || attributes.visual->c_class != TrueColor) {
        return false;
    }
    const std::int32_t red = channelShift(attributes.visual->red_mask);
    const std::int32_t green = channelShift(attributes.visual->green_mask);
    const std::int32_t blue = channelShift(attributes.visual->blue_mask);
    if (red < 0 || green < 0 || blue < 0) {
        return false;
    }
    shmDisplay = d;
    shmWindow = static_cast<Window>(window);
    shmImage = XShmCreateImage(d, attributes.visual, 24, ZPixmap, nullptr, &shmSegment, static_cast<unsigned>(width),
                               static_cast<unsigned>(height));
    const std::uint32_t one = 1;
    const bool littleEndian = *reinterpret_cast<const unsigned char*>(&one) == 1;
    if (shmImage == nullptr || shmImage->bits_per_pixel != 32 || shmImage->bytes_per_line % 4 != 0 ||
        shmImage->byte_order != (littleEndian ? LSBFirst : MSBFirst)) {
        freeImage();
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(shmImage->bytes_per_line) * static_cast<std::size_t>(height);
    shmSegment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shmSegment.shmid < 0) {
        freeImage();
        return false;
    }
    void* address = shmat(shmSegment.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(shmSegment.shmid, IPC_RMID, nullptr);
        freeImage();
        return false;
    }
    shmSegment.shmaddr = shmImage->data = static_cast<char*>(address);
    shmSegment.readOnly = False;
    // A display on another machine has the extension but cannot attach our
    // memory: the error that says so comes back by the round trip.
    const std::uint64_t errorsBefore = xErrorCount;
    const bool attached = XShmAttach(d, &shmSegment) == True;
    XSync(d, False);
    // Marked for removal now, the segment goes when both sides let go of
    // it, however the program ends.
    shmctl(shmSegment.shmid, IPC_RMID, nullptr);
    if (!attached || xErrorCount != errorsBefore) {
        freeImage();
        return false;
    }
    netWmName = XInternAtom(d, "_NET_WM_NAME", False);
    utf8String = XInternAtom(d, "UTF8_STRING", False);
    XGCValues values;
    values.foreground = gcForeground = 0;
    values.graphics_exposures = False;
    shmGc = XCreateGC(d, shmWindow, GCForeground | GCGraphicsExposures, &values);
    if (shmGc == nullptr) {
        XShmDetach(d, &shmSegment);
        XSync(d, False);
        freeImage();
        return false;
    }
    frame.pixels = reinterpret_cast<std::uint32_t*>(shmImage->data);
    frame.pitch = shmImage->bytes_per_line / 4;
    frame.width = width;
    frame.height = height;
    frame.redShift = red;
    frame.greenShift = green;
    frame.blueShift = blue;
    return true;
}

void putShmFrame(const std::int32_t* rects, int count)
{
    if (shmImage == nullptr) {
        return;
    }
    int last = -1;  // the last rectangle that is not empty
    for (int i = 0; i < count; ++i) {
        if (rects[4 * i + 2] > 0 && rects[4 * i + 3] > 0) {
            last = i;
        }
    }
    for (int i = 0; i <= last; ++i) {
        const std::int32_t* r = rects + 4 * i;
        if (r[2] > 0 && r[3] > 0) {
            lastPutRequest = NextRequest(shmDisplay);
            XShmPutImage(shmDisplay, shmWindow, shmGc, shmImage, r[0], r[1], r[0], r[1], static_cast<unsigned>(r[2]),
                         static_cast<unsigned>(r[3]), i == last ? True : False);
            shmPutInFlight = true;
        }
    }
}

void fillShmFrameSpans(const FrameSpan* spans, std::size_t count)
{
    if (shmImage == nullptr) {
        return;
    }
    // One request per colour: a generation paints in two, its births' colour
    // and black.
    fillPixels.clear();
    for (std::size_t i = 0; i < count; ++i) {
        if (std::find(fillPixels.begin(), fillPixels.end(), spans[i].pixel) == fillPixels.end()) {
            fillPixels.push_back(spans[i].pixel);
        }
    }
    for (const std::uint32_t pixel : fillPixels) {
        fillScratch.clear();
        for (std::size_t i = 0; i < count; ++i) {
            const FrameSpan& s = spans[i];
            if (s.pixel == pixel) {
                fillScratch.push_back({static_cast<short>(s.x), static_cast<short>(s.y),
                                       static_cast<unsigned short>(s.w), static_cast<unsigned short>(s.h)});
            }
        }
        if (gcForeground != pixel) {
            XSetForeground(shmDisplay, shmGc, pixel);
            gcForeground = pixel;
        }
        XFillRectangles(shmDisplay, shmWindow, shmGc, fillScratch.data(), static_cast<int>(fillScratch.size()));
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
    if (shmImage != nullptr) {
        XShmDetach(shmDisplay, &shmSegment);
        XSync(shmDisplay, False);
    }
    freeImage();
    frame = ShmFrame{};
}
