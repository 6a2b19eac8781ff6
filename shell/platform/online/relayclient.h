#pragma once
// The game's side of a relay's control messages, alike for every transport through a relay (ENet
// on the desktop, a WebSocket in the page): what this side asks for (a room, or to join one), and
// what the relay's answers mean to the session. Called by those transports for each control
// message they receive.
#include <optional>
#include <span>
#include <string>

#include "relay/protocol.h"
#include "shell/platform/online/transport.h"

TransportEvent transportEventOf(TransportEvent::Kind kind);
// The relay turned this side away, or broke its protocol: the line for the player.
TransportEvent refusedEvent(const std::string& text);

class RelayClient {
  public:
    RelayClient(std::string where, std::optional<std::string> joinCode);

    // OPEN, or JOIN with the code: the first message to the relay.
    RelayControl ask() const;
    // The session's event for a control message, if any: Room (its code), Connected (paired: the
    // relay stands for the other side, a grall player as a direct joiner is), Refused (the
    // relay's line, or the fault of a message out of turn or broken) or Disconnected (the other
    // side left: what it sent before may still be on its way, as the transport knows).
    std::optional<TransportEvent> control(std::span<const uint8_t> bytes);
    // Session messages count once the relay has paired the two sides; it sends none before.
    bool paired() const { return paired_; }
    // "room CODE at HOST:PORT", or "the relay at HOST:PORT" before there is a room.
    std::string peerAddress() const;

  private:
    std::string where_;
    std::optional<std::string> joinCode_;
    std::string roomCode_;
    bool paired_ = false;
};
