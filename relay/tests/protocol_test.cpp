/*
 * Checks the relay's message formats on byte vectors and strings alone, with no socket or process.
 * Control messages are written, read back, cut short and damaged; WebSocket frames, room codes,
 * join targets and refusal texts get the same kind of check on their limits. The faults are
 * compared by part of their wording, so rewording an error in the protocol code can fail a test
 * here.
 */
#include "relay/protocol.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A literal passed straight in ends at its first zero byte, so cases that contain one are built as
// std::string with an explicit length.
std::vector<uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(RelayProtocol, EveryControlMessageReadsBackAsItWasWritten) {
    const std::vector<RelayControl> messages = {
        RelayOpenMessage{},
        RelayJoinMessage{"ABC234"},
        RelayRoomMessage{"ZZ9XY2"},
        RelayPairedMessage{},
        RelayRefusedMessage{RelayRefusal::UnknownRoom,
                            relayRefusalText(RelayRefusal::UnknownRoom, "ABC234")},
        RelayRefusedMessage{RelayRefusal::TooFast, std::string(RELAY_MAX_TEXT, 'x')},
        RelayLeftMessage{},
    };
    for (const auto& message : messages) {
        auto bytes = encodeRelayControl(message);
        // The op follows the four letters GRLY and the version byte, so it stands at index 5.
        EXPECT_EQ(bytes[5], static_cast<uint8_t>(relayOp(message)));
        std::string error;
        auto back = decodeRelayControl(bytes, error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(*back, message);
        // Every shorter prefix is refused, as is one byte more.
        for (size_t size = 0; size < bytes.size(); ++size) {
            EXPECT_FALSE(decodeRelayControl(std::span(bytes).first(size), error)) << size;
            EXPECT_FALSE(error.empty());
        }
        bytes.push_back(0);
        EXPECT_FALSE(decodeRelayControl(bytes, error));
    }
}

TEST(RelayProtocol, TheOpenMessageIsItsSixBytes) {
    // Spelled out byte by byte, because a round trip alone would still pass if writer and reader
    // changed together.
    EXPECT_EQ(encodeRelayControl(RelayOpenMessage{}),
              (std::vector<uint8_t>{'G', 'R', 'L', 'Y', 1, 1}));
    // The literal is split because a hex escape takes in every hex digit after it: unsplit, \x02
    // would run on into ABC234.
    EXPECT_EQ(encodeRelayControl(RelayJoinMessage{"ABC234"}), bytesOf("GRLY\x01\x02"
                                                                      "ABC234"));
}

TEST(RelayProtocol, AJoinersCodeIsReadInAnyCaseAndWrittenInUpperCase) {
    std::string error;
    auto join = decodeRelayControl(bytesOf("GRLY\x01\x02"
                                           "abC234"),
                                   error);
    ASSERT_TRUE(join) << error;
    EXPECT_EQ(std::get<RelayJoinMessage>(*join).code, "ABC234");
    // The relay's own ROOM message is always upper case.
    EXPECT_FALSE(decodeRelayControl(bytesOf("GRLY\x01\x03"
                                            "abc234"),
                                    error));
}

TEST(RelayProtocol, FaultsAreNamed) {
    struct Case {
        std::string bytes;
        std::string fault;
    };
    // A refusal is GRLY, version, op 5, reason, text length, then the text. The case of 10 bytes
    // announces a text of 5 but holds 8 bytes before it and only 2 of it. The 300 letters G do not
    // start with GRLY either, yet the fault expected is their length, so that has to be checked
    // first.
    const std::vector<Case> cases = {
        {"GRL", "too short"},
        {"GRAL\x01\x01", "does not start with GRLY"},
        {std::string("GRLY\x02\x01"), "protocol version 2"},
        {std::string("GRLY\x01\x09"), "unknown op 9"},
        {std::string("GRLY\x01\x00", 6), "unknown op 0"},
        {std::string("GRLY\x01\x02"
                     "ABC1"),
         "4 bytes of room code"},
        {std::string("GRLY\x01\x02"
                     "ABC1O0"),
         "room code is not"},
        {std::string("GRLY\x01\x04x"), "1 bytes too many"},
        {std::string("GRLY\x01\x05\x01\x05"
                     "ab",
                     10),
         "2 of its 5 bytes"},
        {std::string("GRLY\x01\x05\x01\x00", 8), "0 bytes"},
        {std::string("GRLY\x01\x05\x00\x01x", 9), "reason 0"},
        {std::string("GRLY\x01\x05\x01\x02"
                     "a\n"),
         "control character"},
        {std::string("GRLY\x01\x05\x01"), "ends before its text's length"},
        {std::string(300, 'G'), "longer than any"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(decodeRelayControl(bytesOf(c.bytes), error)) << c.fault;
        EXPECT_NE(error.find(c.fault), std::string::npos) << error << " / " << c.fault;
    }
}

TEST(RelayProtocol, WebSocketFramingCarriesChannelAndReliability) {
    std::vector<uint8_t> message = {1, 2, 3};
    // Both ends of the channel range and values between; 127 is the control channel whether or not
    // the message is reliable.
    for (uint8_t channel : {0, 1, 7, 126, 127}) {
        for (bool reliable : {false, true}) {
            auto framed = frameWebSocketMessage(channel, reliable, message);
            ASSERT_EQ(framed.size(), 4u);
            EXPECT_EQ(framed[0], webSocketHeader(channel, reliable));
            std::string error;
            auto frame = unframeWebSocketMessage(framed, error);
            ASSERT_TRUE(frame) << error;
            EXPECT_EQ(frame->channel, channel);
            EXPECT_EQ(frame->reliable, reliable);
            EXPECT_EQ(std::vector<uint8_t>(frame->message.begin(), frame->message.end()), message);
            EXPECT_EQ(frame->isControl(), channel == 127);
        }
    }
    // Channel 127 fills seven bits and the reliable flag the eighth, so a control message starts
    // with 0xFF.
    EXPECT_EQ(frameWebSocketControl(RelayPairedMessage{})[0], 0xFF);
    std::string error;
    EXPECT_FALSE(unframeWebSocketMessage({}, error));
    EXPECT_NE(error.find("empty"), std::string::npos);
}

TEST(RelayProtocol, RoomCodesUseTheWholeAlphabetEvenly) {
    // Wraps from 255 to 0, so makeRoomCode is fed every byte value equally often. 248 is 8 * 31,
    // so one round of 256 bytes gives each of the 31 characters 8 times. The 3100 codes of 6
    // characters need 18600 / 248 = 75 rounds, and 75 * 8 = 600. If 248 to 255 were used as well,
    // eight characters would come up more often.
    uint8_t next = 0;
    std::array<int, 31> counts{};
    for (int i = 0; i < 31 * 100; ++i) {
        auto code = makeRoomCode([&] { return next++; });
        // Has to stop the test on a bad code: find would give npos for a foreign character, far
        // outside counts.
        ASSERT_TRUE(isRoomCode(code)) << code;
        for (char c : code) ++counts[ROOM_CODE_ALPHABET.find(c)];
    }
    // The bytes 0..255 in turn, those of 248 and above drawn again: every character 600 times.
    for (int count : counts) EXPECT_EQ(count, 600);
    for (std::string_view bad : {"", "ABC23", "ABC2345", "ABC0OI", "ABC23L", "ABC 23"}) {
        EXPECT_FALSE(isRoomCode(bad)) << bad;
    }
    EXPECT_EQ(normalizeRoomCode("xyz234"), "XYZ234");
}

TEST(RelayProtocol, TargetsAndAddressesAreRead) {
    struct Case {
        std::string text;
        std::optional<RelayTarget> target;
    };
    // Ports run from 1 to 65535, so 0 and 65536 are both refused. Without brackets ::1 is an
    // address as a whole, and its last 1 is not taken for a port.
    const std::vector<Case> cases = {
        {"abc234@relay.example", RelayTarget{"ABC234", "relay.example", RELAY_DEFAULT_PORT}},
        {"ABC234@127.0.0.1:4000", RelayTarget{"ABC234", "127.0.0.1", 4000}},
        {"ABC234@[::1]:4000", RelayTarget{"ABC234", "::1", 4000}},
        {"ABC234@[::1]", RelayTarget{"ABC234", "::1", RELAY_DEFAULT_PORT}},
        {"ABC234@::1", RelayTarget{"ABC234", "::1", RELAY_DEFAULT_PORT}},
        {"ABC234", std::nullopt},
        {"ABC23@host", std::nullopt},
        {"ABC234@", std::nullopt},
        {"ABC234@host:", std::nullopt},
        {"ABC234@host:0", std::nullopt},
        {"ABC234@host:65536", std::nullopt},
        {"ABC234@host:12x", std::nullopt},
        {"ABC234@[::1", std::nullopt},
        {"ABC234@[::1]x", std::nullopt},
        {"ABC234@ho st", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string error;
        auto target = parseRelayTarget(c.text, error);
        EXPECT_EQ(target, c.target) << c.text;
        if (!c.target) {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

TEST(RelayProtocol, EveryRefusalHasItsOwnLine) {
    std::set<std::string> lines;
    // The set drops equal lines, so ten entries at the end mean ten different texts. A new reason
    // needs both this bound and the expected count raised.
    for (int reason = 1; reason <= 10; ++reason) {
        auto text = relayRefusalText(static_cast<RelayRefusal>(reason), "ABC234");
        EXPECT_LE(text.size(), RELAY_MAX_TEXT);
        lines.insert(text);
    }
    EXPECT_EQ(lines.size(), 10u);
    EXPECT_EQ(relayRefusalText(RelayRefusal::UnknownRoom, "ABC234"),
              "the room code ABC234 is unknown or has expired");
    // A code that is none is not repeated to the player.
    EXPECT_EQ(relayRefusalText(RelayRefusal::UnknownRoom, "\x1b[2J"),
              "the room code is unknown or has expired");
}

}  // namespace
