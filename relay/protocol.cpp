/*
 * Encodes and decodes the relay's control messages, wraps messages for WebSocket, and parses the
 * room codes and addresses that users give. A control message is a four-byte prefix, a version
 * byte, an op byte and then the fields that op calls for; Encoder writes this layout and Reader
 * walks the fields back. Decoding is strict: a wrong size, an unknown op or left-over bytes give
 * no message but a reason in error. Codes read from messages and from join targets both go through
 * normalizeRoomCode, so one rule on length and alphabet holds for both. Nothing is kept between
 * calls.
 */
#include "relay/protocol.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace {

// Takes the raw byte because the op has not been checked yet when the name is looked up. The "?"
// gets into no message, as decodeRelayControl reports an unknown op by its number.
const char* opName(uint8_t op) {
    switch (op) {
        case static_cast<uint8_t>(RelayOp::Open):
            return "OPEN";
        case static_cast<uint8_t>(RelayOp::Join):
            return "JOIN";
        case static_cast<uint8_t>(RelayOp::Room):
            return "ROOM";
        case static_cast<uint8_t>(RelayOp::Paired):
            return "PAIRED";
        case static_cast<uint8_t>(RelayOp::Refused):
            return "REFUSED";
        case static_cast<uint8_t>(RelayOp::Left):
            return "LEFT";
        default:
            return "?";
    }
}

// Reads a control message front to back; the first fault stops it and names what was read.
class Reader {
  public:
    // Keeps a view of the bytes and a reference to the caller's error, so both must outlive the
    // reader.
    Reader(std::span<const uint8_t> bytes, std::string& error) : bytes_(bytes), error_(error) {}

    // Only the first fault is written, so a later one that merely follows from it cannot hide the
    // cause. The result is false in every case, which lets end return the call directly.
    bool fail(std::string text) {
        if (ok_) error_ = std::move(text);
        ok_ = false;
        return false;
    }
    bool ok() const { return ok_; }
    size_t left() const { return bytes_.size() - at_; }

    // The two names serve only the error text: "reason" and "REFUSED" give "a relay REFUSED ends
    // before its reason". After an earlier fault nothing more is read.
    std::optional<uint8_t> byte(const char* what, const char* message) {
        if (!ok_) return std::nullopt;
        if (left() < 1) {
            fail(std::string("a relay ") + message + " ends before its " + what);
            return std::nullopt;
        }
        return bytes_[at_++];
    }
    // Does no check of its own: the caller must first have compared count with left(), because a
    // subspan past the end is undefined behaviour.
    std::span<const uint8_t> take(size_t count) {
        auto out = bytes_.subspan(at_, count);
        at_ += count;
        return out;
    }
    // Must come after the last field. Left-over bytes are a fault: an OPEN of 7 bytes has one more
    // than its six-byte header and is refused.
    bool end(const char* message) {
        if (!ok_) return false;
        if (left() != 0) {
            return fail(std::string("a relay ") + message + " has " + std::to_string(left()) +
                        " bytes too many");
        }
        return true;
    }

  private:
    std::span<const uint8_t> bytes_;
    std::string& error_;
    size_t at_ = 0;
    bool ok_ = true;
};

bool isTextByte(uint8_t byte) {
    // Bytes from 0x80 up pass, so UTF-8 text gets through, though its encoding is not checked.
    // 0x7F is the delete character.
    return byte >= 0x20 && byte != 0x7F;
}

// With anyCase, as for JOIN, lower-case letters are accepted and the upper-case form is returned.
// Without it, as for ROOM, the code must already equal its normal form.
std::optional<std::string> readCode(Reader& reader, const char* message, bool anyCase) {
    if (!reader.ok()) return std::nullopt;
    // Only too few bytes are caught here; extra ones stay in the reader for end to refuse.
    if (reader.left() < ROOM_CODE_LENGTH) {
        reader.fail(std::string("a relay ") + message + " has " + std::to_string(reader.left()) +
                    " bytes of room code, not " + std::to_string(ROOM_CODE_LENGTH));
        return std::nullopt;
    }
    auto raw = reader.take(ROOM_CODE_LENGTH);
    std::string text(raw.begin(), raw.end());
    auto code = normalizeRoomCode(text);
    if (!code || (!anyCase && *code != text)) {
        reader.fail(std::string("a relay ") + message + "'s room code is not " +
                    std::to_string(ROOM_CODE_LENGTH) + " characters of " +
                    std::string(ROOM_CODE_ALPHABET));
        return std::nullopt;
    }
    return code;
}

std::optional<std::string> readText(Reader& reader, const char* message) {
    auto length = reader.byte("text's length", message);
    if (!length) return std::nullopt;
    // The length byte is held to its range first and only then compared with what is left. A
    // length of 5 with 3 bytes remaining is reported as 3 of its 5 bytes.
    if (*length == 0 || *length > RELAY_MAX_TEXT) {
        reader.fail(std::string("a relay ") + message + "'s text has " + std::to_string(*length) +
                    " bytes, not 1 to " + std::to_string(RELAY_MAX_TEXT));
        return std::nullopt;
    }
    if (reader.left() < *length) {
        reader.fail(std::string("a relay ") + message + "'s text has " +
                    std::to_string(reader.left()) + " of its " + std::to_string(*length) +
                    " bytes");
        return std::nullopt;
    }
    auto raw = reader.take(*length);
    for (uint8_t byte : raw) {
        if (!isTextByte(byte)) {
            reader.fail(std::string("a relay ") + message + "'s text has a control character");
            return std::nullopt;
        }
    }
    return std::string(raw.begin(), raw.end());
}

// The constructor writes the six header bytes, so whatever is appended next begins where
// decodeRelayControl starts its Reader.
struct Encoder {
    std::vector<uint8_t> bytes;
    explicit Encoder(RelayOp op) {
        bytes.reserve(RELAY_MAX_CONTROL_BYTES);
        bytes.insert(bytes.end(), RELAY_CONTROL_PREFIX.begin(), RELAY_CONTROL_PREFIX.end());
        const uint8_t header[] = {RELAY_PROTOCOL_VERSION, static_cast<uint8_t>(op)};
        bytes.insert(bytes.end(), std::begin(header), std::end(header));
    }
    void append(std::string_view value) { bytes.insert(bytes.end(), value.begin(), value.end()); }
    // The length goes out as a single byte and nothing is cut to fit, so the caller must keep
    // value within 1 to RELAY_MAX_TEXT bytes, the range readText accepts.
    void text(uint8_t reason, std::string_view value) {
        const uint8_t header[] = {reason, static_cast<uint8_t>(value.size())};
        bytes.insert(bytes.end(), std::begin(header), std::end(header));
        append(value);
    }
};

// A port of 1 to 65535 in decimal, nothing else.
std::optional<uint16_t> parsePort(std::string_view text) {
    // Five digits keep the value at 99999 or less, which cannot overflow and is left to the range
    // test below. Leading zeros count as digits: 00080 is port 80, while 000080 is refused.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit without calling it a fault, so
    // "80a" is caught only by comparing end with the text's end.
    if (fault != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

// The ':' and '%' are for IPv6 addresses and their zone names. Only single characters are judged,
// not whether they form a valid host.
bool isHostByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == ':' || c == '%';
}

}  // namespace

RelayOp relayOp(const RelayControl& message) {
    // The op number is the alternative's place in the RelayControl variant, counted from 1. The
    // variant and the RelayOp values must keep the same order, or messages go out under the wrong
    // op.
    return static_cast<RelayOp>(message.index() + 1);
}

// OPEN, PAIRED and LEFT match none of the tests and go out as the bare header. Codes are copied as
// given, so a room's code must already be in normal form for the decoder to take it.
std::vector<uint8_t> encodeRelayControl(const RelayControl& message) {
    Encoder out(relayOp(message));
    if (auto* join = std::get_if<RelayJoinMessage>(&message)) {
        out.append(join->code);
    } else if (auto* room = std::get_if<RelayRoomMessage>(&message)) {
        out.append(room->code);
    } else if (auto* refused = std::get_if<RelayRefusedMessage>(&message)) {
        out.text(static_cast<uint8_t>(refused->reason), refused->text);
    }
    return out.bytes;
}

std::optional<RelayControl> decodeRelayControl(std::span<const uint8_t> bytes, std::string& error) {
    // The size comes first because the prefix comparison and the fixed indexes 4 and 5 below read
    // without checking. Six bytes are the least that covers them.
    if (bytes.size() < RELAY_CONTROL_PREFIX.size() + 2) {
        error = "a relay control message of " + std::to_string(bytes.size()) +
                " bytes is too short for its header";
        return std::nullopt;
    }
    if (bytes.size() > RELAY_MAX_CONTROL_BYTES) {
        error = "a relay control message of " + std::to_string(bytes.size()) +
                " bytes is longer than any (" + std::to_string(RELAY_MAX_CONTROL_BYTES) + ")";
        return std::nullopt;
    }
    if (!std::equal(RELAY_CONTROL_PREFIX.begin(), RELAY_CONTROL_PREFIX.end(), bytes.begin())) {
        error = "a relay control message does not start with GRLY";
        return std::nullopt;
    }
    // Tested before the op, so a message of another version is reported as that and not as an
    // unknown op.
    uint8_t version = bytes[4];
    if (version != RELAY_PROTOCOL_VERSION) {
        error = "a relay control message of protocol version " + std::to_string(version) +
                ", not " + std::to_string(RELAY_PROTOCOL_VERSION);
        return std::nullopt;
    }
    uint8_t op = bytes[5];
    Reader reader(bytes.subspan(6), error);
    const char* name = opName(op);
    std::optional<RelayControl> out;
    // Where a field cannot be read, out stays empty and the reader has already put the reason in
    // error.
    switch (op) {
        case static_cast<uint8_t>(RelayOp::Open):
            out = RelayOpenMessage{};
            break;
        case static_cast<uint8_t>(RelayOp::Join):
            if (auto code = readCode(reader, name, true)) out = RelayJoinMessage{*code};
            break;
        case static_cast<uint8_t>(RelayOp::Room):
            if (auto code = readCode(reader, name, false)) out = RelayRoomMessage{*code};
            break;
        case static_cast<uint8_t>(RelayOp::Paired):
            out = RelayPairedMessage{};
            break;
        case static_cast<uint8_t>(RelayOp::Refused): {
            auto reason = reader.byte("reason", name);
            // Only 0 is refused. Another number without a RelayRefusal of its own is passed on,
            // and relayRefusalText has a general sentence for it.
            if (reason && *reason == 0) {
                reader.fail("a relay REFUSED has reason 0");
                break;
            }
            // If the reason byte was missing, this returns nothing as well, since the reader reads
            // no further after a fault, and the first message stands.
            auto text = readText(reader, name);
            if (reason && text)
                out = RelayRefusedMessage{static_cast<RelayRefusal>(*reason), *text};
            break;
        }
        case static_cast<uint8_t>(RelayOp::Left):
            out = RelayLeftMessage{};
            break;
        default:
            error = "a relay control message has the unknown op " + std::to_string(op);
            return std::nullopt;
    }
    // When out is empty, end is not called; otherwise the message counts only if its fields used
    // up all the bytes.
    if (!out || !reader.end(name)) return std::nullopt;
    return out;
}

uint8_t webSocketHeader(uint8_t channel, bool reliable) {
    // Channel bits outside the mask are dropped without a fault, so the channel must fit in it.
    return static_cast<uint8_t>((channel & RELAY_WS_CHANNEL_MASK) |
                                (reliable ? RELAY_WS_RELIABLE : 0));
}

std::vector<uint8_t> frameWebSocketMessage(uint8_t channel, bool reliable,
                                           std::span<const uint8_t> message) {
    std::vector<uint8_t> out;
    out.reserve(message.size() + 1);
    out.push_back(webSocketHeader(channel, reliable));
    out.insert(out.end(), message.begin(), message.end());
    return out;
}

std::vector<uint8_t> frameWebSocketControl(const RelayControl& message) {
    auto bytes = encodeRelayControl(message);
    // A control message keeps its whole header inside the frame: a framed OPEN is 7 bytes, one for
    // the frame and six for the message.
    return frameWebSocketMessage(RELAY_WS_CONTROL_CHANNEL, true, bytes);
}

std::optional<RelayFrame> unframeWebSocketMessage(std::span<const uint8_t> bytes,
                                                  std::string& error) {
    if (bytes.empty()) {
        error = "a relay WebSocket message is empty, without its header byte";
        return std::nullopt;
    }
    RelayFrame frame;
    frame.channel = bytes[0] & RELAY_WS_CHANNEL_MASK;
    frame.reliable = (bytes[0] & RELAY_WS_RELIABLE) != 0;
    // This is a view into the caller's bytes, not a copy, so the frame must not be used after they
    // are gone. A lone header byte gives an empty message, which is no fault here.
    frame.message = bytes.subspan(1);
    return frame;
}

bool isRoomCode(std::string_view text) {
    return normalizeRoomCode(text).has_value();
}

// Nothing is trimmed, so a code with a blank before or after it fails on its length.
std::optional<std::string> normalizeRoomCode(std::string_view text) {
    if (text.size() != ROOM_CODE_LENGTH) return std::nullopt;
    std::string out(text);
    for (char& c : out) {
        // Folding comes before the lookup, so the alphabet is searched for the upper-case letter.
        // Characters other than a to z are looked up as they are.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (ROOM_CODE_ALPHABET.find(c) == std::string_view::npos) return std::nullopt;
    }
    return out;
}

std::string makeRoomCode(const std::function<uint8_t()>& randomByte) {
    // Bytes at or above the largest multiple of the alphabet's size are drawn again, so that
    // every character is as likely as any other.
    constexpr unsigned ALPHABET_SIZE = ROOM_CODE_ALPHABET.size();
    // The integer division comes first: an alphabet of 31 characters would give 256 / 31 = 8 and a
    // limit of 248, with bytes 248 to 255 drawn again.
    constexpr unsigned UNBIASED_LIMIT = 256 / ALPHABET_SIZE * ALPHABET_SIZE;
    std::string out;
    // A rejected byte adds nothing, so randomByte may be called more than ROOM_CODE_LENGTH times
    // and must keep giving fresh values for the loop to end.
    while (out.size() < ROOM_CODE_LENGTH) {
        unsigned byte = randomByte();
        if (byte < UNBIASED_LIMIT) out.push_back(ROOM_CODE_ALPHABET[byte % ALPHABET_SIZE]);
    }
    return out;
}

// Returns the host without brackets, and the port or its default. "[::]:9000" gives "::" and 9000,
// "relay:9000" gives "relay" and 9000, and a bare "::" gives "::" with the default port.
std::optional<std::pair<std::string, uint16_t>> parseRelayAddress(std::string_view text,
                                                                  std::string& error) {
    std::string_view host;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string_view::npos) {
            error = "the relay's address has a '[' without its ']'";
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        auto rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                error = "the relay's address has something other than :PORT after its ']'";
                return std::nullopt;
            }
            port = rest.substr(1);
            if (port.empty()) {
                error = "the relay's address ends in ':' without its port";
                return std::nullopt;
            }
        }
    } else {
        auto colon = text.rfind(':');
        // Two colons or more are a bare IPv6 address, which cannot carry a port.
        if (colon != std::string_view::npos && text.find(':') == colon) {
            host = text.substr(0, colon);
            port = text.substr(colon + 1);
            if (port.empty()) {
                error = "the relay's address ends in ':' without its port";
                return std::nullopt;
            }
        } else {
            host = text;
        }
    }
    // An empty text, ":80" and "[]" all end up here.
    if (host.empty()) {
        error = "the relay's address has no host";
        return std::nullopt;
    }
    // 253 characters is the longest a DNS name can be in its written form.
    if (host.size() > 253) {
        error = "the relay's host name is longer than 253 characters";
        return std::nullopt;
    }
    for (char c : host) {
        if (!isHostByte(c)) {
            error = "the relay's host has a character no host name or address has";
            return std::nullopt;
        }
    }
    uint16_t number = RELAY_DEFAULT_PORT;
    // Empty can only mean that no port was written, because both forms that end in ':' have
    // already been refused.
    if (!port.empty()) {
        auto parsed = parsePort(port);
        if (!parsed) {
            error = "the relay's port is not a number from 1 to 65535";
            return std::nullopt;
        }
        number = *parsed;
    }
    return std::pair{std::string(host), number};
}

std::optional<RelayTarget> parseRelayTarget(std::string_view text, std::string& error) {
    // The first '@' splits the text. A second one would fall into the host, where isHostByte
    // refuses it.
    auto at = text.find('@');
    if (at == std::string_view::npos) {
        error = "a room to join is CODE@HOST[:PORT], with an '@'";
        return std::nullopt;
    }
    // The code is checked before the address, so when both are wrong the error is about the code.
    auto code = normalizeRoomCode(text.substr(0, at));
    if (!code) {
        error = "a room code is " + std::to_string(ROOM_CODE_LENGTH) + " characters of " +
                std::string(ROOM_CODE_ALPHABET);
        return std::nullopt;
    }
    auto address = parseRelayAddress(text.substr(at + 1), error);
    if (!address) return std::nullopt;
    return RelayTarget{*code, address->first, address->second};
}

std::string relayRefusalText(RelayRefusal reason, std::string_view code) {
    std::string room;
    // The code is shown only when it is a valid one, so no arbitrary text gets into the sentence.
    // room brings its own leading blank, and the wording reads properly with or without it.
    if (isRoomCode(code)) room.append(" ").append(code);
    switch (reason) {
        case RelayRefusal::UnknownRoom:
            return "the room code" + room + " is unknown or has expired";
        case RelayRefusal::RoomFull:
            return "the room" + room + " is already full";
        case RelayRefusal::NoRoomLeft:
            return "this relay has no room left";
        case RelayRefusal::TooManyRooms:
            return "too many rooms from your address";
        case RelayRefusal::TooLarge:
            return "messages too large";
        case RelayRefusal::TooFast:
            return "too many messages a second";
        case RelayRefusal::HandshakeSlow:
            return "the handshake took too long";
        case RelayRefusal::Idle:
            return "nothing was heard for too long";
        case RelayRefusal::Malformed:
            return "a message the relay cannot read";
        case RelayRefusal::Version:
            return "the relay speaks another protocol version";
    }
    // Reached by a reason number that no case names, which decodeRelayControl lets through.
    return "the relay refused";
}
