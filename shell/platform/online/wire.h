#pragma once
// The messages the two sides of an online session exchange, and a strict reader for them: every
// field is checked and nothing may be left over, so a broken or hostile peer is caught at its
// first wrong byte and never makes the reader allocate more than one packet's worth.
//
// Integers are little-endian. Every handshake message starts with the same greeting in every
// protocol version (its type, "GRAL", the protocol version, the program version), so a side can
// always tell which version the other runs, even one whose messages it cannot read.
//
// Called by the online session as it sends and reads each message, and by fuzz_online.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "shell/platform/machine/keyboard.h"

constexpr uint16_t ONLINE_PROTOCOL_VERSION = 1;
// "GRAL", sent as the data of ENet's connect request too.
constexpr uint32_t ONLINE_MAGIC = 0x4C415247;

// The handshake travels reliably on one channel, the keys unsequenced on the other.
enum class OnlineChannel : uint8_t { Handshake = 0, Keys = 1 };
constexpr int ONLINE_CHANNELS = 2;

// Limits of a packet, far above what a side ever sends.
constexpr int MAX_TICKS_PER_PACKET = 16;
// A side's keys in one tick: no more can reach the keyboard buffer.
constexpr int MAX_KEYS_PER_TICK = KEYBOARD_BUFFER_KEYS;
constexpr int MAX_DIGESTS_PER_PACKET = 2;
constexpr size_t MAX_VERSION_LENGTH = 64;
constexpr size_t MAX_SETTINGS_BYTES = 4096;
constexpr int MIN_INPUT_DELAY = 1;
constexpr int MAX_INPUT_DELAY = 4;
// The largest packet that may be received at all (a welcome with the largest settings file).
constexpr size_t MAX_ONLINE_PACKET = 8192;

// SHA-256 of the sprite sheets, or of the settings file.
using DataDigest = std::array<uint8_t, 32>;
// The first 8 bytes of a SHA-256 of the state of the game at a tick.
using StateDigest = uint64_t;

struct Greeting {
    uint16_t protocol = ONLINE_PROTOCOL_VERSION;
    std::string program;  // 1 to 64 printable ASCII characters
    bool operator==(const Greeting&) const = default;
};

// The joiner's first message.
struct HelloMessage {
    Greeting greeting;
    DataDigest sheets{};
    bool operator==(const HelloMessage&) const = default;
};

// The host measures the round trip with a few of these; the joiner sends each straight back.
struct ProbeMessage {
    uint32_t sequence = 0;
    uint32_t sentAt = 0;  // the host's own clock, in a unit of its own (echoed as it came)
    bool operator==(const ProbeMessage&) const = default;
};
struct EchoMessage {
    uint32_t sequence = 0;
    uint32_t sentAt = 0;
    bool operator==(const EchoMessage&) const = default;
};

// The host's answer when everything matches: the session plays with its seed and its settings.
struct WelcomeMessage {
    Greeting greeting;
    DataDigest sheets{};
    uint64_t seed = 0;
    std::vector<uint8_t> settings;  // the host's Defaults.set, byte for byte
    DataDigest settingsDigest{};
    uint8_t inputDelay = 2;
    bool operator==(const WelcomeMessage&) const = default;
};

// What differs, as bits of RefuseMessage::reasons.
constexpr uint8_t REFUSED_PROTOCOL = 1;
constexpr uint8_t REFUSED_PROGRAM = 2;
constexpr uint8_t REFUSED_SHEETS = 4;
constexpr uint8_t REFUSED_SETTINGS = 8;
constexpr uint8_t REFUSED_ALL = 15;

struct RefuseMessage {
    Greeting greeting;
    uint8_t reasons = 0;  // at least one bit
    bool operator==(const RefuseMessage&) const = default;
};

// A handshake message of another protocol version: only its greeting can be read.
struct ForeignMessage {
    uint8_t type = 0;
    Greeting greeting;
    std::vector<uint8_t> rest;
    bool operator==(const ForeignMessage&) const = default;
};

struct DigestEntry {
    uint32_t tick = 0;
    StateDigest digest = 0;
    bool operator==(const DigestEntry&) const = default;
};

// Sent at every tick and while waiting: the sender's keys of the ticks the receiver has not
// acknowledged, what the sender has received, the input delay, state digests and timing.
struct KeysMessage {
    uint32_t firstTick = 0;
    std::vector<std::vector<TypedKey>> ticks;  // the keys of firstTick, firstTick + 1, ...
    uint32_t keysAck = 0;                      // the receiver's keys of every tick below are in
    uint32_t delayFrom = 0;                    // from this tick on the input delay is delay
    uint8_t delay = 2;
    uint32_t digestAck = 0;  // the receiver's digests of every tick below are in
    std::vector<DigestEntry> digests;
    uint32_t sentAt = 0;    // the sender's own clock, in a unit of its own (echoed as it came)
    uint32_t echoOf = 0;    // sentAt of the last message the sender received
    uint16_t echoHeld = 0;  // milliseconds since it received that message
    bool operator==(const KeysMessage&) const = default;
};

enum class GoodbyeReason : uint8_t {
    Finished = 1,   // the game ended on this side: the series is over, or Esc in a match
    Closed = 2,     // the player closed the window or cancelled
    Desync = 3,     // the two sides' states differ
    Failed = 4,     // this side ended on a failure of its own
    Violation = 5,  // the other side broke the protocol
    TickLimit = 6,  // --max-ticks
};

struct GoodbyeMessage {
    GoodbyeReason reason = GoodbyeReason::Finished;
    uint32_t tick = 0;  // the sender's tick when it ended
    bool operator==(const GoodbyeMessage&) const = default;
};

using OnlineMessage = std::variant<HelloMessage, ProbeMessage, EchoMessage, WelcomeMessage,
                                   RefuseMessage, ForeignMessage, KeysMessage, GoodbyeMessage>;

OnlineChannel messageChannel(const OnlineMessage& message);
std::vector<uint8_t> encodeMessage(const OnlineMessage& message);
// One packet received on the channel. nullopt with the fault in error ("a keys packet ends in
// the keys of its tick 3") for anything but a well-formed message of that channel.
std::optional<OnlineMessage> decodeMessage(OnlineChannel channel, std::span<const uint8_t> bytes,
                                           std::string& error);

// A key as one byte on the wire: Backspace, Tab, Enter, Esc and the printable characters as
// themselves, the cursor keys as 1 to 4. nullopt for a key no keyboard or script types.
std::optional<uint8_t> keyToWire(TypedKey key);
std::optional<TypedKey> keyFromWire(uint8_t byte);

// Why a handshake was refused, the same line on both sides: "the host runs grall 1.1 (protocol
// 2), the joiner grall 1.0 (protocol 1): both need the same version", "the sprite sheets ...
// differ", ...
std::string refusalText(uint8_t reasons, const Greeting& host, const Greeting& joiner);
