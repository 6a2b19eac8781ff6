/*
 * Turns the messages of an online session into packet bytes and back. encodeMessage writes a
 * message's fields through a Writer; decodeMessage checks the packet's size, picks a decoder by
 * channel and reads through a Reader that remembers the first fault, so the caller gets either a
 * whole checked message or nullopt with a line saying what was wrong. The two directions share no
 * table of fields: the order of writes and reads must be kept the same by hand. Typed keys travel
 * as one byte each, and refusalText words a refused handshake for the player.
 */
#include "shell/platform/online/wire.h"

#include <type_traits>

namespace {

// Message types: the first byte of every packet.
constexpr uint8_t TYPE_HELLO = 1;
constexpr uint8_t TYPE_PROBE = 2;
constexpr uint8_t TYPE_ECHO = 3;
constexpr uint8_t TYPE_WELCOME = 4;
constexpr uint8_t TYPE_REFUSE = 5;
// The handshake decoder knows types 1 to 5 and the keys decoder 16 and 17, so a message sent on
// the other channel is refused as an unknown type.
constexpr uint8_t TYPE_KEYS = 16;
constexpr uint8_t TYPE_GOODBYE = 17;

// The arrows have no character to send, so they get bytes of their own. These must stay apart from
// the printable range and the control keys that go as their character, or keyFromWire would take
// one for the other.
constexpr uint8_t WIRE_UP = 1;
constexpr uint8_t WIRE_DOWN = 2;
constexpr uint8_t WIRE_LEFT = 3;
constexpr uint8_t WIRE_RIGHT = 4;

class Writer {
  public:
    void u8(uint8_t value) { bytes_.push_back(value); }
    // Low byte first, whatever the machine's own order: 0x1234 goes out as 34 12. Reader::number
    // puts it together the same way.
    void u16(uint16_t value) {
        for (int i = 0; i < 2; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    void u32(uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    void u64(uint64_t value) {
        for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    void raw(std::span<const uint8_t> data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    // Writes the type as well, while Reader::greetingAfterType starts behind it, because the
    // decoder has already read the type to choose its case. The text's length goes ahead of it in
    // one byte.
    void greeting(uint8_t type, const Greeting& g) {
        u8(type);
        u32(ONLINE_MAGIC);
        u16(g.protocol);
        u8(static_cast<uint8_t>(g.program.size()));
        for (char c : g.program) u8(static_cast<uint8_t>(c));
    }
    // A key without a wire byte goes out as 0, which keyFromWire does not know, so the receiver
    // refuses the whole packet. Only keys that keyToWire accepts belong in the list.
    void keys(const std::vector<TypedKey>& keys) {
        u8(static_cast<uint8_t>(keys.size()));
        for (TypedKey key : keys) u8(keyToWire(key).value_or(0));
    }
    // Moves the buffer out, so this is the last call on a Writer.
    std::vector<uint8_t> take() { return std::move(bytes_); }

  private:
    std::vector<uint8_t> bytes_;
};

// Reads fields in order; the first fault is kept and every later read gives zeros, so a decoder
// reads straight through and looks at the fault once.
class Reader {
  public:
    // The bytes are only viewed, so they must outlive the Reader. `what` opens each fault's
    // message, as in "a keys packet has 3 bytes too many".
    Reader(std::span<const uint8_t> bytes, std::string what)
        : bytes_(bytes), what_(std::move(what)) {}

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // Later faults are dropped, since they may only follow from the zeros read after the first
    // one.
    void fail(const std::string& why) {
        if (error_.empty()) error_ = what_ + " " + why;
    }
    // `field` names what was being read, for the message of a packet that ends too soon.
    uint64_t number(int size, const char* field) {
        if (!ok()) return 0;
        // Compares with what is left instead of adding to pos_. The difference cannot wrap below
        // zero, because pos_ moves only after such a check has passed.
        if (bytes_.size() - pos_ < static_cast<size_t>(size)) {
            fail("of " + std::to_string(bytes_.size()) + " bytes ends inside its " + field);
            return 0;
        }
        uint64_t value = 0;
        // The bytes 34 12 give 0x34 | 0x12 << 8 = 0x1234. Widening each byte to 64 bits first lets
        // the shift reach the eighth byte.
        for (int i = 0; i < size; ++i) value |= uint64_t{bytes_[pos_ + i]} << (8 * i);
        pos_ += static_cast<size_t>(size);
        return value;
    }
    uint8_t u8(const char* field) { return static_cast<uint8_t>(number(1, field)); }
    uint16_t u16(const char* field) { return static_cast<uint16_t>(number(2, field)); }
    uint32_t u32(const char* field) { return static_cast<uint32_t>(number(4, field)); }
    uint64_t u64(const char* field) { return number(8, field); }
    std::vector<uint8_t> bytes(size_t count, const char* field) {
        if (!ok()) return {};
        if (bytes_.size() - pos_ < count) {
            fail("of " + std::to_string(bytes_.size()) + " bytes ends inside its " + field);
            return {};
        }
        std::vector<uint8_t> out(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                 bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + count));
        pos_ += count;
        return out;
    }
    DataDigest digest(const char* field) {
        DataDigest out{};
        std::vector<uint8_t> read = bytes(out.size(), field);
        // After a fault `read` is empty, so nothing is copied and the digest stays all zeros.
        if (ok()) std::copy(read.begin(), read.end(), out.begin());
        return out;
    }
    // Takes whatever is left, possibly nothing, so that finish finds no bytes over.
    std::vector<uint8_t> rest() { return bytes(bytes_.size() - pos_, "rest"); }
    // Called once after the last field: a packet longer than its message is as wrong as one too
    // short.
    void finish() {
        if (ok() && pos_ != bytes_.size()) {
            fail("has " + std::to_string(bytes_.size() - pos_) + " bytes too many");
        }
    }

    // Reads the part that must be understood before the versions can be compared. Another protocol
    // number is no fault here; decodeHandshake decides what to do with it.
    Greeting greetingAfterType() {
        Greeting g;
        if (u32("magic") != ONLINE_MAGIC && ok()) {
            fail("is not a grall handshake (it does not start with GRAL)");
        }
        g.protocol = u16("protocol version");
        const uint8_t length = u8("program version");
        std::vector<uint8_t> text = bytes(length, "program version");
        if (ok() && (length == 0 || length > MAX_VERSION_LENGTH)) {
            fail("has a program version of " + std::to_string(length) + " characters (1 to " +
                 std::to_string(MAX_VERSION_LENGTH) + ")");
        }
        for (uint8_t c : text) {
            if ((c < 0x20 || c > 0x7E) && ok())
                fail("has a program version that is not ASCII text");
        }
        g.program.assign(text.begin(), text.end());
        return g;
    }

    // `tick` is the place in the packet, counted from 0, not the session's tick, and serves only
    // the fault's message.
    std::vector<TypedKey> keys(int tick) {
        const uint8_t count = u8("key count");
        std::vector<TypedKey> out;
        if (!ok()) return out;
        if (count > MAX_KEYS_PER_TICK) {
            fail("holds " + std::to_string(count) + " keys for its tick " + std::to_string(tick) +
                 " (at most " + std::to_string(MAX_KEYS_PER_TICK) + ")");
            return out;
        }
        for (int i = 0; i < count && ok(); ++i) {
            const uint8_t byte = u8("keys");
            auto key = keyFromWire(byte);
            // A packet that ended here gave a 0 for the byte; leaving now keeps that from being
            // looked at as a key code.
            if (!ok()) break;
            if (!key) {
                fail("holds the key code " + std::to_string(byte) + ", which no keyboard types");
                break;
            }
            out.push_back(*key);
        }
        return out;
    }

  private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    std::string what_;
    std::string error_;
};

// The tick count goes near the front, but the keys themselves come last, behind the digests. Both
// counts are cut to one byte, so the lists must already be within the limits readKeysMessage
// checks.
void writeKeysMessage(Writer& w, const KeysMessage& m) {
    w.u8(TYPE_KEYS);
    w.u32(m.firstTick);
    w.u8(static_cast<uint8_t>(m.ticks.size()));
    w.u32(m.keysAck);
    w.u32(m.delayFrom);
    w.u8(m.delay);
    w.u32(m.digestAck);
    w.u8(static_cast<uint8_t>(m.digests.size()));
    for (const DigestEntry& d : m.digests) {
        w.u32(d.tick);
        w.u64(d.digest);
    }
    w.u32(m.sentAt);
    w.u32(m.echoOf);
    w.u16(m.echoHeld);
    for (const auto& keys : m.ticks) w.keys(keys);
}

// After a fault this still returns a message, partly filled with zeros. The caller must ask the
// Reader before using it, as decodeKeys does.
KeysMessage readKeysMessage(Reader& r) {
    KeysMessage m;
    m.firstTick = r.u32("first tick");
    const uint8_t tickCount = r.u8("tick count");
    if (r.ok() && tickCount > MAX_TICKS_PER_PACKET) {
        r.fail("holds " + std::to_string(tickCount) + " ticks (at most " +
               std::to_string(MAX_TICKS_PER_PACKET) + ")");
    }
    // Added in 64 bits, since a 32-bit sum would wrap: a first tick of 0xFFFFFFFE with 3 ticks
    // would come to 1 and pass.
    if (r.ok() && uint64_t{m.firstTick} + tickCount > UINT32_MAX) {
        r.fail("holds ticks past the last tick a session can reach");
    }
    m.keysAck = r.u32("keys acknowledgement");
    m.delayFrom = r.u32("input delay tick");
    m.delay = r.u8("input delay");
    if (r.ok() && (m.delay < MIN_INPUT_DELAY || m.delay > MAX_INPUT_DELAY)) {
        r.fail("sets an input delay of " + std::to_string(m.delay) + " ticks (1 to 4)");
    }
    m.digestAck = r.u32("digest acknowledgement");
    const uint8_t digestCount = r.u8("digest count");
    if (r.ok() && digestCount > MAX_DIGESTS_PER_PACKET) {
        r.fail("holds " + std::to_string(digestCount) + " state digests (at most " +
               std::to_string(MAX_DIGESTS_PER_PACKET) + ")");
    }
    // Asking ok() in the condition keeps a count over the limit from adding any entry, and ends
    // the loop at the first digest cut short.
    for (int i = 0; i < digestCount && r.ok(); ++i) {
        DigestEntry d;
        d.tick = r.u32("digest tick");
        d.digest = r.u64("digest");
        m.digests.push_back(d);
    }
    m.sentAt = r.u32("time");
    m.echoOf = r.u32("echoed time");
    m.echoHeld = r.u16("echo delay");
    // Entry i holds the keys of tick firstTick + i. A tick without keys still takes one byte, its
    // count of 0, so the places stay in step.
    for (int i = 0; i < tickCount && r.ok(); ++i) m.ticks.push_back(r.keys(i));
    return m;
}

std::string describeChannel(OnlineChannel channel) {
    return channel == OnlineChannel::Handshake ? "a handshake packet" : "a keys packet";
}

std::optional<OnlineMessage> decodeHandshake(std::span<const uint8_t> bytes, std::string& error) {
    Reader r(bytes, "a handshake packet");
    const uint8_t type = r.u8("type");
    std::optional<OnlineMessage> message;
    switch (type) {
        case TYPE_HELLO:
        case TYPE_WELCOME:
        case TYPE_REFUSE: {
            Greeting greeting = r.greetingAfterType();
            // Another protocol may lay out what follows the greeting differently, so the rest is
            // kept as plain bytes and not judged. The greeting survives, and with it the other
            // side's version. Its text is moved away here, so the break must come before the cases
            // below.
            if (r.ok() && greeting.protocol != ONLINE_PROTOCOL_VERSION) {
                ForeignMessage foreign;
                foreign.type = type;
                foreign.greeting = std::move(greeting);
                foreign.rest = r.rest();
                message = std::move(foreign);
                break;
            }
            if (type == TYPE_HELLO) {
                message = HelloMessage{greeting, r.digest("sprite sheet digest")};
            } else if (type == TYPE_WELCOME) {
                WelcomeMessage w;
                w.greeting = greeting;
                w.sheets = r.digest("sprite sheet digest");
                w.seed = r.u64("seed");
                const uint16_t length = r.u16("settings length");
                // Once this fails, the read below returns nothing, so oversized settings are never
                // copied.
                if (r.ok() && length > MAX_SETTINGS_BYTES) {
                    r.fail("holds settings of " + std::to_string(length) + " bytes (at most " +
                           std::to_string(MAX_SETTINGS_BYTES) + ")");
                }
                w.settings = r.bytes(length, "settings");
                // Only read, not compared with the settings: decoding judges a message's form, and
                // the comparison is left to whoever receives it.
                w.settingsDigest = r.digest("settings digest");
                w.inputDelay = r.u8("input delay");
                if (r.ok() && (w.inputDelay < MIN_INPUT_DELAY || w.inputDelay > MAX_INPUT_DELAY)) {
                    r.fail("proposes an input delay of " + std::to_string(w.inputDelay) +
                           " ticks (1 to 4)");
                }
                message = std::move(w);
            } else {
                RefuseMessage refuse{greeting, r.u8("reasons")};
                // At least one reason must be set, and no bit outside REFUSED_ALL. A new reason
                // has to be added to that mask, or its packets are refused here.
                if (r.ok() && (refuse.reasons == 0 || (refuse.reasons & ~REFUSED_ALL) != 0)) {
                    r.fail("refuses for the unknown reasons " + std::to_string(refuse.reasons));
                }
                message = std::move(refuse);
            }
            break;
        }
        case TYPE_PROBE:
        case TYPE_ECHO: {
            const uint32_t sequence = r.u32("sequence number");
            const uint32_t sentAt = r.u32("time");
            if (type == TYPE_PROBE) {
                message = ProbeMessage{sequence, sentAt};
            } else {
                message = EchoMessage{sequence, sentAt};
            }
            break;
        }
        default:
            // An empty packet comes here as well, its type read as 0, but its fault is already
            // kept and says more.
            if (r.ok()) r.fail("has the unknown type " + std::to_string(type));
            break;
    }
    r.finish();
    if (!r.ok()) {
        error = r.error();
        return std::nullopt;
    }
    // Without a fault the message is set: each known type fills it, and an unknown one fails.
    return message;
}

std::optional<OnlineMessage> decodeKeys(std::span<const uint8_t> bytes, std::string& error) {
    Reader r(bytes, "a keys packet");
    const uint8_t type = r.u8("type");
    std::optional<OnlineMessage> message;
    if (type == TYPE_KEYS) {
        message = readKeysMessage(r);
    } else if (type == TYPE_GOODBYE) {
        GoodbyeMessage goodbye;
        const uint8_t reason = r.u8("reason");
        goodbye.tick = r.u32("tick");
        // The cast below runs even for a bad reason, but the fault kept here makes the function
        // drop that message. A reason numbered outside 1 to 6 needs this range widened.
        if (r.ok() && (reason < 1 || reason > 6)) {
            r.fail("says goodbye for the unknown reason " + std::to_string(reason));
        }
        goodbye.reason = static_cast<GoodbyeReason>(reason);
        message = goodbye;
    } else if (r.ok()) {
        r.fail("has the unknown type " + std::to_string(type));
    }
    r.finish();
    if (!r.ok()) {
        error = r.error();
        return std::nullopt;
    }
    return message;
}

}  // namespace

// An extended key has character 0 and is known by its scan code, here written as a letter: 'H' is
// the up arrow. A typed capital H has the character 'H' and scan code 0, and goes as 0x48.
std::optional<uint8_t> keyToWire(TypedKey key) {
    if (key.character == 0) {
        switch (key.scanCode) {
            case 'H':
                return WIRE_UP;
            case 'P':
                return WIRE_DOWN;
            case 'K':
                return WIRE_LEFT;
            case 'M':
                return WIRE_RIGHT;
            default:
                return std::nullopt;
        }
    }
    // The single byte has no room for both codes, and keyFromWire would bring the key back with
    // scan code 0, a different key from the one typed.
    if (key.scanCode != 0) return std::nullopt;
    const uint8_t c = key.character;
    if (c == KEY_BACKSPACE || c == KEY_TAB || c == KEY_ENTER || c == KEY_ESC) return c;
    if (c >= 0x20 && c <= 0x7E) return c;
    return std::nullopt;
}

// The reverse of keyToWire, and it must accept exactly the bytes that one produces. Both sides
// have to see the same key, so a change to either function belongs in both. Any other byte, 0
// included, gives nullopt.
std::optional<TypedKey> keyFromWire(uint8_t byte) {
    switch (byte) {
        case WIRE_UP:
            return extendedKey('H');
        case WIRE_DOWN:
            return extendedKey('P');
        case WIRE_LEFT:
            return extendedKey('K');
        case WIRE_RIGHT:
            return extendedKey('M');
        default:
            break;
    }
    if (byte == KEY_BACKSPACE || byte == KEY_TAB || byte == KEY_ENTER || byte == KEY_ESC ||
        (byte >= 0x20 && byte <= 0x7E)) {
        return TypedKey{byte, 0};
    }
    return std::nullopt;
}

// Must agree with the decoders, each of which knows only its own channel's types. A new kind of
// message counts as a handshake unless it is named here.
OnlineChannel messageChannel(const OnlineMessage& message) {
    if (std::holds_alternative<KeysMessage>(message) ||
        std::holds_alternative<GoodbyeMessage>(message)) {
        return OnlineChannel::Keys;
    }
    return OnlineChannel::Handshake;
}

// Checks no limits: sizes are cut to the width of their count fields, so the caller must keep
// lists and texts within what the decoders accept.
std::vector<uint8_t> encodeMessage(const OnlineMessage& message) {
    Writer w;
    std::visit(
        [&w](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, HelloMessage>) {
                w.greeting(TYPE_HELLO, m.greeting);
                w.raw(m.sheets);
            } else if constexpr (std::is_same_v<T, ProbeMessage>) {
                w.u8(TYPE_PROBE);
                w.u32(m.sequence);
                w.u32(m.sentAt);
            } else if constexpr (std::is_same_v<T, EchoMessage>) {
                w.u8(TYPE_ECHO);
                w.u32(m.sequence);
                w.u32(m.sentAt);
            } else if constexpr (std::is_same_v<T, WelcomeMessage>) {
                w.greeting(TYPE_WELCOME, m.greeting);
                w.raw(m.sheets);
                w.u64(m.seed);
                w.u16(static_cast<uint16_t>(m.settings.size()));
                w.raw(m.settings);
                w.raw(m.settingsDigest);
                w.u8(m.inputDelay);
            } else if constexpr (std::is_same_v<T, RefuseMessage>) {
                w.greeting(TYPE_REFUSE, m.greeting);
                w.u8(m.reasons);
            } else if constexpr (std::is_same_v<T, ForeignMessage>) {
                // Goes out with the type, protocol and bytes it holds, so a decoded foreign
                // message is encoded to the same packet again.
                w.greeting(m.type, m.greeting);
                w.raw(m.rest);
            } else if constexpr (std::is_same_v<T, KeysMessage>) {
                writeKeysMessage(w, m);
            } else {
                // A kind added to OnlineMessage without a branch of its own stops the build here,
                // instead of going out as a goodbye.
                static_assert(std::is_same_v<T, GoodbyeMessage>);
                w.u8(TYPE_GOODBYE);
                w.u8(static_cast<uint8_t>(m.reason));
                w.u32(m.tick);
            }
        },
        message);
    return w.take();
}

std::optional<OnlineMessage> decodeMessage(OnlineChannel channel, std::span<const uint8_t> bytes,
                                           std::string& error) {
    // Checked before any field is read, for both channels, so the decoders work on a bounded
    // packet.
    if (bytes.size() > MAX_ONLINE_PACKET) {
        error = describeChannel(channel) + " of " + std::to_string(bytes.size()) +
                " bytes is larger than any message (" + std::to_string(MAX_ONLINE_PACKET) + ")";
        return std::nullopt;
    }
    if (channel == OnlineChannel::Handshake) return decodeHandshake(bytes, error);
    if (channel == OnlineChannel::Keys) return decodeKeys(bytes, error);
    // Reached when the channel came from a number that is neither of the two named values.
    error = "a packet came on the unknown channel " + std::to_string(static_cast<int>(channel));
    return std::nullopt;
}

namespace {

// The program's version text ("grall 1.0.0 (commit 0123456789ab)") and the protocol's.
std::string describe(const Greeting& g) {
    return g.program + ", protocol " + std::to_string(g.protocol);
}

}  // namespace

std::string refusalText(uint8_t reasons, const Greeting& host, const Greeting& joiner) {
    // A version difference is told alone, even when the sheets or settings bits are set too: the
    // player has to settle that one first.
    if ((reasons & (REFUSED_PROTOCOL | REFUSED_PROGRAM)) != 0) {
        return "the host runs " + describe(host) + "; the joiner " + describe(joiner) +
               ": both need the same version";
    }
    const std::string sheets =
        "the sprite sheets of the two data folders, or the character shapes of --font, differ";
    if ((reasons & REFUSED_SHEETS) != 0 && (reasons & REFUSED_SETTINGS) != 0) {
        return sheets + ", and the host's Defaults.set did not arrive as sent";
    }
    if ((reasons & REFUSED_SHEETS) != 0) return sheets + ": both need the same";
    // Reasons of 0 would end up here too, but decodeHandshake refuses such a packet.
    return "the host's Defaults.set did not arrive as sent (its digest differs)";
}
