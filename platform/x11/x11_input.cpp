#include "platform/x11/x11_input.h"

#include <X11/extensions/XInput2.h>
#include <time.h>

namespace {

Display* sdlConnection = nullptr;  // SDL's connection, which holds the window and its grabs
Window inputWindow = 0;            // our window while one is open, else 0
Window replacedWindow = 0;         // the window before it, whose close requests may still come
Display* watchDisplay = nullptr;   // our own connection, watching the root window
Window watchedRoot = 0;            // the root window it watches (of the window's screen)
bool watchTried = false;           // the watching connection was tried (it stays, or failed for good)
int xinputOpcode = -1;             // XInput2's major opcode on watchDisplay; -1 without raw events
Atom netCloseWindow = None;        // _NET_CLOSE_WINDOW, on watchDisplay
Atom wmProtocols = None;           // WM_PROTOCOLS and WM_DELETE_WINDOW, on SDL's connection
Atom wmDeleteWindow = None;
bool keyboardGrabbed = false;      // our window holds the keyboard grab (as far as we know)
bool pointerGrabbed = false;       // and the pointer grab
std::int64_t lastGrabTryMs = 0;    // when the grabs were last tried
std::int64_t lastFocusChangeMs = 0; // when SDL last saw the focus or the pointer cross our window
std::int32_t keysElsewhere = 0;    // raw key presses while the keyboard was not ours, since drained
bool rootCloseRequest = false;     // a _NET_CLOSE_WINDOW for our window came, since drained
bool pointerMoved = false;         // raw motion or a button press since the last pointer query
std::int32_t buttonsPressed = 0;   // buttons pressed (raw) since the last read
std::int64_t lastQueryMs = 0;      // when the pointer was last queried; 0: a query is due
X11Pointer pointer{0, 0, 0, false, false};  // the latest read
constexpr std::int64_t pointerQueryMs = 250;  // between pointer queries when no raw event asks for one

std::int64_t nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A button of the X protocol (1 left, 2 middle, 3 right, 8 and 9 the extras)
// as the mouse read's bit; 0 for the wheel's buttons 4 to 7.
std::int32_t buttonBit(int button)
{
    switch (button) {
    case 1: return 1;
    case 3: return 2;
    case 2: return 4;
    case 8: return 8;
    case 9: return 16;
    default: return 0;
    }
}

// Opens the watching connection on the screen of SDL's connection and
// selects what it watches on that screen's root window. Without XInput 2.2
// (raw events reach every client that selects them, whoever holds a grab)
// it watches the close requests alone, and the pointer is queried at
// every read.
void startWatching(Window root)
{
    watchTried = true;
    watchDisplay = XOpenDisplay(DisplayString(sdlConnection));
    if (watchDisplay == nullptr) {
        return;
    }
    watchedRoot = root;
    netCloseWindow = XInternAtom(watchDisplay, "_NET_CLOSE_WINDOW", False);
    // A client message that a pager sends to the root window for the window
    // manager goes to every client that selects substructure notification.
    XSelectInput(watchDisplay, watchedRoot, SubstructureNotifyMask);
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    if (XQueryExtension(watchDisplay, "XInputExtension", &xinputOpcode, &event, &error) &&
        XIQueryVersion(watchDisplay, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2))) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawMotion);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(watchDisplay, watchedRoot, &mask, 1);
    } else {
        xinputOpcode = -1;
    }
    XSync(watchDisplay, False);
}

// The grabs for our window, on SDL's connection: taken again when they are
// ours already (X keeps them), and taken back when SDL let them go (it
// ungrabs at each change of its idea of the focus) or another client took
// them. The pointer grab confines the pointer to nothing and keeps the
// window's hidden cursor everywhere.
void tryGrabs()
{
    lastGrabTryMs = nowMs();
    if (sdlConnection == nullptr || inputWindow == 0) {
        return;
    }
    const bool hadKeyboard = keyboardGrabbed;
    keyboardGrabbed =
        XGrabKeyboard(sdlConnection, inputWindow, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    if (keyboardGrabbed && !hadKeyboard) {
        // The focus too, so that keys still come to our window while SDL
        // has let the grab go; not while another client holds the keyboard,
        // whose window manager would see the focus move back and forth.
        XSetInputFocus(sdlConnection, inputWindow, RevertToParent, CurrentTime);
    }
    pointerGrabbed = XGrabPointer(sdlConnection, inputWindow, True,
                                  ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                                  GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
}

void takeRawEvent(XEvent& event)
{
    if (!XGetEventData(watchDisplay, &event.xcookie)) {
        return;
    }
    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
    switch (event.xcookie.evtype) {
    case XI_RawKeyPress:
        // While the keyboard is ours SDL reads the key itself.
        if (!keyboardGrabbed) {
            ++keysElsewhere;
        }
        break;
    case XI_RawButtonPress:
        buttonsPressed |= buttonBit(raw->detail);
        pointerMoved = true;
        break;
    case XI_RawMotion:
        pointerMoved = true;
        break;
    default:
        break;
    }
    XFreeEventData(watchDisplay, &event.xcookie);
}

}  // namespace

void startWindowInput(Display* sdlDisplay, Window window)
{
    sdlConnection = sdlDisplay;
    inputWindow = window;
    keyboardGrabbed = false;
    pointerGrabbed = false;
    pointerMoved = false;
    buttonsPressed = 0;
    lastQueryMs = 0;
    XWindowAttributes attributes;
    if (!watchTried && XGetWindowAttributes(sdlDisplay, window, &attributes) != 0) {
        startWatching(attributes.root);
    }
    tryGrabs();
}

void endWindowInput()
{
    if (inputWindow != 0) {
        replacedWindow = inputWindow;
    }
    inputWindow = 0;
    keyboardGrabbed = false;
    pointerGrabbed = false;
}

void pumpWindowInput()
{
    if (inputWindow == 0) {
        return;
    }
    // The events first: a key press counts by whether the keyboard was
    // ours before this pump's try for the grabs.
    while (watchDisplay != nullptr && XPending(watchDisplay) > 0) {
        XEvent event;
        XNextEvent(watchDisplay, &event);
        if (event.type == GenericEvent && event.xcookie.extension == xinputOpcode) {
            takeRawEvent(event);
        } else if (event.type == ClientMessage && event.xclient.message_type == netCloseWindow &&
                   (event.xclient.window == inputWindow || event.xclient.window == replacedWindow)) {
            rootCloseRequest = true;  // also one on its way as the window was replaced
        }
    }
    // While both grabs are ours only SDL lets them go (no other client can
    // take an active grab), at a change of the focus: the tries go on for a
    // second after one.
    const std::int64_t now = nowMs();
    const bool held = keyboardGrabbed && pointerGrabbed && now - lastFocusChangeMs > 1000;
    if (!held && now - lastGrabTryMs >= grabRetryMs) {
        tryGrabs();
    }
}

std::int32_t drainKeysElsewhere()
{
    const std::int32_t keys = keysElsewhere;
    keysElsewhere = 0;
    return keys;
}

bool drainRootCloseRequest()
{
    const bool request = rootCloseRequest;
    rootCloseRequest = false;
    return request;
}

bool keyboardIsOurs()
{
    return keyboardGrabbed;
}

X11Pointer readX11Pointer()
{
    if (inputWindow == 0) {
        return pointer;
    }
    const std::int64_t now = nowMs();
    // Without raw events every read asks; with them, a read asks when they
    // say the pointer moved, and at least every pointerQueryMs all the same
    // (a button held since before the start makes no raw event).
    const bool due = xinputOpcode < 0 || pointerMoved || lastQueryMs == 0 || now - lastQueryMs >= pointerQueryMs;
    if (due) {
        Display* display = watchDisplay != nullptr ? watchDisplay : sdlConnection;
        Window root = 0;
        Window child = 0;
        int rootX = 0;
        int rootY = 0;
        int x = 0;
        int y = 0;
        unsigned int mask = 0;
        pointerMoved = false;
        lastQueryMs = now;
        // Our window covers its screen: the pointer is over it unless it is
        // on another screen, where it stays, for us, where it left ours.
        pointer.over = XQueryPointer(display, inputWindow, &root, &child, &rootX, &rootY, &x, &y, &mask) != 0;
        if (pointer.over) {
            pointer.x = x;
            pointer.y = y;
        }
        pointer.buttons = ((mask & Button1Mask) != 0 ? 1 : 0) | ((mask & Button3Mask) != 0 ? 2 : 0) |
                          ((mask & Button2Mask) != 0 ? 4 : 0);
    } else {
        pointer.buttons = 0;
    }
    pointer.buttons |= buttonsPressed;
    buttonsPressed = 0;
    pointer.grabbed = pointerGrabbed;
    return pointer;
}

void noteGrabsLetGo()
{
    keyboardGrabbed = false;
    pointerGrabbed = false;
}

void noteGrabTaken(const XEvent& event, Window window)
{
    if (window == 0) {
        return;
    }
    if ((event.type == FocusIn || event.type == FocusOut) && event.xfocus.window == window) {
        lastFocusChangeMs = nowMs();  // SDL lets its grabs go at such a change, up to 200 ms later
    } else if ((event.type == EnterNotify || event.type == LeaveNotify) && event.xcrossing.window == window) {
        lastFocusChangeMs = nowMs();
    }
    if (event.type == EnterNotify && event.xcrossing.window == window) {
        // SDL lets both grabs go at once as the pointer enters its window,
        // whatever the mode: also at the entry that our own pointer grab
        // makes while another window (a shell's panel) lies above ours
        // under the pointer. Until the next try the keys go to the focus.
        keyboardGrabbed = false;
        pointerGrabbed = false;
    } else if (event.type == FocusOut && event.xfocus.window == window && event.xfocus.mode == NotifyGrab) {
        keyboardGrabbed = false;
    } else if (event.type == LeaveNotify && event.xcrossing.window == window && event.xcrossing.mode == NotifyGrab) {
        pointerGrabbed = false;
    }
}

bool isWindowEndEvent(const XEvent& event, Window window)
{
    switch (event.type) {
    case DestroyNotify:
        // Our own windows' ends come after their replacement and name others.
        return window != 0 && event.xdestroywindow.window == window;
    case ClientMessage:
        if (wmProtocols == None) {
            wmProtocols = XInternAtom(event.xclient.display, "WM_PROTOCOLS", False);
            wmDeleteWindow = XInternAtom(event.xclient.display, "WM_DELETE_WINDOW", False);
        }
        return event.xclient.message_type == wmProtocols && event.xclient.format == 32 &&
               static_cast<Atom>(event.xclient.data.l[0]) == wmDeleteWindow;
    default:
        return false;
    }
}
