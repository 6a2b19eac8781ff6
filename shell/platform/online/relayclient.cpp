/*
 * Turns a relay's control messages into transport events for the session, keeping what must be
 * remembered between them: the code of an opened room and whether the sides are paired. ask gives
 * the opening request, and control checks each answer against that state. A broken message, or one
 * out of turn, becomes a Refused event with a line of text.
 */
#include "shell/platform/online/relayclient.h"

#include <utility>
#include <variant>

TransportEvent transportEventOf(TransportEvent::Kind kind) {
    TransportEvent event;
    event.kind = kind;
    return event;
}

TransportEvent refusedEvent(const std::string& text) {
    TransportEvent out = transportEventOf(TransportEvent::Kind::Refused);
    out.bytes.assign(text.begin(), text.end());
    return out;
}

RelayClient::RelayClient(std::string where, std::optional<std::string> joinCode)
    : where_(std::move(where)), joinCode_(std::move(joinCode)) {}

RelayControl RelayClient::ask() const {
    return joinCode_ ? RelayControl{RelayJoinMessage{*joinCode_}}
                     : RelayControl{RelayOpenMessage{}};
}

std::optional<TransportEvent> RelayClient::control(std::span<const uint8_t> bytes) {
    std::string error;
    auto message = decodeRelayControl(bytes, error);
    if (!message) return refusedEvent("it sent a broken control message: " + error);
    if (const auto* room = std::get_if<RelayRoomMessage>(&*message)) {
        // A room code only answers an opening. It is refused when this side joined by code, when
        // one has already come or when its form is wrong, so roomCode_ is set at most once.
        if (joinCode_ || !roomCode_.empty() || !isRoomCode(room->code)) {
            return refusedEvent("it sent a room code out of turn");
        }
        roomCode_ = room->code;
        TransportEvent out = transportEventOf(TransportEvent::Kind::Room);
        out.bytes.assign(roomCode_.begin(), roomCode_.end());
        return out;
    }
    if (std::holds_alternative<RelayPairedMessage>(*message)) {
        if (paired_) return refusedEvent("it paired this side twice");
        paired_ = true;
        TransportEvent out = transportEventOf(TransportEvent::Kind::Connected);
        // Filled in here, not read from the relay's message, so that the event looks like a direct
        // joiner's.
        out.connectData = ONLINE_MAGIC;
        return out;
    }
    if (const auto* refusal = std::get_if<RelayRefusedMessage>(&*message)) {
        return refusedEvent(refusal->text);
    }
    if (std::holds_alternative<RelayLeftMessage>(*message)) {
        return transportEventOf(TransportEvent::Kind::Disconnected);
    }
    return refusedEvent("it sent a message only a game sends");
}

std::string RelayClient::peerAddress() const {
    const std::string room = joinCode_ ? *joinCode_ : roomCode_;
    return room.empty() ? "the relay at " + where_ : "room " + room + " at " + where_;
}
