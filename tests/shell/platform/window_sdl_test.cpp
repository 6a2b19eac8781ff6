// The window's remembered size, in the window backend without a display (SDL's dummy video
// driver, whose one display is 1024x768): a window.ini of any size opens a window on the display.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shell/platform/host/backend.h"
#include "shell/platform/host/platform.h"
#include "shell/platform/sdl/window.h"
#include "shell/startup.h"
#include "support/test_data.h"

namespace {

struct RememberedSize {
    const char* name;
    const char* text;
    int width;
    int height;
};

class RememberedWindow : public testing::TestWithParam<RememberedSize> {
  protected:
    void SetUp() override {
        resetAllState();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    void TearDown() override {
        resetAllState();
        unsetenv("SDL_VIDEODRIVER");
    }
    TestDataFolder data;
};

TEST_P(RememberedWindow, OpensWithinTheDisplay) {
    data.write("window.ini", GetParam().text);
    PlatformConfig config;
    config.dataFolder = data.path();
    config.video = findBackend("sdl");
    config.clock = ClockKind::Virtual;
    // Beyond 16384 SDL makes no window at all: the game could not start again.
    ASSERT_NO_THROW(startPlatform(config));
    int width = 0, height = 0;
    SDL_GetWindowSize(sdlWindowHandle(), &width, &height);
    EXPECT_EQ(width, GetParam().width);
    EXPECT_EQ(height, GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RememberedWindow,
    testing::Values(
        RememberedSize{"AsItWas", "x=10\ny=20\nwidth=800\nheight=500\n", 800, 500},
        RememberedSize{"WiderThanSdlMakes", "x=0\ny=0\nwidth=99999999\nheight=500\n", 1024, 500},
        RememberedSize{"LargerThanTheDisplay", "x=0\ny=0\nwidth=16384\nheight=16384\n", 1024, 768},
        RememberedSize{"AtTheEndsOfTheNumbers",
                       "x=2147483647\ny=-2147483648\nwidth=2147483647\nheight=2147483647\n", 1024,
                       768}),
    [](const testing::TestParamInfo<RememberedSize>& info) {
        return std::string(info.param.name);
    });

}  // namespace
