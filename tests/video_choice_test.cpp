// The choices made before SDL's video starts: the driver, the session bus
// address, the window's edge.
#include <gtest/gtest.h>

#include <string>

#include "platform/rules/video_choice.h"

namespace {

TEST(VideoDriver, FromTheEnvironment)
{
    struct Case {
        bool guest;
        const char* chosen;
        const char* display;
        const char* wayland;
        std::string driver;
        bool x11Fallback;
    };
    const Case cases[] = {
        {false, nullptr, ":0", nullptr, "x11", false},
        {false, nullptr, nullptr, "wayland-0", "wayland", false},
        {false, nullptr, ":0", "wayland-0", "wayland", true},  // Wayland first; X11 if it cannot start
        {false, "", ":0", "", "x11", false},                   // empty counts as unset
        {false, "x11", ":0", "wayland-0", "x11", false},       // an explicit driver wins
        {false, "wayland", ":0", nullptr, "wayland", false},
        {true, nullptr, ":0", "wayland-0", "x11", false},      // a guest draws into an X window
        {true, "wayland", ":0", "wayland-0", "x11", false},
    };
    for (const Case& c : cases) {
        const DriverChoice choice = chooseVideoDriver(c.guest, c.chosen, c.display, c.wayland);
        EXPECT_EQ(choice.driver, c.driver) << (c.chosen ? c.chosen : "-") << " " << (c.wayland ? c.wayland : "-");
        EXPECT_EQ(choice.x11Fallback, c.x11Fallback) << choice.driver;
        EXPECT_EQ(choice.error, "");
    }
}

TEST(VideoDriver, NoneThatShowsAWindow)
{
    EXPECT_EQ(chooseVideoDriver(false, nullptr, nullptr, nullptr).error,
              "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    EXPECT_EQ(chooseVideoDriver(false, nullptr, "", "").driver, "");
    for (const char* driver : {"dummy", "offscreen"}) {
        const DriverChoice choice = chooseVideoDriver(false, driver, ":0", nullptr);
        EXPECT_EQ(choice.driver, "");
        EXPECT_EQ(choice.error, "the video driver " + std::string(driver) + " (SDL_VIDEODRIVER) shows nothing");
    }
}

TEST(SessionBus, AnAddressThatCannotConnectOnlyWhenThereIsNone)
{
    EXPECT_STREQ(sessionBusAddressToSet(nullptr), "disabled:");
    EXPECT_STREQ(sessionBusAddressToSet(""), "disabled:");
    EXPECT_EQ(sessionBusAddressToSet("unix:path=/run/user/1000/bus"), nullptr);
}

TEST(OwnWindow, TheDesktopWithinWhatSdlMakes)
{
    EXPECT_EQ(ownWindowEdge(1920, 1920), 1920);
    EXPECT_EQ(ownWindowEdge(1366, 1365), 1366);   // the grid trimmed, the window not
    EXPECT_EQ(ownWindowEdge(3200, 3200), 3200);   // two monitors side by side
    EXPECT_EQ(ownWindowEdge(20480, 16380), 16384);
    EXPECT_EQ(ownWindowEdge(0, 800), 800);        // no desktop size known: the frame
}

}  // namespace
