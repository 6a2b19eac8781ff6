// The window's pause, in the window backend without a display (SDL's dummy video driver) and on
// the paced clock: the whole PC stands still, the clock and the retrace with it, and the key that
// ends the pause is no key of the game's. (The paced real time standing still is clock_test's.)
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "shell/platform/host/backend.h"
#include "shell/platform/host/pacing.h"
#include "shell/platform/host/platform.h"
#include "shell/platform/host/state.h"
#include "shell/platform/machine/clock.h"
#include "shell/platform/machine/keyboard.h"
#include "shell/startup.h"
#include "support/test_data.h"

namespace {

using std::chrono::milliseconds;

class Pause : public testing::Test {
  protected:
    void SetUp() override {
        resetAllState();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        PlatformConfig config;
        config.dataFolder = data.path();
        config.video = findBackend("sdl");
        config.clock = ClockKind::Real;
        startPlatform(config);
    }
    void TearDown() override {
        resetAllState();
        unsetenv("SDL_VIDEODRIVER");
    }
    TestDataFolder data;
};

void pushKey(SDL_Keycode code, const char* text) {
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.state = SDL_PRESSED;
    down.key.keysym.sym = code;
    down.key.keysym.scancode = SDL_GetScancodeFromKey(code);
    SDL_PushEvent(&down);
    if (text) {
        SDL_Event typed{};
        typed.type = SDL_TEXTINPUT;
        SDL_strlcpy(typed.text.text, text, sizeof typed.text.text);
        SDL_PushEvent(&typed);
    }
}

TEST_F(Pause, ThePauseKeyStopsTheGameUntilAnyKeyAndThatKeyIsNotTyped) {
    pushKey(SDLK_PAUSE, nullptr);
    const ClockTime before = pacedRealTime();
    // Another key, with its text, ends the pause a tenth of a second later.
    std::thread resume([] {
        std::this_thread::sleep_for(milliseconds(100));
        pushKey(SDLK_x, "x");
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pollKey(), "");  // the pause comes with the window's events at this poll
    const auto took = std::chrono::steady_clock::now() - start;
    resume.join();
    const ClockTime after = pacedRealTime();
    ASSERT_GE(took, milliseconds(100));
    // The real time that paces the clock moved on only by what the poll itself took outside the
    // pause, far less than the tenth of a second the pause lasted.
    EXPECT_LT(after - before, 50 * MILLISECOND);
    EXPECT_EQ(pollKey(), "");
    EXPECT_EQ(keysWaiting(), 0);
}

}  // namespace
