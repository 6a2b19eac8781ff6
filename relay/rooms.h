#pragma once
// The relay's rooms and peers, apart from how the peers are connected: a peer is anything that can
// be sent a session or control message and closed. The ENet and WebSocket sides (server.cpp) turn
// their events into the calls below; everything the relay decides is decided here.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "relay/protocol.h"

using RelayClock = std::chrono::steady_clock;

// Every figure the relay holds a peer or an address to. Each refusal names the one it hit.
struct RelayLimits {
    // Rooms, open or playing, in all and per address (an IPv6 address counts by its /64).
    size_t rooms = 2000;
    size_t roomsPerAddress = 8;
    // Connections of one address at once, over ENet and over WebSocket each, handshaking or not.
    size_t connectionsPerAddress = 32;
    // What one peer may send: a session sends about 40 messages and 2 KB a second.
    double messagesPerSecond = 400;
    double bytesPerSecond = 64 * 1024;
    // The largest session message forwarded (the game's largest is 8 KiB).
    size_t messageBytes = size_t{16} * 1024;
    // A paired peer that sends nothing for this long is let go.
    std::chrono::seconds idle{60};
    // From connecting to OPEN or JOIN.
    std::chrono::seconds handshake{10};
    // From the TCP connection to a complete WebSocket (and TLS) handshake.
    std::chrono::seconds webSocketHandshake{5};
    // A room nobody joins is closed after this long.
    std::chrono::seconds roomExpiry{600};
};

class RelayLink {
  public:
    virtual ~RelayLink() = default;
    virtual void sendSession(uint8_t channel, bool reliable, std::span<const uint8_t> message) = 0;
    virtual void sendControl(const RelayControl& message) = 0;
    // Ends the connection once what is queued has gone; the side then calls Rooms::disconnected.
    virtual void close() = 0;
};

class Rooms {
  public:
    using PeerId = uint64_t;
    using RandomByte = std::function<uint8_t()>;
    using Log = std::function<void(const std::string&)>;

    Rooms(RelayLimits limits, RandomByte randomByte, Log log);

    // A connection made over a side ("udp", "ws", "wss"); address counts it against the
    // per-address limits, shown is what the log names.
    PeerId connected(RelayLink& link, std::string address, std::string shown, const char* side,
                     RelayClock::time_point now);
    // A control message (ENet channel 7, WebSocket header 0xFF).
    void control(PeerId peer, std::span<const uint8_t> bytes, RelayClock::time_point now);
    // A session message on a channel below the control channel.
    void session(PeerId peer, uint8_t channel, bool reliable, std::span<const uint8_t> message,
                 RelayClock::time_point now);
    // The connection is gone; its link is not used again.
    void disconnected(PeerId peer, RelayClock::time_point now);
    // Refuses the peer with the reason's line and closes it (a side's own limit).
    void refuse(PeerId peer, RelayRefusal reason, const std::string& why);
    // Handshake times, idle peers and expired rooms.
    void sweep(RelayClock::time_point now);

    const RelayLimits& limits() const { return limits_; }
    size_t roomCount() const { return rooms_.size(); }
    size_t peerCount() const { return peers_.size(); }

  private:
    enum class State { Fresh, Waiting, Paired, Closing };
    struct Bucket {
        double tokens = 0;
        RelayClock::time_point at;
    };
    struct Peer {
        RelayLink* link = nullptr;
        std::string address;
        std::string shown;
        const char* side = "";
        State state = State::Fresh;
        std::string room;
        PeerId partner = 0;  // once paired
        RelayClock::time_point connectedAt;
        RelayClock::time_point heardAt;
        Bucket messages;
        Bucket bytes;
    };
    struct Room {
        std::string code;
        std::string address;
        PeerId opener = 0;
        PeerId joiner = 0;
        RelayClock::time_point openedAt;
    };

    bool admit(Peer& peer, size_t bytes, RelayClock::time_point now);
    void refuse(PeerId id, Peer& peer, RelayRefusal reason, const std::string& text,
                const std::string& why);
    void open(PeerId id, Peer& peer, RelayClock::time_point now);
    void join(PeerId id, Peer& peer, const std::string& code, RelayClock::time_point now);
    void endRoom(const std::string& code, PeerId leaving, const std::string& why);
    std::string newCode();

    RelayLimits limits_;
    RandomByte randomByte_;
    Log log_;
    PeerId nextId_ = 1;
    std::unordered_map<PeerId, Peer> peers_;
    std::map<std::string, Room> rooms_;
    std::unordered_map<std::string, size_t> roomsOfAddress_;
};

// The key an address counts under: IPv4 as it is, IPv6 by its /64 (one machine's usual share),
// an IPv4 address mapped into IPv6 as the IPv4 one.
std::string addressKey(std::span<const uint8_t> address);
