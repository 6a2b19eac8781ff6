/*
 * Keeps the relay's peers and two-player rooms and decides what is forwarded, refused or closed. A
 * peer starts Fresh; its OPEN or JOIN puts it in a room, and once two are there session() hands
 * each one's messages to the other's link unread. Refusals, lost connections and timeouts meet in
 * endRoom(), which drops the room and closes whoever is left. The calls share their maps without a
 * lock, so they must not overlap, and timeouts take effect only when sweep() is called.
 */
#include "relay/rooms.h"

#include <algorithm>
#include <cstdio>

namespace {

double secondsBetween(RelayClock::time_point from, RelayClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

Rooms::Rooms(RelayLimits limits, RandomByte randomByte, Log log)
    : limits_(limits), randomByte_(std::move(randomByte)), log_(std::move(log)) {}

// Ids count up from 1, which leaves 0 to mean no joiner or no partner. The link and the side
// string are kept as pointers, so both must outlive the peer's entry, which disconnected()
// removes.
Rooms::PeerId Rooms::connected(RelayLink& link, std::string address, std::string shown,
                               const char* side, RelayClock::time_point now) {
    PeerId id = nextId_++;
    Peer& peer = peers_[id];
    peer.link = &link;
    peer.address = std::move(address);
    peer.shown = std::move(shown);
    peer.side = side;
    peer.connectedAt = now;
    peer.heardAt = now;
    // A peer starts with a second's worth of each, and may save up to two.
    peer.messages = {limits_.messagesPerSecond, now};
    peer.bytes = {limits_.bytesPerSecond, now};
    return id;
}

// Two token buckets, one for messages and one for bytes, refilled by the time since the last call.
// At 400 messages a second, a peer with 100 tokens that was silent for half a second has 300, then
// 299 after this message; ten silent seconds would give 800, not 4100. A message that does not fit
// is charged all the same, and the callers refuse its sender.
bool Rooms::admit(Peer& peer, size_t bytes, RelayClock::time_point now) {
    auto refill = [&](Bucket& bucket, double rate) {
        bucket.tokens = std::min(2 * rate, bucket.tokens + rate * secondsBetween(bucket.at, now));
        bucket.at = now;
    };
    refill(peer.messages, limits_.messagesPerSecond);
    refill(peer.bytes, limits_.bytesPerSecond);
    peer.messages.tokens -= 1;
    peer.bytes.tokens -= static_cast<double>(bytes);
    peer.heardAt = now;
    return peer.messages.tokens >= 0 && peer.bytes.tokens >= 0;
}

// The peer gets text, the log gets why. Once Closing, a peer's messages are ignored and a second
// refusal does nothing. Its entry stays until disconnected(), which the link's close() must not
// call before returning, as peer is still used below.
void Rooms::refuse(PeerId id, Peer& peer, RelayRefusal reason, const std::string& text,
                   const std::string& why) {
    if (peer.state == State::Closing) return;
    log_("refused " + peer.shown + " (" + peer.side + "): " + why);
    peer.link->sendControl(RelayRefusedMessage{reason, text});
    peer.link->close();
    // A room it opened is ended now, so that its joiner hears of it at once.
    State was = peer.state;
    peer.state = State::Closing;
    if (was == State::Waiting || was == State::Paired) endRoom(peer.room, id, "refused: " + why);
}

void Rooms::refuse(PeerId id, RelayRefusal reason, const std::string& why) {
    auto found = peers_.find(id);
    if (found == peers_.end()) return;
    refuse(id, found->second, reason, relayRefusalText(reason), why);
}

void Rooms::control(PeerId id, std::span<const uint8_t> bytes, RelayClock::time_point now) {
    auto found = peers_.find(id);
    if (found == peers_.end() || found->second.state == State::Closing) return;
    Peer& peer = found->second;
    if (!admit(peer, bytes.size(), now)) {
        refuse(id, peer, RelayRefusal::TooFast, relayRefusalText(RelayRefusal::TooFast),
               "too many messages a second");
        return;
    }
    std::string error;
    auto message = decodeRelayControl(bytes, error);
    if (!message) {
        // Prefix, version and op make six bytes. "GRLY" followed by 2 and 1 is refused as Version;
        // without the last byte it is Malformed.
        bool version =
            bytes.size() >= 6 &&
            std::equal(RELAY_CONTROL_PREFIX.begin(), RELAY_CONTROL_PREFIX.end(), bytes.begin()) &&
            bytes[4] != RELAY_PROTOCOL_VERSION;
        auto reason = version ? RelayRefusal::Version : RelayRefusal::Malformed;
        refuse(id, peer, reason, relayRefusalText(reason), error);
        return;
    }
    // A peer gets one OPEN or JOIN. Another control message costs a waiting or paired peer its
    // room, since the refusal ends it.
    if (peer.state != State::Fresh) {
        refuse(id, peer, RelayRefusal::Malformed, relayRefusalText(RelayRefusal::Malformed),
               "a control message after its OPEN or JOIN");
        return;
    }
    if (std::holds_alternative<RelayOpenMessage>(*message)) {
        open(id, peer, now);
    } else if (auto* joining = std::get_if<RelayJoinMessage>(&*message)) {
        join(id, peer, joining->code, now);
    } else {
        refuse(id, peer, RelayRefusal::Malformed, relayRefusalText(RelayRefusal::Malformed),
               "a control message only the relay sends");
    }
}

std::string Rooms::newCode() {
    // Codes already in use are drawn again; with 31^6 codes and a few thousand rooms, rarely.
    while (true) {
        auto code = makeRoomCode(randomByte_);
        if (!rooms_.contains(code)) return code;
    }
}

void Rooms::open(PeerId id, Peer& peer, RelayClock::time_point now) {
    if (rooms_.size() >= limits_.rooms) {
        refuse(id, peer, RelayRefusal::NoRoomLeft, relayRefusalText(RelayRefusal::NoRoomLeft),
               "no room left (" + std::to_string(limits_.rooms) + " rooms)");
        return;
    }
    // A reference, so the increment below raises the stored count. The room keeps its own copy of
    // the address, by which endRoom() finds this count even when the opener's entry is gone.
    size_t& ofAddress = roomsOfAddress_[peer.address];
    if (ofAddress >= limits_.roomsPerAddress) {
        refuse(id, peer, RelayRefusal::TooManyRooms, relayRefusalText(RelayRefusal::TooManyRooms),
               "too many rooms from its address (" + std::to_string(limits_.roomsPerAddress) + ")");
        return;
    }
    ++ofAddress;
    std::string code = newCode();
    rooms_[code] = Room{code, peer.address, id, 0, now};
    peer.state = State::Waiting;
    peer.room = code;
    log_("room " + code + " opened by " + peer.shown + " (" + peer.side + ")");
    peer.link->sendControl(RelayRoomMessage{code});
}

void Rooms::join(PeerId id, Peer& peer, const std::string& code, RelayClock::time_point) {
    auto found = rooms_.find(code);
    if (found == rooms_.end()) {
        refuse(id, peer, RelayRefusal::UnknownRoom,
               relayRefusalText(RelayRefusal::UnknownRoom, code),
               "the room code " + code + " is unknown or has expired");
        return;
    }
    Room& room = found->second;
    if (room.joiner != 0) {
        refuse(id, peer, RelayRefusal::RoomFull, relayRefusalText(RelayRefusal::RoomFull, code),
               "the room " + code + " is already full");
        return;
    }
    room.joiner = id;
    peer.state = State::Paired;
    peer.room = code;
    peer.partner = room.opener;
    // The opener is still there, because refuse() and disconnected() both end the room of a
    // waiting or paired peer.
    Peer& opener = peers_.at(room.opener);
    opener.state = State::Paired;
    opener.partner = id;
    log_("room " + code + " joined by " + peer.shown + " (" + peer.side + ")");
    opener.link->sendControl(RelayPairedMessage{});
    peer.link->sendControl(RelayPairedMessage{});
}

// A message that fails a check gets its sender refused, which also ends the sender's room: an
// opener that sends before its joiner has come loses the room that way.
void Rooms::session(PeerId id, uint8_t channel, bool reliable, std::span<const uint8_t> message,
                    RelayClock::time_point now) {
    auto found = peers_.find(id);
    if (found == peers_.end() || found->second.state == State::Closing) return;
    Peer& peer = found->second;
    if (!admit(peer, message.size(), now)) {
        refuse(id, peer, RelayRefusal::TooFast, relayRefusalText(RelayRefusal::TooFast),
               "too many messages a second (" + std::to_string(limits_.messagesPerSecond) +
                   " messages, " + std::to_string(limits_.bytesPerSecond) + " bytes)");
        return;
    }
    if (message.size() > limits_.messageBytes) {
        refuse(id, peer, RelayRefusal::TooLarge, relayRefusalText(RelayRefusal::TooLarge),
               "a message of " + std::to_string(message.size()) + " bytes (at most " +
                   std::to_string(limits_.messageBytes) + ")");
        return;
    }
    if (channel >= RELAY_CONTROL_CHANNEL) {
        refuse(id, peer, RelayRefusal::Malformed, relayRefusalText(RelayRefusal::Malformed),
               "a session message on channel " + std::to_string(channel));
        return;
    }
    if (peer.state != State::Paired) {
        refuse(id, peer, RelayRefusal::Malformed, relayRefusalText(RelayRefusal::Malformed),
               "a session message outside a paired room");
        return;
    }
    auto otherPeer = peers_.find(peer.partner);
    // The partner is already going, so the message is dropped without refusing the sender.
    if (otherPeer == peers_.end() || otherPeer->second.state == State::Closing) return;
    otherPeer->second.link->sendSession(channel, reliable, message);
}

void Rooms::endRoom(const std::string& code, PeerId leaving, const std::string& why) {
    auto found = rooms_.find(code);
    if (found == rooms_.end()) return;
    Room room = found->second;
    rooms_.erase(found);
    auto count = roomsOfAddress_.find(room.address);
    // The entry goes with the address's last room, so the map does not grow with each address
    // seen: a count of 2 becomes 1 and stays, a count of 1 is erased.
    if (count != roomsOfAddress_.end() && --count->second == 0) roomsOfAddress_.erase(count);
    log_("room " + code + " ended: " + why);
    for (PeerId other : {room.opener, room.joiner}) {
        if (other == 0 || other == leaving) continue;
        auto peer = peers_.find(other);
        if (peer == peers_.end() || peer->second.state == State::Closing) continue;
        peer->second.state = State::Closing;
        peer->second.link->sendControl(RelayLeftMessage{});
        peer->second.link->close();
    }
}

void Rooms::disconnected(PeerId id, RelayClock::time_point) {
    auto found = peers_.find(id);
    if (found == peers_.end()) return;
    // Moved out before the erase, because endRoom() takes the room's code by reference and still
    // reads it afterwards.
    Peer peer = std::move(found->second);
    peers_.erase(found);
    if (peer.state == State::Waiting) {
        endRoom(peer.room, id, "its opener left before anyone joined");
    } else if (peer.state == State::Paired) {
        endRoom(peer.room, id, "a player's connection ended");
    }
}

void Rooms::sweep(RelayClock::time_point now) {
    // Gathered first, since a refusal affects other peers too. When both peers of a room are idle,
    // refusing the first closes the second through endRoom(), and the second's own refusal then
    // does nothing.
    std::vector<std::pair<PeerId, RelayRefusal>> late;
    for (auto& [id, peer] : peers_) {
        if (peer.state == State::Fresh && now - peer.connectedAt >= limits_.handshake) {
            late.emplace_back(id, RelayRefusal::HandshakeSlow);
        } else if (peer.state == State::Paired && now - peer.heardAt >= limits_.idle) {
            late.emplace_back(id, RelayRefusal::Idle);
        }
    }
    for (auto [id, reason] : late) {
        auto& peer = peers_.at(id);
        refuse(id, peer, reason, relayRefusalText(reason),
               reason == RelayRefusal::Idle
                   ? "nothing heard for " + std::to_string(limits_.idle.count()) + " s"
                   : "no OPEN or JOIN within " + std::to_string(limits_.handshake.count()) + " s");
    }
    // Refusing an opener erases its room, which would invalidate the iterator of the loop over
    // rooms_. The codes stay valid below because a peer opens at most one room, so no refusal here
    // ends another's.
    std::vector<std::string> expired;
    for (auto& [code, room] : rooms_) {
        if (room.joiner == 0 && now - room.openedAt >= limits_.roomExpiry) expired.push_back(code);
    }
    for (const auto& code : expired) {
        PeerId opener = rooms_.at(code).opener;
        auto& peer = peers_.at(opener);
        refuse(opener, peer, RelayRefusal::UnknownRoom,
               "the room " + code + " has expired: nobody joined it in " +
                   std::to_string(limits_.roomExpiry.count()) + " s",
               "the room " + code + " expired unused");
    }
}

std::string addressKey(std::span<const uint8_t> address) {
    char text[64];
    if (address.size() == 16) {
        static const uint8_t MAPPED_PREFIX[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (std::equal(std::begin(MAPPED_PREFIX), std::end(MAPPED_PREFIX), address.begin())) {
            // The four bytes left are formatted by the IPv4 case below, so a mapped address and
            // the plain one share a count.
            address = address.subspan(12);
        } else {
            // The last eight bytes are left out: an address starting with bytes 1 to 8 gives
            // 0102:0304:0506:0708::/64, 24 characters and the terminator.
            std::snprintf(text, sizeof text, "%02x%02x:%02x%02x:%02x%02x:%02x%02x::/64", address[0],
                          address[1], address[2], address[3], address[4], address[5], address[6],
                          address[7]);
            return text;
        }
    }
    if (address.size() == 4) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", address[0], address[1], address[2],
                      address[3]);
        return text;
    }
    return "?";
}
