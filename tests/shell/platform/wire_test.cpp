// The messages of an online session: each kind read back as written, and every kind of broken
// packet refused with a message saying what is wrong.
#include "shell/platform/online/wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Starts at the seed and steps by 7, wrapping at 256: seed 1 gives 1, 8, 15 and so on.
// Neighbouring bytes differ, and so do digests of different seeds, so a message that swaps its two
// digests or shifts their bytes does not compare equal.
DataDigest digestOf(uint8_t seed) {
    DataDigest d{};
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(seed + i * 7);
    return d;
}

// Fills the keys message to its limits, with numbers that use the high bits of their fields, so
// that a field written too narrow or read as signed does not come back the same.
KeysMessage fullKeysMessage() {
    KeysMessage m;
    // Above 2147483647, the largest signed 32-bit number, yet low enough that the ticks after it
    // still fit in 32 bits.
    m.firstTick = 4000000000u;
    for (int t = 0; t < MAX_TICKS_PER_PACKET; ++t) {
        std::vector<TypedKey> keys;
        // Tick 0 is full; the others hold t % 4 keys, so tick 3 has three and tick 4 none. Uneven
        // lengths show a reader that loses its place between ticks.
        for (int k = 0; k < (t == 0 ? MAX_KEYS_PER_TICK : t % 4); ++k) {
            // Keys 0, 5 and 10 are extended ones, with the codes H, P and K; those between are
            // plain letters, such as 'b' for k = 1. Both kinds so stand side by side in one tick.
            keys.push_back(k % 5 == 0 ? extendedKey("HPKM"[k % 4]) : TypedKey{uint8_t('a' + k), 0});
        }
        // An empty list is added too: a tick is known by its place in the list, counted from
        // firstTick, so leaving one out would move the later keys to an earlier tick.
        m.ticks.push_back(keys);
    }
    m.keysAck = 123456;
    m.delayFrom = 99;
    m.delay = MAX_INPUT_DELAY;
    m.digestAck = 64;
    m.digests = {{64, 0x0123456789ABCDEFull}, {72, ~0ull}};
    m.sentAt = 0xFFFFFFFFu;
    m.echoOf = 17;
    m.echoHeld = 65535;
    return m;
}

struct Sample {
    // Becomes the end of the test's name, so it must be unique in the list and made of letters,
    // digits or underscores, as GoogleTest demands.
    const char* name;
    OnlineMessage message;
};

// Feeds the three round-trip tests below. A new kind of message needs an entry here to be covered
// by them; the longest and the emptiest forms stand beside ordinary ones.
std::vector<Sample> samples() {
    WelcomeMessage welcome;
    welcome.greeting = {ONLINE_PROTOCOL_VERSION, std::string(MAX_VERSION_LENGTH, 'v')};
    welcome.sheets = digestOf(1);
    welcome.seed = 18446744073709551615ull;
    welcome.settings = std::vector<uint8_t>(MAX_SETTINGS_BYTES, '7');
    welcome.settingsDigest = digestOf(2);
    welcome.inputDelay = MIN_INPUT_DELAY;
    ForeignMessage foreign;
    foreign.type = 1;
    foreign.greeting = Greeting{ONLINE_PROTOCOL_VERSION + 1, "9.9"};
    // Must not be empty: the test of shortened packets subtracts its size to find where the
    // greeting ends.
    foreign.rest = {1, 2, 3};
    return {
        {"Hello", HelloMessage{{ONLINE_PROTOCOL_VERSION, "1.0.0"}, digestOf(3)}},
        {"Probe", ProbeMessage{7, 0xFFFFFFFFu}},
        {"Echo", EchoMessage{0, 1}},
        {"Welcome", welcome},
        {"WelcomeWithoutSettings",
         WelcomeMessage{{ONLINE_PROTOCOL_VERSION, "1"}, digestOf(4), 0, {}, digestOf(5), 2}},
        {"Refuse", RefuseMessage{{ONLINE_PROTOCOL_VERSION, "1.0.0"}, REFUSED_ALL}},
        {"Foreign", foreign},
        {"KeysEmpty", KeysMessage{}},
        {"KeysFull", fullKeysMessage()},
        {"Goodbye", GoodbyeMessage{GoodbyeReason::TickLimit, 4294967295u}},
    };
}

class MessageRoundTrip : public testing::TestWithParam<Sample> {};

TEST_P(MessageRoundTrip, ReadsBackAsWritten) {
    const OnlineMessage& message = GetParam().message;
    const std::vector<uint8_t> bytes = encodeMessage(message);
    std::string error;
    auto decoded = decodeMessage(messageChannel(message), bytes, error);
    ASSERT_TRUE(decoded) << error;
    // Compares the whole variant, so a message read back as another kind fails even if its fields
    // look alike.
    EXPECT_TRUE(*decoded == message);
}

TEST_P(MessageRoundTrip, EveryShorterPacketAndOneByteMoreIsRefused) {
    const OnlineMessage& message = GetParam().message;
    std::vector<uint8_t> bytes = encodeMessage(message);
    // A foreign message is whole once its greeting is.
    const size_t whole = std::holds_alternative<ForeignMessage>(message)
                             ? bytes.size() - std::get<ForeignMessage>(message).rest.size()
                             : bytes.size();
    // Stops one short of the whole length, which is the first that decodes. For the foreign sample
    // that is three bytes before the end of its packet.
    for (size_t length = 0; length < whole; ++length) {
        // Declared anew for each length, so that a text left by an earlier refusal cannot pass for
        // this one's.
        std::string error;
        std::vector<uint8_t> cut(bytes.begin(),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(decodeMessage(messageChannel(message), cut, error)) << length;
        EXPECT_FALSE(error.empty());
    }
    // A foreign message keeps whatever follows its greeting; all others end where they end.
    if (std::holds_alternative<ForeignMessage>(message)) return;
    bytes.push_back(0);
    std::string error;
    EXPECT_FALSE(decodeMessage(messageChannel(message), bytes, error));
    EXPECT_NE(error.find("1 bytes too many"), std::string::npos) << error;
}

TEST_P(MessageRoundTrip, IsRefusedOnTheOtherChannel) {
    const OnlineMessage& message = GetParam().message;
    const OnlineChannel other = messageChannel(message) == OnlineChannel::Handshake
                                    ? OnlineChannel::Keys
                                    : OnlineChannel::Handshake;
    std::string error;
    EXPECT_FALSE(decodeMessage(other, encodeMessage(message), error));
    EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(Messages, MessageRoundTrip, testing::ValuesIn(samples()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- broken packets ------------------------------------------------------------------------

struct Broken {
    const char* name;
    OnlineChannel channel;
    std::vector<uint8_t> bytes;
    // A part of the expected error text, enough to tell which check refused the packet.
    const char* says;
};

// Takes the packet by value, so the caller's one stays whole and can serve several cases. An
// offset past the end throws instead of writing outside the packet.
std::vector<uint8_t> with(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    bytes.at(at) = value;
    return bytes;
}

// Offsets in a keys packet: type 0, first tick 1, tick count 5, keys ack 6, delay tick 10,
// delay 14, digest ack 15, digest count 19, digests 20 (12 bytes each), then the times (10
// bytes), then the ticks.
std::vector<uint8_t> keysPacket(std::vector<std::vector<TypedKey>> ticks) {
    KeysMessage m;
    m.ticks = std::move(ticks);
    return encodeMessage(m);
}
// Holds for packets without digests, as keysPacket makes them: 20 bytes up to the digests, then 10
// of times. Byte 30 is the first tick's key count and byte 31 its first key; with digests both
// would move by 12 bytes for each.
constexpr size_t KEYS_HEADER = 30;

// Most cases start from a packet the encoder made and spoil one field, keeping the rest
// consistent, so that the refusal comes from the check under test and not from a wrong length.
std::vector<Broken> brokenPackets() {
    const auto hello = encodeMessage(HelloMessage{{ONLINE_PROTOCOL_VERSION, "1.0"}, {}});
    const auto refuse = encodeMessage(RefuseMessage{{ONLINE_PROTOCOL_VERSION, "1.0"}, 1});
    const auto goodbye = encodeMessage(GoodbyeMessage{});
    const auto oneKey = keysPacket({{TypedKey{'a', 0}}});
    // Sixteen empty ticks take one count byte each. Raising the tick count at offset 5 to 17 and
    // adding one more zero byte gives a packet that really holds 17 ticks.
    std::vector<uint8_t> seventeenTicks = keysPacket(std::vector<std::vector<TypedKey>>(16));
    seventeenTicks[5] = 17;
    seventeenTicks.push_back(0);
    // The same for keys: the count of the single tick goes from 15 to 16, and a sixteenth key byte
    // follows.
    std::vector<uint8_t> sixteenKeys = keysPacket({std::vector<TypedKey>(15, TypedKey{'x', 0})});
    sixteenKeys[KEYS_HEADER] = 16;
    sixteenKeys.push_back('x');
    std::vector<uint8_t> threeDigests = encodeMessage(KeysMessage{});
    threeDigests[19] = 3;
    // Three digests of 12 bytes each are 36 bytes, put where the digests start, so the times
    // behind them are still found.
    threeDigests.insert(threeDigests.begin() + 20, 36, 0);
    // Its settings are empty, so the input delay lies right after the length and the second
    // digest, at 49 + 2 + 32 = 83. The WelcomeDelayZero case relies on that.
    WelcomeMessage bigWelcome{{ONLINE_PROTOCOL_VERSION, "1"}, {}, 0, {}, {}, 2};
    std::vector<uint8_t> tooMuchSettings = encodeMessage(bigWelcome);
    // The settings length follows type, magic, protocol, version (1 + 1), sheets and seed.
    const size_t settingsAt = 1 + 4 + 2 + 2 + 32 + 8;
    // The length is stored low byte first: 0x01 and 0x10 make 0x1001, which is 4097. As many bytes
    // are then inserted behind it.
    tooMuchSettings[settingsAt] = 0x01;
    tooMuchSettings[settingsAt + 1] = 0x10;  // 4097
    tooMuchSettings.insert(tooMuchSettings.begin() + settingsAt + 2, 4097, '1');
    KeysMessage pastTheEnd;
    // The first tick is the last a 32-bit number can hold, so the second would be 4294967296.
    pastTheEnd.firstTick = 0xFFFFFFFFu;
    pastTheEnd.ticks = {{}, {}};
    return {
        {"Empty", OnlineChannel::Keys, {}, "ends inside its type"},
        {"UnknownKeysType", OnlineChannel::Keys, {99}, "unknown type 99"},
        {"UnknownHandshakeType", OnlineChannel::Handshake, {99}, "unknown type 99"},
        {"NotGrall", OnlineChannel::Handshake, with(hello, 1, 'X'), "does not start with GRAL"},
        {"EmptyVersion", OnlineChannel::Handshake,
         encodeMessage(HelloMessage{{ONLINE_PROTOCOL_VERSION, ""}, {}}), "0 characters"},
        {"VersionNotText", OnlineChannel::Handshake, with(hello, 7 + 1, 0x07), "not ASCII text"},
        {"TooManyTicks", OnlineChannel::Keys, seventeenTicks, "17 ticks"},
        {"TicksPastTheLast", OnlineChannel::Keys, encodeMessage(pastTheEnd), "past the last tick"},
        {"TooManyKeys", OnlineChannel::Keys, sixteenKeys, "16 keys"},
        {"KeyZero", OnlineChannel::Keys, with(oneKey, KEYS_HEADER + 1, 0), "key code 0"},
        {"KeyFive", OnlineChannel::Keys, with(oneKey, KEYS_HEADER + 1, 5), "key code 5"},
        {"KeyDelete", OnlineChannel::Keys, with(oneKey, KEYS_HEADER + 1, 127), "key code 127"},
        {"KeyHigh", OnlineChannel::Keys, with(oneKey, KEYS_HEADER + 1, 200), "key code 200"},
        {"DelayZero", OnlineChannel::Keys, with(oneKey, 14, 0), "input delay of 0"},
        {"DelayFive", OnlineChannel::Keys, with(oneKey, 14, 5), "input delay of 5"},
        {"ThreeDigests", OnlineChannel::Keys, threeDigests, "3 state digests"},
        {"HugeSettings", OnlineChannel::Handshake, tooMuchSettings, "4097 bytes"},
        {"WelcomeDelayZero", OnlineChannel::Handshake,
         with(encodeMessage(bigWelcome), settingsAt + 2 + 32, 0), "input delay of 0"},
        {"RefuseForNothing", OnlineChannel::Handshake, with(refuse, refuse.size() - 1, 0),
         "unknown reasons 0"},
        {"RefuseForUnknown", OnlineChannel::Handshake, with(refuse, refuse.size() - 1, 16),
         "unknown reasons 16"},
        {"GoodbyeReasonZero", OnlineChannel::Keys, with(goodbye, 1, 0), "unknown reason 0"},
        {"GoodbyeReasonSeven", OnlineChannel::Keys, with(goodbye, 1, 7), "unknown reason 7"},
        {"Oversized", OnlineChannel::Keys, std::vector<uint8_t>(MAX_ONLINE_PACKET + 1, 16),
         "larger than any message"},
        {"UnknownChannel", static_cast<OnlineChannel>(5), {16}, "unknown channel 5"},
    };
}

class BrokenPacket : public testing::TestWithParam<Broken> {};

TEST_P(BrokenPacket, IsRefusedSayingWhy) {
    const Broken& b = GetParam();
    std::string error;
    EXPECT_FALSE(decodeMessage(b.channel, b.bytes, error));
    // A refusal alone is not enough: a packet turned down by some other check has a different text
    // and fails here.
    EXPECT_NE(error.find(b.says), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Packets, BrokenPacket, testing::ValuesIn(brokenPackets()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OnlineProtocol, AHandshakeOfAnotherProtocolIsReadAsFarAsItsGreeting) {
    Greeting future{ONLINE_PROTOCOL_VERSION + 1, "2.0"};
    std::vector<uint8_t> bytes = encodeMessage(HelloMessage{future, {}});
    // Cuts into the sheets digest, which follows the greeting. A hello of our own protocol cut
    // like this is refused; here the rest is not interpreted.
    bytes.resize(bytes.size() - 5);  // whatever a later version puts after its greeting
    std::string error;
    auto decoded = decodeMessage(OnlineChannel::Handshake, bytes, error);
    ASSERT_TRUE(decoded) << error;
    // Has to stop the test on failure, since std::get throws on a variant that holds another kind.
    ASSERT_TRUE(std::holds_alternative<ForeignMessage>(*decoded));
    EXPECT_EQ(std::get<ForeignMessage>(*decoded).greeting, future);
}

// ---- keys on the wire ----------------------------------------------------------------------

TEST(OnlineProtocol, EveryKeyAKeyboardOrScriptTypesTravelsAsOneByteAndBack) {
    std::vector<TypedKey> typed = {TypedKey{KEY_BACKSPACE, 0}, TypedKey{KEY_TAB, 0},
                                   TypedKey{KEY_ENTER, 0},     TypedKey{KEY_ESC, 0},
                                   extendedKey('H'),           extendedKey('P'),
                                   extendedKey('K'),           extendedKey('M')};
    // The 95 printable ASCII characters join the eight special keys above, 103 keys in all.
    for (int c = 0x20; c <= 0x7E; ++c) typed.push_back(TypedKey{static_cast<uint8_t>(c), 0});
    std::vector<int> used(256, 0);
    for (TypedKey key : typed) {
        auto byte = keyToWire(key);
        ASSERT_TRUE(byte) << int(key.character) << " " << int(key.scanCode);
        // Counts the uses of each byte; a second use means the receiver could not tell the two
        // keys apart.
        EXPECT_EQ(++used[*byte], 1) << "two keys share the byte " << int(*byte);
        EXPECT_EQ(keyFromWire(*byte), key);
    }
    int accepted = 0;
    for (int byte = 0; byte < 256; ++byte)
        accepted += keyFromWire(static_cast<uint8_t>(byte)) ? 1 : 0;
    // The 103 keys have distinct bytes that read back, so an equal count proves that keyFromWire
    // accepts no byte besides theirs.
    EXPECT_EQ(accepted, static_cast<int>(typed.size()));
    // Keys without a byte of their own: an extended code outside H, P, K and M, a plain character
    // that also carries a scan code, and a character beyond ASCII.
    EXPECT_FALSE(keyToWire(TypedKey{0, 'G'}));
    EXPECT_FALSE(keyToWire(TypedKey{'a', 'x'}));
    EXPECT_FALSE(keyToWire(TypedKey{200, 0}));
}

TEST(OnlineProtocol, ARefusalSaysWhatDiffers) {
    Greeting ours{1, "grall 1.0.0"}, theirs{2, "grall 1.0.1 (commit 0123456789ab)"};
    // The host's greeting goes first and the joiner's second; exchanged, the text would blame the
    // wrong side.
    std::string version = refusalText(REFUSED_PROGRAM, ours, theirs);
    EXPECT_NE(version.find("the host runs grall 1.0.0, protocol 1; the joiner grall 1.0.1 "
                           "(commit 0123456789ab), protocol 2"),
              std::string::npos)
        << version;
    // Equal greetings on purpose: the text has to follow from the reason given, not from a
    // difference in versions.
    EXPECT_NE(refusalText(REFUSED_SHEETS, ours, ours).find("sprite sheets"), std::string::npos);
    EXPECT_NE(refusalText(REFUSED_SETTINGS, ours, ours).find("Defaults.set"), std::string::npos);
}

}  // namespace
