// Two pads alone play a whole two-player game in the window backend, without a display (SDL's
// dummy video driver) and under the virtual clock: through the intro, the title, character select,
// a match to its end and the result's "no". The record of that run, replayed headless, gives the
// same trace and the same screens at every tick.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/platform/host/state.h"
#include "support/test_data.h"

namespace {

struct PadStep {
    int64_t tick;
    int pad;  // 1 or 2: the order in which the pads were plugged in
    SDL_GameControllerButton button;
    int64_t lastTick = -1;  // held until this tick; -1: for its own tick alone
};

// Each button is held for one tick. Pad 1 joins first and is player 1; pad 2 joins with its X,
// which on the title asks for two players.
std::vector<PadStep> padScript() {
    std::vector<PadStep> steps = {
        {2, 1, SDL_CONTROLLER_BUTTON_A},            // the intro's faces
        {4, 1, SDL_CONTROLLER_BUTTON_A},            // the intro's walker
        {6, 2, SDL_CONTROLLER_BUTTON_X},            // "2": two players
        {70, 1, SDL_CONTROLLER_BUTTON_A},           // "q": player 1 takes his character
        {72, 2, SDL_CONTROLLER_BUTTON_A},           // Enter: player 2 takes his
        {75, 2, SDL_CONTROLLER_BUTTON_B},           // any key starts the match
        {80, 2, SDL_CONTROLLER_BUTTON_DPAD_UP},     // player 2 walks up
        {110, 2, SDL_CONTROLLER_BUTTON_DPAD_LEFT},  // and left, to player 1 in his corner
        // Player 1 steps out of his corner and back before player 2 comes, tries to drop while
        // he is it and tries his special with specials off; then both stand, and the tags to and
        // fro give player 1 his fifth point at tick 313.
        {120, 1, SDL_CONTROLLER_BUTTON_DPAD_DOWN},
        {123, 1, SDL_CONTROLLER_BUTTON_DPAD_UP},
        {126, 1, SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
        {129, 1, SDL_CONTROLLER_BUTTON_DPAD_LEFT},
        {132, 1, SDL_CONTROLLER_BUTTON_A},
        {135, 1, SDL_CONTROLLER_BUTTON_B},
        // Back pressed for a moment: a slip of the thumb, which types nothing.
        {138, 1, SDL_CONTROLLER_BUTTON_BACK},
    };
    // "n" (X) ends the series at the result; the match ignores it.
    for (int64_t tick = 300; tick < 1500; tick += 20) {
        steps.push_back({tick, 2, SDL_CONTROLLER_BUTTON_X});
    }
    return steps;
}

struct ScriptedPad {
    int number = 0;
    SDL_Joystick* joystick = nullptr;
    std::vector<PadStep> steps;
};

// SDL asks a virtual pad for its state whenever it looks at its pads, which the window backend
// does at every millisecond of the clock: the pad then holds the buttons the script holds at the
// game's current tick.
void SDLCALL followScript(void* userdata) {
    auto* pad = static_cast<ScriptedPad*>(userdata);
    if (!pad->joystick) return;
    for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button) {
        bool held = false;
        for (const PadStep& step : pad->steps) {
            const int64_t last = step.lastTick < 0 ? step.tick : step.lastTick;
            held = held || (step.button == button && step.tick <= platform.currentTick &&
                            platform.currentTick <= last);
        }
        SDL_JoystickSetVirtualButton(pad->joystick, button, held ? SDL_PRESSED : SDL_RELEASED);
    }
}

void plugIn(ScriptedPad& pad) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.name = "grall scripted pad";
    desc.userdata = &pad;
    desc.Update = followScript;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    pad.joystick = SDL_JoystickOpen(index);
}

int countLines(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The sheets alone, whatever else the built data folder holds.
void copySheets(TestDataFolder& data) {
    for (const auto& entry : std::filesystem::directory_iterator(GRALL_DATA_DIR)) {
        const std::string name = entry.path().filename().string();
        if (!entry.path().extension().string().ends_with("PR") &&
            !entry.path().extension().string().ends_with("pr")) {
            continue;
        }
        std::filesystem::copy_file(entry.path(), data.file(name),
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

// The window backend played by two scripted pads, recorded, traced and digested.
int playWithPads(TestDataFolder& data, const std::vector<PadStep>& script, int64_t maxTicks) {
    EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    ScriptedPad pads[2];
    for (int i = 0; i < 2; ++i) {
        pads[i].number = i + 1;
        for (const PadStep& step : script) {
            if (step.pad == i + 1) pads[i].steps.push_back(step);
        }
        plugIn(pads[i]);
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const int played = runGrallInProcess(
        data, {"--video", "sdl", "--clock", "virtual", "--seed", "3", "--max-ticks",
               std::to_string(maxTicks), "--record", data.file("pads.keys").string(), "--trace",
               data.file("pads.trace").string(), "--digests", data.file("pads.digests").string()});
    unsetenv("SDL_VIDEODRIVER");
    for (ScriptedPad& pad : pads) {
        SDL_JoystickClose(pad.joystick);
        pad.joystick = nullptr;
    }
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    return played;
}

TEST(PadMatch, TwoPadsPlayAWholeTwoPlayerGameThatItsRecordReplays) {
    TestDataFolder data;
    copySheets(data);
    data.write("Defaults.set", "5,0,1,0,0\r\n");  // 5 points, no items, specials off
    const int played = playWithPads(data, padScript(), 3000);
    // The series ended on the result's "no".
    ASSERT_EQ(played, 0) << data.read("pads.keys");
    const std::string keys = data.read("pads.keys");
    const std::string trace = data.read("pads.trace");
    EXPECT_EQ(countLines(trace, "\"event\":\"match_start\""), 1);
    EXPECT_EQ(countLines(trace, "\"event\":\"match_end\""), 1);
    // Both players' keys are in the record, as the keyboard would have typed them.
    EXPECT_EQ(keys.substr(0, keys.find("\n300 ")),
              "seed 3\n2 1\n4 1\n6 2\n70 q\n72 Enter\n75 Space\n80 Up\n110 Left\n120 s\n123 w\n"
              "126 d\n129 a\n132 q\n135 e");
    for (const char* key : {" 1\n", " 2\n", " q\n", " Enter\n", " Space\n", " Up\n", " Left\n",
                            " w\n", " a\n", " s\n", " d\n", " e\n", "\n320 n\n"}) {
        EXPECT_NE(keys.find(key), std::string::npos) << key << " is not in\n" << keys;
    }

    const int replayed =
        runGrallInProcess(data, {"--keys", data.file("pads.keys").string(), "--max-ticks", "3000",
                                 "--trace", data.file("replay.trace").string(), "--digests",
                                 data.file("replay.digests").string()});
    EXPECT_EQ(replayed, 0);
    EXPECT_EQ(data.read("replay.trace"), trace);
    EXPECT_EQ(data.read("replay.digests"), data.read("pads.digests"));
    EXPECT_EQ(keys.find("Esc"), std::string::npos) << "Back's moment typed Esc:\n" << keys;
}

// Back held in a match ends it as Esc does, once a second of real time has gone by: under the
// virtual clock that is a great many ticks, through which the players stand apart.
TEST(PadMatch, BackHeldForASecondEndsTheMatch) {
    TestDataFolder data;
    copySheets(data);
    data.write("Defaults.set", "5,0,1,0,0\r\n");
    constexpr int64_t MAX_TICKS = 100000000;
    std::vector<PadStep> script = padScript();
    script.resize(7);  // up to the start of the match and player 2 walking up, far from player 1
    script.push_back({100, 1, SDL_CONTROLLER_BUTTON_BACK, MAX_TICKS});
    EXPECT_EQ(playWithPads(data, script, MAX_TICKS), 0);
    const std::string keys = data.read("pads.keys");
    EXPECT_NE(keys.find(" Esc\n"), std::string::npos) << keys;
    const std::string trace = data.read("pads.trace");
    EXPECT_EQ(countLines(trace, "\"event\":\"match_start\""), 1);
}

}  // namespace
