// Pads through SDL's own virtual game controllers, with no window and no display: the keys that
// reach the keyboard buffer for each button of both players' pads, joining, the player lights,
// unplugging, plugging again and a third pad, the stick, held buttons and mappings from
// SDL_GAMECONTROLLERCONFIG_FILE.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "shell/platform/host/controls.h"
#include "shell/platform/host/gamepad.h"
#include "shell/platform/host/keyscript.h"
#include "shell/platform/host/platform.h"
#include "shell/platform/host/state.h"
#include "shell/platform/sdl/gamepad.h"
#include "shell/startup.h"
#include "support/test_data.h"

namespace {

// The player lights SDL was asked to show, by virtual pad.
std::map<int, int> playerLights;

void SDLCALL rememberLight(void* userdata, int playerIndex) {
    playerLights[static_cast<int>(reinterpret_cast<intptr_t>(userdata))] = playerIndex;
}

// A virtual pad SDL takes for a game controller (every button and axis), or, as a joystick of
// no known kind, one that needs a mapping.
struct VirtualPad {
    int number = 0;
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID id = -1;
};

VirtualPad attachPad(int number, bool known = true) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = known ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.button_mask = known ? (1u << SDL_CONTROLLER_BUTTON_MAX) - 1 : 0;
    desc.axis_mask = known ? (1u << SDL_CONTROLLER_AXIS_MAX) - 1 : 0;
    desc.name = known ? "grall test pad" : "grall unknown pad";
    desc.vendor_id = 0x1209;  // a pad of its own kind, which no mapping SDL has knows
    desc.product_id = known ? 0x6701 : 0x6702;
    desc.userdata = reinterpret_cast<void*>(static_cast<intptr_t>(number));
    desc.SetPlayerIndex = rememberLight;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    VirtualPad pad{number, SDL_JoystickOpen(index), -1};
    pad.id = SDL_JoystickInstanceID(pad.joystick);
    return pad;
}

void unplug(VirtualPad& pad) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == pad.id) {
            SDL_JoystickClose(pad.joystick);
            SDL_JoystickDetachVirtual(i);
            return;
        }
    }
    ADD_FAILURE() << "pad " << pad.number << " is not plugged in";
}

// What the pads module does with SDL's events; what is typed lands in the keyboard buffer.
void pump() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleSdlPadEvent(event);
}

// The keys in the buffer as a key script names them, and the buffer emptied.
std::string typedKeys() {
    std::string keys;
    for (TypedKey key : platform.keyBuffer) {
        if (!keys.empty()) keys += ' ';
        keys += keyScriptName(key);
    }
    platform.keyBuffer.clear();
    return keys;
}

std::string press(VirtualPad& pad, SDL_GameControllerButton button) {
    SDL_JoystickSetVirtualButton(pad.joystick, button, SDL_PRESSED);
    pump();
    SDL_JoystickSetVirtualButton(pad.joystick, button, SDL_RELEASED);
    pump();
    return typedKeys();
}

class Pads : public testing::Test {
  protected:
    void SetUp() override {
        resetAllState();
        startPlatform(PlatformConfig{});
        playerLights.clear();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    }
    void TearDown() override {
        closeSdlPads();
        for (VirtualPad& pad : pads) {
            if (pad.joystick) SDL_JoystickClose(pad.joystick);
        }
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        resetAllState();
    }
    // Plugs pads in before the game starts its controllers: they come as events at once.
    void plugAndOpen(int count) {
        for (int i = 1; i <= count; ++i) pads.push_back(attachPad(i));
        openSdlPads();
        pump();
    }
    std::vector<VirtualPad> pads;
};

// ---- every button of both players on every screen ----------------------------------------------

struct ButtonCase {
    PadScreen screen;
    int player;
    SDL_GameControllerButton button;
    const char* typed;  // as a key script names the keys; "" for nothing
};

class Buttons : public Pads, public testing::WithParamInterface<ButtonCase> {};

TEST_P(Buttons, TypeTheKeysOfTheirPlayer) {
    plugAndOpen(2);
    // Both join on the title, player 1 first; the title's keys they type are cleared.
    press(pads[0], SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    press(pads[1], SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    ASSERT_EQ(sdlPadPlayer(pads[0].id), 1);
    ASSERT_EQ(sdlPadPlayer(pads[1].id), 2);
    const ButtonCase& c = GetParam();
    platform.padWatch.screen = c.screen;
    EXPECT_EQ(press(pads[static_cast<size_t>(c.player - 1)], c.button), c.typed);
}

using S = PadScreen;
constexpr auto A = SDL_CONTROLLER_BUTTON_A;
constexpr auto B = SDL_CONTROLLER_BUTTON_B;
constexpr auto X = SDL_CONTROLLER_BUTTON_X;
constexpr auto Y = SDL_CONTROLLER_BUTTON_Y;
constexpr auto BACK = SDL_CONTROLLER_BUTTON_BACK;
constexpr auto START = SDL_CONTROLLER_BUTTON_START;
constexpr auto UP = SDL_CONTROLLER_BUTTON_DPAD_UP;
constexpr auto DOWN = SDL_CONTROLLER_BUTTON_DPAD_DOWN;
constexpr auto LEFT = SDL_CONTROLLER_BUTTON_DPAD_LEFT;
constexpr auto RIGHT = SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
constexpr auto SHOULDER = SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;

INSTANTIATE_TEST_SUITE_P(
    EveryScreen, Buttons,
    testing::Values(
        // The title: a game for one or two, or the options; Start for as many as have joined.
        ButtonCase{S::Title, 1, A, "1"}, ButtonCase{S::Title, 2, X, "2"},
        ButtonCase{S::Title, 1, Y, "o"}, ButtonCase{S::Title, 2, START, "2"},
        ButtonCase{S::Title, 1, BACK, ""}, ButtonCase{S::Title, 1, B, ""},
        ButtonCase{S::Title, 2, UP, ""},
        // The options: player 1 answers, each question with its choices in the order written.
        ButtonCase{S::OptionsPoints, 1, LEFT, "Left"},
        ButtonCase{S::OptionsPoints, 1, RIGHT, "Right"},
        ButtonCase{S::OptionsPoints, 1, A, "Enter"}, ButtonCase{S::OptionsPoints, 1, B, ""},
        ButtonCase{S::OptionsPoints, 2, A, ""}, ButtonCase{S::OptionsScore, 1, A, "b"},
        ButtonCase{S::OptionsScore, 1, B, "p"}, ButtonCase{S::OptionsScore, 1, X, ""},
        ButtonCase{S::OptionsItems, 1, A, "n"}, ButtonCase{S::OptionsItems, 1, B, "r"},
        ButtonCase{S::OptionsItems, 1, X, "s"}, ButtonCase{S::OptionsItems, 1, Y, "o"},
        ButtonCase{S::OptionsSpecials, 1, A, "o"}, ButtonCase{S::OptionsSpecials, 1, B, "f"},
        ButtonCase{S::OptionsLastKey, 1, X, "Enter"}, ButtonCase{S::OptionsLastKey, 1, BACK, ""},
        // One player: the cursor keys, Enter and Space, on pad 1 only.
        ButtonCase{S::OnePlayer, 1, UP, "Up"}, ButtonCase{S::OnePlayer, 1, DOWN, "Down"},
        ButtonCase{S::OnePlayer, 1, LEFT, "Left"}, ButtonCase{S::OnePlayer, 1, RIGHT, "Right"},
        ButtonCase{S::OnePlayer, 1, A, "Enter"}, ButtonCase{S::OnePlayer, 1, B, "Space"},
        ButtonCase{S::OnePlayer, 1, BACK, ""}, ButtonCase{S::OnePlayer, 1, Y, ""},
        ButtonCase{S::OnePlayer, 2, A, ""}, ButtonCase{S::OnePlayer, 2, UP, ""},
        // Two players: pad 1 W A S D, Q, E; pad 2 the cursor keys, Enter, Space; both Y and N.
        ButtonCase{S::TwoPlayer, 1, UP, "w"}, ButtonCase{S::TwoPlayer, 1, LEFT, "a"},
        ButtonCase{S::TwoPlayer, 1, DOWN, "s"}, ButtonCase{S::TwoPlayer, 1, RIGHT, "d"},
        ButtonCase{S::TwoPlayer, 1, A, "q"}, ButtonCase{S::TwoPlayer, 1, B, "e"},
        ButtonCase{S::TwoPlayer, 1, Y, "y"}, ButtonCase{S::TwoPlayer, 1, X, "n"},
        ButtonCase{S::TwoPlayer, 1, BACK, ""}, ButtonCase{S::TwoPlayer, 1, SHOULDER, ""},
        ButtonCase{S::TwoPlayer, 2, UP, "Up"}, ButtonCase{S::TwoPlayer, 2, LEFT, "Left"},
        ButtonCase{S::TwoPlayer, 2, DOWN, "Down"}, ButtonCase{S::TwoPlayer, 2, RIGHT, "Right"},
        ButtonCase{S::TwoPlayer, 2, A, "Enter"}, ButtonCase{S::TwoPlayer, 2, B, "Space"},
        ButtonCase{S::TwoPlayer, 2, Y, "y"}, ButtonCase{S::TwoPlayer, 2, X, "n"},
        ButtonCase{S::TwoPlayer, 2, BACK, ""}, ButtonCase{S::TwoPlayer, 2, START, ""}));

// ---- Back: Esc only held for a second or with Start -------------------------------------------

void setButton(VirtualPad& pad, SDL_GameControllerButton button, bool down) {
    SDL_JoystickSetVirtualButton(pad.joystick, button, down ? SDL_PRESSED : SDL_RELEASED);
    pump();
}

TEST_F(Pads, BackTypesEscOnlyHeldASecondOrWithStart) {
    plugAndOpen(1);
    press(pads[0], SDL_CONTROLLER_BUTTON_LEFTSHOULDER);  // joins as player 1
    platform.padWatch.screen = PadScreen::TwoPlayer;
    const auto now = TypematicTime::clock::now();
    // A short press: nothing, and nothing due after it.
    setButton(pads[0], BACK, true);
    typeSdlPadRepeats(now + std::chrono::milliseconds(300));
    setButton(pads[0], BACK, false);
    typeSdlPadRepeats(now + std::chrono::seconds(5));
    EXPECT_EQ(typedKeys(), "");
    // Held: Esc once the second is over, once.
    setButton(pads[0], BACK, true);
    const auto due = nextSdlPadRepeat();
    ASSERT_TRUE(due.has_value());
    EXPECT_GE(*due, now + std::chrono::milliseconds(BACK_HELD_MS - 1));
    typeSdlPadRepeats(*due - std::chrono::milliseconds(10));
    EXPECT_EQ(typedKeys(), "");
    typeSdlPadRepeats(*due);
    typeSdlPadRepeats(*due + std::chrono::seconds(3));
    EXPECT_EQ(typedKeys(), "Esc");
    setButton(pads[0], BACK, false);
    // With Start: Esc at once, and Start does not pause as well; Start first, then Back, too.
    setButton(pads[0], BACK, true);
    SDL_JoystickSetVirtualButton(pads[0].joystick, START, SDL_PRESSED);
    SDL_Event event;
    std::vector<SdlPadAction> actions;
    while (SDL_PollEvent(&event)) actions.push_back(handleSdlPadEvent(event));
    EXPECT_EQ(typedKeys(), "Esc");
    EXPECT_EQ(std::count(actions.begin(), actions.end(), SdlPadAction::Pause), 0);
    setButton(pads[0], BACK, false);
    setButton(pads[0], START, false);
    platform.padWatch.screen = PadScreen::Title;
    setButton(pads[0], START, true);
    EXPECT_EQ(typedKeys(), "1");
    setButton(pads[0], BACK, true);
    EXPECT_EQ(typedKeys(), "Esc");
}

// The key map's [pad] section: a button of the game's table on another button.
TEST_F(Pads, TheKeyMapMovesButtons) {
    const ControlsRead read =
        parseControls("[pad]\nA = B\nB = A\nBack = RightShoulder\n", "controls.ini");
    ASSERT_TRUE(read.faults.empty());
    setControls(read.controls);
    plugAndOpen(1);
    press(pads[0], SDL_CONTROLLER_BUTTON_LEFTSHOULDER);  // joins as player 1
    platform.padWatch.screen = PadScreen::TwoPlayer;
    EXPECT_EQ(press(pads[0], B), "q");
    EXPECT_EQ(press(pads[0], A), "e");
    setButton(pads[0], SHOULDER, true);
    setButton(pads[0], START, true);
    EXPECT_EQ(typedKeys(), "Esc");
    setControls({});
}

// ---- joining, unplugging and plugging in ---------------------------------------------------

TEST_F(Pads, TheFirstButtonJoinsAsTheFirstFreePlayerAndLightsItsNumber) {
    plugAndOpen(2);
    EXPECT_EQ(sdlPadPlayer(pads[0].id), 0);
    EXPECT_EQ(sdlPadPlayer(pads[1].id), 0);
    // The second pad SDL found presses first: it plays as player 1, whatever its number.
    EXPECT_EQ(press(pads[1], A), "1");
    EXPECT_EQ(press(pads[0], X), "2");
    EXPECT_EQ(sdlPadPlayer(pads[1].id), 1);
    EXPECT_EQ(sdlPadPlayer(pads[0].id), 2);
    EXPECT_EQ(playerLights[2], 0);
    EXPECT_EQ(playerLights[1], 1);
}

TEST_F(Pads, UnpluggingAndPluggingInNeverMixesUpThePlayers) {
    plugAndOpen(2);
    press(pads[0], A);
    press(pads[1], A);
    platform.padWatch.screen = PadScreen::TwoPlayer;
    // Player 1's pad goes: player 2 keeps its keys.
    unplug(pads[0]);
    pump();
    EXPECT_EQ(sdlPadPlayer(pads[0].id), -1);
    EXPECT_EQ(press(pads[1], UP), "Up");
    // A pad plugged in now joins as player 1, the free place.
    pads.push_back(attachPad(3));
    pump();
    EXPECT_EQ(press(pads[2], UP), "w");
    EXPECT_EQ(sdlPadPlayer(pads[2].id), 1);
    EXPECT_EQ(playerLights[3], 0);
    // The first pad plugged in again is a new pad to SDL; with both places taken, it types
    // nothing, like any third pad.
    pads.push_back(attachPad(1));
    pump();
    EXPECT_EQ(press(pads[3], UP), "");
    EXPECT_EQ(press(pads[3], A), "");
    EXPECT_EQ(sdlPadPlayer(pads[3].id), 0);
    EXPECT_EQ(press(pads[1], A), "Enter");
    EXPECT_EQ(press(pads[2], A), "q");
    // Player 2's pad goes: the waiting pad takes its place with its next button.
    unplug(pads[1]);
    pump();
    EXPECT_EQ(press(pads[3], UP), "Up");
    EXPECT_EQ(sdlPadPlayer(pads[3].id), 2);
    EXPECT_EQ(playerLights[1], 1);
}

// ---- the stick and held buttons ----------------------------------------------------------

TEST_F(Pads, TheStickWalksPastItsDeadZone) {
    plugAndOpen(1);
    press(pads[0], A);
    platform.padWatch.screen = PadScreen::OnePlayer;
    auto lean = [&](int x, int y) {
        SDL_JoystickSetVirtualAxis(pads[0].joystick, SDL_CONTROLLER_AXIS_LEFTX,
                                   static_cast<Sint16>(x));
        SDL_JoystickSetVirtualAxis(pads[0].joystick, SDL_CONTROLLER_AXIS_LEFTY,
                                   static_cast<Sint16>(y));
        pump();
        return typedKeys();
    };
    EXPECT_EQ(lean(8000, 0), "");
    EXPECT_EQ(lean(30000, 0), "Right");
    EXPECT_EQ(lean(32767, 4000), "");  // held: no key again
    EXPECT_EQ(lean(3000, -30000), "Up");
    EXPECT_EQ(lean(0, 0), "");
    EXPECT_EQ(lean(0, 30000), "Down");
}

TEST_F(Pads, AHeldButtonRepeatsAsAHeldKeyDoes) {
    plugAndOpen(1);
    press(pads[0], A);
    platform.padWatch.screen = PadScreen::OnePlayer;
    const TypematicTime pressed = TypematicTime::clock::now();
    SDL_JoystickSetVirtualButton(pads[0].joystick, LEFT, SDL_PRESSED);
    pump();
    EXPECT_EQ(typedKeys(), "Left");
    ASSERT_TRUE(nextSdlPadRepeat().has_value());
    // The first repeat half a second after the press, then 10.9 a second.
    EXPECT_GE(*nextSdlPadRepeat() - pressed, TYPEMATIC_DELAY);
    typeSdlPadRepeats(*nextSdlPadRepeat() + TYPEMATIC_INTERVAL);
    EXPECT_EQ(typedKeys(), "Left Left");
    SDL_JoystickSetVirtualButton(pads[0].joystick, LEFT, SDL_RELEASED);
    pump();
    EXPECT_FALSE(nextSdlPadRepeat().has_value());
}

// ---- mappings ---------------------------------------------------------------------------------

TEST_F(Pads, AMappingFileNamedBySdlGamecontrollerconfigFileMakesAnUnknownPadPlay) {
    TestDataFolder data;
    char guid[33];
    {
        VirtualPad pad = attachPad(1, false);
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(pad.joystick), guid, sizeof guid);
        SDL_JoystickClose(pad.joystick);
    }
    // Its button 3 is the pad's A.
    data.write("gamecontrollerdb.txt",
               std::string(guid) + ",grall unknown pad,a:b3,b:b1,platform:Linux,\n");
    // SDL reads the file as its joysticks start, which the game's pads do: here that is again.
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    setenv("SDL_GAMECONTROLLERCONFIG_FILE", data.file("gamecontrollerdb.txt").c_str(), 1);
    openSdlPads();
    unsetenv("SDL_GAMECONTROLLERCONFIG_FILE");
    pads.push_back(attachPad(1, false));
    pump();
    SDL_JoystickSetVirtualButton(pads[0].joystick, 3, SDL_PRESSED);
    pump();
    EXPECT_EQ(typedKeys(), "1");
    EXPECT_EQ(sdlPadPlayer(pads[0].id), 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);  // as the fixture left it
}

TEST_F(Pads, AMappingFileMakesAnUnknownPadPluggedInBeforePlay) {
    TestDataFolder data;
    pads.push_back(attachPad(1, false));
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(pads[0].joystick), guid, sizeof guid);
    data.write("gamecontrollerdb.txt",
               std::string(guid) + ",grall unknown pad,a:b3,b:b1,platform:Linux,\n");
    setenv("SDL_GAMECONTROLLERCONFIG_FILE", data.file("gamecontrollerdb.txt").c_str(), 1);
    testing::internal::CaptureStderr();
    openSdlPads();
    pump();
    unsetenv("SDL_GAMECONTROLLERCONFIG_FILE");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    SDL_JoystickSetVirtualButton(pads[0].joystick, 3, SDL_PRESSED);
    pump();
    EXPECT_EQ(typedKeys(), "1");
}

// A mappings file is read as every input file is: SDL never opens it itself, which once waited
// for ever on a FIFO and read a file of any length.
struct BadMappings {
    const char* name;
    void (*make)(const std::filesystem::path& at);
    const char* says;
};

const BadMappings BAD_MAPPINGS[] = {
    {"Fifo", [](const std::filesystem::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); },
     "it is a FIFO, not a regular file"},
    {"Folder", [](const std::filesystem::path& at) { std::filesystem::create_directory(at); },
     "it is a folder, not a file"},
    {"LongerThanAMebibyte",
     [](const std::filesystem::path& at) {
         std::ofstream{at};
         std::filesystem::resize_file(at, (1 << 20) + 1);
     },
     "it is 1048577 bytes long, longer than the 1048576 bytes allowed"},
};

class BadMappingsFile : public Pads, public testing::WithParamInterface<BadMappings> {};

TEST_P(BadMappingsFile, IsRefusedInOneLineAndThePadsPlayOn) {
    TestDataFolder data;
    const std::filesystem::path file = data.file("gamecontrollerdb.txt");
    GetParam().make(file);
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    setenv("SDL_GAMECONTROLLERCONFIG_FILE", file.c_str(), 1);
    // Should anything wait on the FIFO, a writer comes and goes, so that the test fails rather
    // than hangs.
    std::atomic<bool> opened = false;
    std::thread writer([&] {
        while (!opened) {
            const int fd = open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    testing::internal::CaptureStderr();
    openSdlPads();
    const std::string said = testing::internal::GetCapturedStderr();
    opened = true;
    writer.join();
    unsetenv("SDL_GAMECONTROLLERCONFIG_FILE");
    EXPECT_EQ(said, "grall: cannot read the pad mappings " + file.string() +
                        " (SDL_GAMECONTROLLERCONFIG_FILE): " + GetParam().says +
                        "; the pads go on without them\n");
    pads.push_back(attachPad(1));
    pump();
    EXPECT_EQ(press(pads[0], SDL_CONTROLLER_BUTTON_A), "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);  // as the fixture left it
}

INSTANTIATE_TEST_SUITE_P(Mappings, BadMappingsFile, testing::ValuesIn(BAD_MAPPINGS),
                         [](const testing::TestParamInfo<BadMappings>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Pads, APadWithoutAMappingIsNamedOnStandardError) {
    pads.push_back(attachPad(1, false));
    testing::internal::CaptureStderr();
    openSdlPads();
    pump();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("'grall unknown pad' has no game controller mapping"), std::string::npos)
        << said;
    EXPECT_NE(said.find("SDL_GAMECONTROLLERCONFIG_FILE"), std::string::npos) << said;
}

}  // namespace
