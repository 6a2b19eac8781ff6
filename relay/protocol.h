#pragma once
// What a game and the relay say to each other: the control messages that open and join a room,
// the one header byte that frames a session message on the WebSocket side, and the room codes.
// Pure encoding and decoding, no I/O, so both the relay and the game's relay client build it.
//
// A control message is "GRLY", the protocol version, the op, then the op's fields. The reader is
// strict: every length is checked, nothing may be left over, and a fault is one line naming it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

constexpr uint8_t RELAY_PROTOCOL_VERSION = 1;
// The data of ENet's connect request to a relay, apart from the game's direct ONLINE_MAGIC.
constexpr uint32_t RELAY_MAGIC = 0x47524C59;
// The four bytes every control message starts with.
constexpr std::string_view RELAY_CONTROL_PREFIX = "GRLY";
// The port a relay listens on (UDP for ENet, TCP for WebSocket) unless told otherwise.
constexpr uint16_t RELAY_DEFAULT_PORT = 17496;
// The relay's ENet host has this many channels; control messages use the highest, reliably.
constexpr size_t RELAY_ENET_CHANNELS = 8;
constexpr uint8_t RELAY_CONTROL_CHANNEL = 7;
// The WebSocket side: one binary message per session message, led by the channel (0..127) with
// this bit when reliable. Control messages lead with channel 127, reliable.
constexpr uint8_t RELAY_WS_RELIABLE = 0x80;
constexpr uint8_t RELAY_WS_CHANNEL_MASK = 0x7F;
constexpr uint8_t RELAY_WS_CONTROL_CHANNEL = 127;
constexpr uint8_t RELAY_WS_CONTROL_HEADER = RELAY_WS_CONTROL_CHANNEL | RELAY_WS_RELIABLE;
constexpr const char* RELAY_WS_SUBPROTOCOL = "grall-relay";

// Room codes: short, read aloud and typed, so no 0/O and no 1/I/L.
constexpr size_t ROOM_CODE_LENGTH = 6;
constexpr std::string_view ROOM_CODE_ALPHABET = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
// The longest text field of a control message, in bytes.
constexpr size_t RELAY_MAX_TEXT = 200;
// The longest control message: a refusal with the longest text.
constexpr size_t RELAY_MAX_CONTROL_BYTES = RELAY_CONTROL_PREFIX.size() + 2 + 1 + 1 + RELAY_MAX_TEXT;

enum class RelayOp : uint8_t { Open = 1, Join = 2, Room = 3, Paired = 4, Refused = 5, Left = 6 };

// Why the relay refused. The text that comes with it is what the player is shown; a game that
// does not know a reason still shows the text.
enum class RelayRefusal : uint8_t {
    UnknownRoom = 1,    // no room has the code, or it expired
    RoomFull = 2,       // the room already has its joiner
    NoRoomLeft = 3,     // the relay has as many rooms as it holds
    TooManyRooms = 4,   // the address has as many rooms open as it may
    TooLarge = 5,       // a message larger than the relay forwards
    TooFast = 6,        // too many messages or bytes a second
    HandshakeSlow = 7,  // no OPEN or JOIN soon enough after connecting
    Idle = 8,           // nothing heard for too long
    Malformed = 9,      // a message the relay cannot read, or one out of turn
    Version = 10,       // a control message of another protocol version
};

// client -> relay: a new room, please.
struct RelayOpenMessage {
    bool operator==(const RelayOpenMessage&) const = default;
};
// client -> relay: join the room with this code (upper case once decoded).
struct RelayJoinMessage {
    std::string code;
    bool operator==(const RelayJoinMessage&) const = default;
};
// relay -> opener: the room is open and waits for its joiner.
struct RelayRoomMessage {
    std::string code;
    bool operator==(const RelayRoomMessage&) const = default;
};
// relay -> both: the other peer is here; session messages flow from now on. The opener plays the
// host's part of the game's handshake, the joiner the joiner's.
struct RelayPairedMessage {
    bool operator==(const RelayPairedMessage&) const = default;
};
// relay -> client, and then the relay closes the connection.
struct RelayRefusedMessage {
    RelayRefusal reason = RelayRefusal::Malformed;
    std::string text;  // 1 to 200 bytes, no control characters
    bool operator==(const RelayRefusedMessage&) const = default;
};
// relay -> peer: the other peer's connection ended; the relay closes this one too.
struct RelayLeftMessage {
    bool operator==(const RelayLeftMessage&) const = default;
};

using RelayControl = std::variant<RelayOpenMessage, RelayJoinMessage, RelayRoomMessage,
                                  RelayPairedMessage, RelayRefusedMessage, RelayLeftMessage>;

RelayOp relayOp(const RelayControl& message);
// The message's bytes (without the WebSocket header byte). A code or text that could not be read
// back is written as it is; encode only what isRoomCode and the text rules accept.
std::vector<uint8_t> encodeRelayControl(const RelayControl& message);
// nullopt with the fault in error ("a relay JOIN has 4 bytes of room code, not 6") for anything
// but one well-formed control message of this protocol version.
std::optional<RelayControl> decodeRelayControl(std::span<const uint8_t> bytes, std::string& error);

// A session or control message as it travels over WebSocket: the header byte, then the message.
struct RelayFrame {
    uint8_t channel = 0;  // 0..127
    bool reliable = false;
    std::span<const uint8_t> message;  // within the bytes given to unframeWebSocketMessage
    bool isControl() const { return channel == RELAY_WS_CONTROL_CHANNEL; }
};
uint8_t webSocketHeader(uint8_t channel, bool reliable);
std::vector<uint8_t> frameWebSocketMessage(uint8_t channel, bool reliable,
                                           std::span<const uint8_t> message);
// The control message framed for WebSocket: RELAY_WS_CONTROL_HEADER, then its bytes.
std::vector<uint8_t> frameWebSocketControl(const RelayControl& message);
// nullopt with the fault in error for an empty message, one with no header byte to read.
std::optional<RelayFrame> unframeWebSocketMessage(std::span<const uint8_t> bytes,
                                                  std::string& error);

// Whether the text is a room code, in any case.
bool isRoomCode(std::string_view text);
// The code in upper case, or nullopt when it is none.
std::optional<std::string> normalizeRoomCode(std::string_view text);
// A new code, each character uniform over the alphabet, from a source of random bytes (the relay
// gives it the system's secure source; tests a fixed one).
std::string makeRoomCode(const std::function<uint8_t()>& randomByte);

// "CODE@HOST[:PORT]", "CODE@[::1]:17496": what a joiner types. The code is upper-cased; the port
// is RELAY_DEFAULT_PORT when not given. nullopt with the fault in error otherwise.
struct RelayTarget {
    std::string code;
    std::string host;  // without the brackets of an IPv6 address
    uint16_t port = RELAY_DEFAULT_PORT;
    bool operator==(const RelayTarget&) const = default;
};
std::optional<RelayTarget> parseRelayTarget(std::string_view text, std::string& error);
// "HOST[:PORT]", "[::1]:17496", "relay.example.org": where a relay is. Port 0 is refused.
std::optional<std::pair<std::string, uint16_t>> parseRelayAddress(std::string_view text,
                                                                  std::string& error);

// The line the relay sends with each refusal ("the room code ABC234 is unknown or has expired").
// code names the room of UnknownRoom and RoomFull; it is only shown when it is a room code.
std::string relayRefusalText(RelayRefusal reason, std::string_view code = {});
