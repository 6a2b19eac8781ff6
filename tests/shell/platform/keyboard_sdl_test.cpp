// The window's keyboard as the game's keys: key events whose place (scancode) and layout's meaning
// (keycode and text) differ, as on an AZERTY or Dvorak keyboard. The players' keys go by place
// where they are in force, letters stay letters elsewhere, --keys-by-letter keeps the letters,
// and a key map moves keys either way.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/platform/host/controls.h"
#include "shell/platform/host/keyscript.h"
#include "shell/platform/host/platform.h"
#include "shell/platform/host/state.h"
#include "shell/platform/machine/keyboard.h"
#include "shell/platform/sdl/keyboard.h"
#include "shell/startup.h"

namespace {

// A key pressed and let go: its place, the layout's keycode there, the text it gives (nullptr:
// none), and its modifiers.
struct Press {
    SDL_Scancode place;
    SDL_Keycode code;
    const char* text;
    Uint16 mod = KMOD_NONE;
};

// The keys the presses typed, as a key script names them, and the buffer emptied.
std::string typed(const std::vector<Press>& presses) {
    for (const Press& p : presses) {
        SDL_KeyboardEvent key{};
        key.type = SDL_KEYDOWN;
        key.state = SDL_PRESSED;
        key.keysym.scancode = p.place;
        key.keysym.sym = p.code;
        key.keysym.mod = p.mod;
        sdlKeyDown(key);
        if (p.text) sdlTextInput(p.text);
        key.type = SDL_KEYUP;
        key.state = SDL_RELEASED;
        sdlKeyUp(key);
    }
    std::string keys;
    for (TypedKey key : platform.keyBuffer) {
        if (!keys.empty()) keys += ' ';
        keys += keyScriptName(key);
    }
    platform.keyBuffer.clear();
    return keys;
}

// An AZERTY keyboard: its A where a US keyboard has Q, Z at W, Q at A, W at Z, M at the
// semicolon; its digits shifted, é unshifted at 2.
const Press AZERTY_A_AT_Q{SDL_SCANCODE_Q, SDLK_a, "a"};
const Press AZERTY_Z_AT_W{SDL_SCANCODE_W, SDLK_z, "z"};
const Press AZERTY_Q_AT_A{SDL_SCANCODE_A, SDLK_q, "q"};
const Press AZERTY_W_AT_Z{SDL_SCANCODE_Z, SDLK_w, "w"};
const Press AZERTY_E_ACUTE_AT_2{SDL_SCANCODE_2, 0xE9, "\xC3\xA9"};
const Press AZERTY_2_SHIFTED{SDL_SCANCODE_2, 0xE9, "2", KMOD_LSHIFT};
const Press AZERTY_SHIFT_Z_AT_W{SDL_SCANCODE_W, SDLK_z, "Z", KMOD_LSHIFT};
const Press UP_ARROW{SDL_SCANCODE_UP, SDLK_UP, nullptr};
const Press DVORAK_COMMA_AT_W{SDL_SCANCODE_W, SDLK_COMMA, ","};
const Press CTRL_Z_AT_W{SDL_SCANCODE_W, SDLK_z, nullptr, KMOD_LCTRL};

constexpr PlayerKeyPair MATCH_PAIRS[] = {{TypedKey{'W', 0}, TypedKey{0, 'H'}}};

enum class Screen { Title, TwoPlayers, OnePlayerMatch };

struct Case {
    const char* what;
    Screen screen;
    bool byLetter;
    const char* controls;  // a controls.ini, "" for none
    std::vector<Press> presses;
    const char* expected;
};

class SdlKeys : public testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        resetAllState();
        startPlatform(PlatformConfig{});
        resetSdlKeyboard();
    }
    void TearDown() override {
        setControls({});
        setKeysByLetter(false);
        resetAllState();
    }
};

TEST_P(SdlKeys, TypeTheGameKeys) {
    const Case& c = GetParam();
    if (c.screen == Screen::TwoPlayers) setPlayerKeys(MATCH_PAIRS);
    if (c.screen == Screen::OnePlayerMatch) setSoloKeys(true);
    setKeysByLetter(c.byLetter);
    const ControlsRead read = parseControls(c.controls, "controls.ini");
    ASSERT_TRUE(read.faults.empty()) << read.faults.front();
    setControls(read.controls);
    EXPECT_EQ(typed(c.presses), c.expected) << c.what;
    setPlayerKeys({});
    setSoloKeys(false);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SdlKeys,
    testing::Values(
        Case{"the players' keys go by place",
             Screen::TwoPlayers,
             false,
             "",
             {AZERTY_Z_AT_W, AZERTY_Q_AT_A, AZERTY_A_AT_Q, AZERTY_W_AT_Z},
             "w a q z"},
        Case{"digits by place too, unshifted",
             Screen::TwoPlayers,
             false,
             "",
             {AZERTY_E_ACUTE_AT_2},
             "2"},
        Case{"Shift gives the capital", Screen::TwoPlayers, false, "", {AZERTY_SHIFT_Z_AT_W}, "W"},
        Case{"Dvorak's comma at W is W", Screen::TwoPlayers, false, "", {DVORAK_COMMA_AT_W}, "w"},
        Case{"the one-player match's keys go by place",
             Screen::OnePlayerMatch,
             false,
             "",
             {AZERTY_W_AT_Z, UP_ARROW},
             "z Up"},
        Case{"Ctrl leaves the layout's key, which types nothing",
             Screen::TwoPlayers,
             false,
             "",
             {CTRL_Z_AT_W},
             ""},
        Case{"the title takes letters as typed",
             Screen::Title,
             false,
             "",
             {AZERTY_Z_AT_W, AZERTY_A_AT_Q},
             "z a"},
        Case{"the title takes a shifted 2 as typed, not the e acute",
             Screen::Title,
             false,
             "",
             {AZERTY_E_ACUTE_AT_2, AZERTY_2_SHIFTED},
             "2"},
        Case{"--keys-by-letter keeps the layout's letters",
             Screen::TwoPlayers,
             true,
             "",
             {AZERTY_Z_AT_W, AZERTY_Q_AT_A},
             "z q"},
        Case{"a key map moves player 1's up to I",
             Screen::TwoPlayers,
             false,
             "[player 1]\nup = I\n",
             {{SDL_SCANCODE_I, SDLK_i, "i"}, AZERTY_Z_AT_W},
             "w w"},
        Case{"a key map moves player 2's up to a letter's place",
             Screen::TwoPlayers,
             false,
             "[player 2]\nup = K\n",
             {{SDL_SCANCODE_K, SDLK_k, "k"}},
             "Up"},
        Case{"a key map gives player 1's up to the Up arrow",
             Screen::TwoPlayers,
             false,
             "[player 1]\nup = Up\n[player 2]\nup = W\n",
             {UP_ARROW, AZERTY_Z_AT_W},
             "w Up"},
        Case{"a key map moves letters by letter",
             Screen::TwoPlayers,
             true,
             "[player 1]\nup = Z\n",
             {AZERTY_Z_AT_W, AZERTY_W_AT_Z},
             "w w"},
        Case{"a key map leaves the title alone",
             Screen::Title,
             false,
             "[player 1]\nup = I\n",
             {{SDL_SCANCODE_I, SDLK_i, "i"}},
             "i"}));

// Ctrl+Q quits where the layout has its Q: on AZERTY at a US keyboard's A.
TEST(SdlKeyCommands, CtrlQQuitsByTheLayoutsQ) {
    SDL_KeyboardEvent key{};
    key.type = SDL_KEYDOWN;
    key.state = SDL_PRESSED;
    key.keysym.mod = KMOD_LCTRL;
    key.keysym.scancode = SDL_SCANCODE_A;
    key.keysym.sym = SDLK_q;
    EXPECT_EQ(sdlKeyDown(key), SdlKeyAction::Quit);
    key.keysym.scancode = SDL_SCANCODE_Q;
    key.keysym.sym = SDLK_a;
    EXPECT_NE(sdlKeyDown(key), SdlKeyAction::Quit);
    key.keysym.mod = KMOD_NONE;
    key.keysym.scancode = SDL_SCANCODE_A;
    key.keysym.sym = SDLK_q;
    EXPECT_NE(sdlKeyDown(key), SdlKeyAction::Quit);
    resetSdlKeyboard();
}

}  // namespace
