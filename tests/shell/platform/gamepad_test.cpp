// What the pads type follows what the game is doing, told by the keys the game reads: the intro's
// two keys, the title's menu key, the options' four answers and the key after them.
#include "shell/platform/host/gamepad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TypedKey key(char c) {
    return TypedKey{static_cast<uint8_t>(c), 0};
}

struct WatchCase {
    const char* name;
    std::vector<TypedKey> read;  // the keys the game read, in order
    PadScreen screen;
};

class ScreenWatch : public testing::TestWithParam<WatchCase> {};

TEST_P(ScreenWatch, FollowsTheKeysTheGameRead) {
    PadScreenWatch watch;
    for (TypedKey k : GetParam().read) watchKeyRead(watch, k);
    EXPECT_EQ(watch.screen, GetParam().screen);
}

const TypedKey ENTER{KEY_ENTER, 0};
const TypedKey LEFT = extendedKey('K');

INSTANTIATE_TEST_SUITE_P(
    Keys, ScreenWatch,
    testing::Values(
        // The intro's two keys choose nothing, whatever they are.
        WatchCase{"TheIntroReadsTwoKeys", {key('2'), key('o')}, PadScreen::Title},
        WatchCase{"TwoPlayers", {key('x'), key('y'), key('2')}, PadScreen::TwoPlayer},
        WatchCase{"OnePlayer", {key('x'), key('y'), key('1')}, PadScreen::OnePlayer},
        // The title uses up other keys and goes on.
        WatchCase{"OtherKeysOnTheTitle",
                  {key('x'), key('y'), key('q'), ENTER, key('3'), key('2')},
                  PadScreen::TwoPlayer},
        WatchCase{"TheOptions", {key('x'), key('y'), key('o')}, PadScreen::OptionsPoints},
        // Letters do nothing at the first question, Enter ends it.
        WatchCase{"PointsChosen",
                  {key('x'), key('y'), key('O'), LEFT, key('b'), ENTER},
                  PadScreen::OptionsScore},
        // Each question takes only its own letters: "o" is no answer to (B)ar/(P)oints.
        WatchCase{"ScoreAnswered",
                  {key('x'), key('y'), key('o'), ENTER, key('o'), key('p')},
                  PadScreen::OptionsItems},
        WatchCase{"ItemsAnswered",
                  {key('x'), key('y'), key('o'), ENTER, key('B'), key('f'), key('O')},
                  PadScreen::OptionsSpecials},
        WatchCase{"SpecialsAnswered",
                  {key('x'), key('y'), key('o'), ENTER, key('B'), key('s'), key('n'), key('F')},
                  PadScreen::OptionsLastKey},
        // The options lead into one-player games after any key.
        WatchCase{"AfterTheOptions",
                  {key('x'), key('y'), key('o'), ENTER, key('B'), key('s'), key('o'), key('x')},
                  PadScreen::OnePlayer},
        // A run plays one series: the mode stays whatever is read later.
        WatchCase{"TheModeStays",
                  {key('x'), key('y'), key('1'), key('2'), key('o')},
                  PadScreen::OnePlayer}),
    [](const testing::TestParamInfo<WatchCase>& info) { return std::string(info.param.name); });

struct StickCase {
    const char* name;
    int x, y;
    std::optional<PadButton> held;
    std::optional<PadButton> direction;
};

class Stick : public testing::TestWithParam<StickCase> {};

TEST_P(Stick, LeansPastTheDeadZoneOnItsLongestAxis) {
    const StickCase& c = GetParam();
    EXPECT_EQ(stickDirection(c.x, c.y, c.held), c.direction);
}

INSTANTIATE_TEST_SUITE_P(
    Axes, Stick,
    testing::Values(StickCase{"Middle", 0, 0, std::nullopt, std::nullopt},
                    StickCase{"InsideTheDeadZone", 11000, -11000, std::nullopt, std::nullopt},
                    StickCase{"Right", 11001, 0, std::nullopt, PadButton::Right},
                    StickCase{"Left", -32768, 5000, std::nullopt, PadButton::Left},
                    StickCase{"Down", 3000, 20000, std::nullopt, PadButton::Down},
                    StickCase{"Up", -20000, -20001, std::nullopt, PadButton::Up},
                    // Held, a direction stays on the diagonal and down to half the dead zone.
                    StickCase{"HeldOnTheDiagonal", 20000, -24000, PadButton::Right,
                              PadButton::Right},
                    StickCase{"HeldAtHalfTheDeadZone", 0, 5501, PadButton::Down, PadButton::Down},
                    StickCase{"LetGo", 0, 5500, PadButton::Down, std::nullopt},
                    // Clearly further along the other axis: the direction changes.
                    StickCase{"TurnedAway", 20000, -25001, PadButton::Right, PadButton::Up}),
    [](const testing::TestParamInfo<StickCase>& info) { return std::string(info.param.name); });

}  // namespace
