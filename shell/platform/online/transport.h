#pragma once
// How the two sides of an online session reach each other: one connection with two channels,
// reliable or unsequenced packets on each. Over ENet straight to the other side
// (online/enet/transport.cpp), or over ENet through a relay that pairs the two sides by a room code and
// forwards their messages unchanged (online/enet/relay.cpp).
//
// Called by the online session as it connects, sends, services the network in its waits and closes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/platform/online/wire.h"

// The port `grall --host` waits on unless told otherwise.
constexpr uint16_t ONLINE_DEFAULT_PORT = 17495;

struct TransportEvent {
    // Room and Refused come only through a relay: the room is open (bytes: its code), or the
    // relay turned this side away (bytes: its one line for the player).
    enum class Kind { Nothing, Connected, Packet, Disconnected, Failed, Room, Refused };
    Kind kind = Kind::Nothing;
    uint8_t channel = 0;
    std::vector<uint8_t> bytes;
    uint32_t connectData = 0;  // Connected: what the other side sent with its request
};

// What went over the wire, UDP payloads with the transport's own headers, acknowledgements and
// pings.
struct TransportFigures {
    uint64_t bytesSent = 0;
    uint64_t packetsSent = 0;
    uint64_t bytesReceived = 0;
    uint64_t packetsReceived = 0;
};

class OnlineTransport {
  public:
    virtual ~OnlineTransport() = default;
    // The next event, waiting for it at most this many milliseconds (0: only what is there).
    virtual TransportEvent wait(int milliseconds) = 0;
    // Queues a packet for the other side; flush or the next wait sends it.
    virtual void send(OnlineChannel channel, const std::vector<uint8_t>& bytes, bool reliable) = 0;
    virtual void flush() = 0;
    // Says goodbye to the transport: what is queued goes first, for at most this long.
    virtual void close(int milliseconds) = 0;
    virtual TransportFigures figures() const = 0;
    // "192.168.1.5:17495", once connected.
    virtual std::string peerAddress() const = 0;
    virtual uint16_t localPort() const = 0;
    // The goodbye to send should this side go away without the program's knowing (a page's tab
    // closed): only the page's transport can, from the page's own script.
    virtual void setFarewell(OnlineChannel, const std::vector<uint8_t>&) {}
};

// Waits for one other side on the address (empty: every address of this machine) and the UDP
// port (0: one the system picks). nullptr with the reason in error.
std::unique_ptr<OnlineTransport> listenOnline(const std::string& address, uint16_t port,
                                              std::string& error);
// Starts connecting to the host; a Connected event says when it is done. A connection that is
// not made, or a peer that stops answering for long, gives a Disconnected event.
std::unique_ptr<OnlineTransport> connectOnline(const std::string& host, uint16_t port,
                                               std::string& error);

// Through a relay at host:port. Opening asks for a room: a Room event brings its code, a Connected
// event (with ONLINE_MAGIC, as a direct joiner's) the other side once it has joined. Joining names
// the room's code: a Connected event says the host is there. A Refused event brings the relay's
// reason; the other side's leaving, or the relay's loss, a Disconnected event.
std::unique_ptr<OnlineTransport> openRelayRoom(const std::string& host, uint16_t port,
                                               std::string& error);
std::unique_ptr<OnlineTransport> joinRelayRoom(const std::string& host, uint16_t port,
                                               const std::string& code, std::string& error);

// "host:port", "[::1]:port" for an IPv6 address.
inline std::string addressText(const std::string& host, uint16_t port) {
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}
