// Key scripts: what --keys reads and --record writes, and the messages for malformed entries.
#include "shell/platform/host/keyscript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_data.h"

namespace {

// Checks success with EXPECT because ASSERT needs a function returning void. After a failed parse
// the caller's test therefore goes on with whatever the script holds, and the parser's message is
// printed beside the failure.
KeyScript parsed(std::string_view text) {
    KeyScript script;
    std::string error;
    EXPECT_TRUE(parseKeyScript(text, "run.keys", script, error)) << error;
    return script;
}

// Goes through uint8_t so that a byte above 127 would not turn negative where char is signed. The
// second member stays 0 for a plain character; arrow keys come from extendedKey instead.
TypedKey character(char c) {
    return TypedKey{static_cast<uint8_t>(c), 0};
}

// ---- what a script types ----------------------------------------------------------------------

TEST(KeyScript, EntriesTypeTheirKeysInOrderAtTheirTicks) {
    // The seed line adds no entry, and the two lines for tick 120 stay two entries, so five lines
    // give four entries.
    KeyScript script = parsed(
        "seed 42\n0 q Q #\n120 Space Enter Esc Tab Backspace\n120 Up\n"
        "150 Down Left Right ` ~\n");
    ASSERT_TRUE(script.seed.has_value());
    EXPECT_EQ(*script.seed, 42u);
    ASSERT_EQ(script.entries.size(), 4u);
    EXPECT_EQ(script.entries[0].tick, 0);
    EXPECT_EQ(script.entries[0].keys,
              (std::vector<TypedKey>{character('q'), character('Q'), character('#')}));
    EXPECT_EQ(script.entries[1].tick, 120);
    EXPECT_EQ(script.entries[1].keys,
              (std::vector<TypedKey>{
                  character(' '), {KEY_ENTER, 0}, {KEY_ESC, 0}, {KEY_TAB, 0}, {KEY_BACKSPACE, 0}}));
    EXPECT_EQ(script.entries[2].keys, std::vector<TypedKey>{extendedKey('H')});
    // P, K and M are the scan codes of Down, Left and Right. 96 is the character code of the
    // backquote.
    EXPECT_EQ(script.entries[3].keys,
              (std::vector<TypedKey>{extendedKey('P'), extendedKey('K'), extendedKey('M'),
                                     TypedKey{96, 0}, character('~')}));
}

TEST(KeyScript, SkipsBlankLinesCommentsAndLayout) {
    // Mixes a leading byte order mark, CR LF and bare LF ends, a line of blanks and an indented
    // comment. None of them may count as an entry or stop a later seed line from being the first
    // thing read.
    KeyScript script = parsed(
        "\xEF\xBB\xBF# a run of the title screen\r\n"
        "\r\n"
        "   \t  \n"
        "  # indented comment\n"
        "seed 18446744073709551615\r\n"
        "\t7\t x   y \r\n"
        "007 z");  // leading zeros, and no line end after the last entry
    ASSERT_TRUE(script.seed.has_value());
    // This is 2^64 - 1, the largest value an unsigned 64-bit seed holds; the SeedTooLarge case
    // below is one more and is refused.
    EXPECT_EQ(*script.seed, 18446744073709551615u);
    ASSERT_EQ(script.entries.size(), 2u);
    EXPECT_EQ(script.entries[0].tick, 7);
    EXPECT_EQ(script.entries[0].keys, (std::vector<TypedKey>{character('x'), character('y')}));
    // "007" is read as decimal 7. It equals the tick of the entry before, which is allowed: a tick
    // may repeat but not go back.
    EXPECT_EQ(script.entries[1].tick, 7);
    EXPECT_EQ(script.entries[1].keys, std::vector<TypedKey>{character('z')});
}

TEST(KeyScript, TheSeedIsOptionalAndAnEmptyScriptTypesNothing) {
    EXPECT_FALSE(parsed("5 a\n").seed.has_value());
    KeyScript empty = parsed("");
    EXPECT_FALSE(empty.seed.has_value());
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_TRUE(parsed("# nothing\n\n").entries.empty());
}

// ---- malformed entries ------------------------------------------------------------------------

struct MalformedCase {
    // Becomes the last part of the test's name, so it must be unique and made of characters
    // GoogleTest accepts there.
    const char* name;
    // A std::string, not a C string, because some cases hold NUL bytes. Those are built with an
    // explicit length, or the text would end at the first NUL: "5 a\0b\n" is 6 bytes.
    std::string text;
    int line;            // the line the message names
    std::string reason;  // a part of the message
};

// Each case runs twice: against the parser directly, and through the whole program with the script
// in a file.
class MalformedKeyScript : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedKeyScript, IsRefusedNamingFileAndLine) {
    const MalformedCase& c = GetParam();
    KeyScript script;
    std::string error;
    ASSERT_FALSE(parseKeyScript(c.text, "bad.keys", script, error));
    std::string where = "bad.keys:" + std::to_string(c.line) + ": ";
    // rfind with position 0 can match only at the start, so this asks that the message begin with
    // file and line, as in "bad.keys:3: " for TickGoesBack, whose blank second line counts too.
    EXPECT_EQ(error.rfind(where, 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // The entry's own bytes must not bring a line break into the message, so that it stays one
    // line wherever it is printed.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

TEST_P(MalformedKeyScript, EndsTheProgramWithStatus2BeforeAnythingIsShown) {
    const MalformedCase& c = GetParam();
    TestDataFolder data;
    data.write("bad.keys", c.text);
    // Asked for on the command line so that its absence afterwards shows that the run ended before
    // drawing anything.
    std::string shot = data.file("shot.png").string();
    // The tick limit ends the run by itself if a malformed script were accepted, so the test would
    // fail on the status instead of hanging.
    ProcessResult run = runGrallProcess({"--data", data.path().string(), "--video", "none",
                                         "--keys", data.file("bad.keys").string(), "--screenshot",
                                         "0=" + shot, "--max-ticks", "10"});
    EXPECT_EQ(run.status, 2);
    std::string where = data.file("bad.keys").string() + ":" + std::to_string(c.line) + ": ";
    EXPECT_NE(run.standardError.find(where), std::string::npos) << run.standardError;
    EXPECT_NE(run.standardError.find(c.reason), std::string::npos) << run.standardError;
    // The first line break must be the last byte, so the output is exactly one line. Empty output
    // would also pass, as npos equals size() - 1 when the size is 0; the two searches above rule
    // that out.
    EXPECT_EQ(run.standardError.find('\n'), run.standardError.size() - 1) << run.standardError;
    EXPECT_FALSE(std::filesystem::exists(shot));
}

// Some literals are split after a \x escape because the escape would swallow a following hex
// digit: "\xBF5" would be one escape, not a byte and a 5. The UTF-32 little-endian mark FF FE 00
// 00 begins with the UTF-16 one, FF FE, so the parser has to tell the longer mark apart from the
// shorter. In LongWord, 60 of the 10000 characters are shown, then an ellipsis, which is the three
// bytes E2 80 A6.
INSTANTIATE_TEST_SUITE_P(
    Entries, MalformedKeyScript,
    testing::Values(
        MalformedCase{"NegativeTick", "-1 a\n", 1, "'-1'"},
        MalformedCase{"SignedTick", "# c\n+5 a\n", 2, "'+5'"},
        MalformedCase{"TickNotANumber", "5 a\nten a\n", 2, "'ten'"},
        MalformedCase{"TickWithLetters", "12x a\n", 1, "'12x'"},
        MalformedCase{"TickTooLarge", "99999999999999999999 a\n", 1, "'99999999999999999999'"},
        MalformedCase{"TickGoesBack", "10 a\n\n9 b\n", 3, "smaller than the tick before"},
        MalformedCase{"NoKey", "5 a\n6\n", 2, "at least one key"},
        MalformedCase{"UnknownName", "5 Enterr\n", 1, "'Enterr'"},
        MalformedCase{"NameInWrongCase", "5 enter\n", 1, "'enter'"},
        MalformedCase{"TwoCharacters", "5 ab\n", 1, "'ab'"},
        MalformedCase{"NonAsciiCharacter", "5 \xC3\xA9\n", 1, "unknown key"},
        MalformedCase{"ControlCharacter", "5 \x01\n", 1, "unknown key"},
        MalformedCase{"SeedAfterAnEntry", "5 a\nseed 3\n", 2, "first entry"},
        MalformedCase{"SecondSeed", "seed 1\nseed 2\n", 2, "first entry"},
        MalformedCase{"SeedWithoutNumber", "seed\n", 1, "seed N"},
        MalformedCase{"NegativeSeed", "seed -4\n", 1, "seed N"},
        MalformedCase{"SeedTooLarge", "seed 18446744073709551616\n", 1, "seed N"},
        MalformedCase{"SeedWithMore", "seed 4 5\n", 1, "seed N"},
        MalformedCase{"LineNumbersCountCrLfLines", "# x\r\n1 a\r\n\r\n2 b c d zz\r\n", 4, "'zz'"},
        // The entry as a message shows it: never a control sequence for the terminal, never cut
        // short by a NUL, never several lines, never the whole of a long word.
        MalformedCase{"EscapeSequence", "5 a\n6 \x1b[2J\x1b]0;x\x07\n", 2,
                      "unknown key '\\x1b[2J\\x1b]0;x\\x07'"},
        MalformedCase{"Nul", std::string("5 a\0b\n", 6), 1, "unknown key 'a\\x00b'"},
        MalformedCase{"CarriageReturnInsideALine", "5 a\rb\n", 1, "unknown key 'a\\x0db'"},
        MalformedCase{"ByteOrderMarkOfAJoinedScript",
                      "\xEF\xBB\xBF"
                      "5 a\n\xEF\xBB\xBF"
                      "6 b\n",
                      2, "found '\\ufeff6'"},
        MalformedCase{"Utf16LittleEndian",
                      std::string("\xFF\xFE"
                                  "5\0 \0a\0\n\0",
                                  10),
                      1,
                      "the script is UTF-16 (little-endian) text; a key script is ASCII or UTF-8"},
        MalformedCase{"Utf16BigEndian",
                      std::string("\xFE\xFF\0"
                                  "5\0 \0a\0\n",
                                  10),
                      1, "UTF-16 (big-endian)"},
        MalformedCase{"Utf32LittleEndian",
                      std::string("\xFF\xFE\0\0"
                                  "5\0\0\0",
                                  8),
                      1, "UTF-32 (little-endian)"},
        MalformedCase{"LongWord", "5 " + std::string(10000, 'k') + "\n", 1,
                      "unknown key '" + std::string(60, 'k') + "\xE2\x80\xA6' ("}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

// ---- names, as --record writes them -----------------------------------------------------------

TEST(KeyScriptName, EveryKeyAScriptCanTypeReadsBackAsItself) {
    std::vector<TypedKey> keys;
    // 33 to 126 is printable ASCII without the space. The space would vanish as layout between
    // keys, so it needs a name and is added with the named keys below.
    for (int c = 33; c < 127; ++c) keys.push_back(character(static_cast<char>(c)));
    for (uint8_t c : {uint8_t{' '}, KEY_ENTER, KEY_ESC, KEY_TAB, KEY_BACKSPACE}) {
        keys.push_back({c, 0});
    }
    for (char scan : {'H', 'P', 'K', 'M'}) keys.push_back(extendedKey(scan));
    for (TypedKey key : keys) {
        std::string name = keyScriptName(key);
        KeyScript script;
        std::string error;
        // The name is put after a tick, as in a real entry, so this also shows that '#' there is a
        // key and not the start of a comment, and that a digit is a key and not a second tick.
        ASSERT_TRUE(parseKeyScript("3 " + name, "names", script, error)) << name << ": " << error;
        ASSERT_EQ(script.entries.size(), 1u);
        EXPECT_EQ(script.entries[0].keys, std::vector<TypedKey>{key}) << name;
    }
}

TEST(KeyScriptName, NamesKeysAsPollKeyReturnsThem) {
    struct Case {
        // An arrow key is polled as two bytes, a NUL and then the scan code, so this must be a
        // std::string built from a list of characters; a C string would be empty. The empty string
        // at the end of the table has no name either.
        std::string polled;
        const char* name;
    };
    for (const Case& c : std::vector<Case>{{"q", "q"},
                                           {"Q", "Q"},
                                           {"#", "#"},
                                           {"`", "`"},
                                           {" ", "Space"},
                                           {"\r", "Enter"},
                                           {"\x1b", "Esc"},
                                           {"\t", "Tab"},
                                           {"\b", "Backspace"},
                                           {std::string{'\0', 'H'}, "Up"},
                                           {std::string{'\0', 'P'}, "Down"},
                                           {std::string{'\0', 'K'}, "Left"},
                                           {std::string{'\0', 'M'}, "Right"},
                                           {"", ""}}) {
        // The explicit string_view chooses the form that takes polled bytes; the test above passes
        // a TypedKey.
        EXPECT_EQ(keyScriptName(std::string_view(c.polled)), c.name) << c.name;
    }
}

}  // namespace
