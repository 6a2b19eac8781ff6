#pragma once
// What the two ENet transports share: the direct one (online/enet/transport.cpp) and the relay's
// (online/enet/relay.cpp). Each holds one ENet host with at most one peer that counts: the other
// side, or the relay.
#include <enet/enet.h>

#include <string>
#include <vector>

#include "shell/platform/online/transport.h"

// Starts ENet once for the program's life; false with the reason in error.
bool startEnet(std::string& error);

// The address of a host name or an IPv4 address. ENet 1.3, Debian's, reaches IPv4 addresses only
// (its ENetAddress holds 32 bits), so an IPv6 address is refused with that reason.
bool enetAddressOf(const std::string& host, uint16_t port, ENetAddress& address,
                   std::string& error);

// An ENet host and its one peer, owned: the limits on what may arrive, the peer's timeouts, the
// sending, the goodbye and the figures, alike for both transports.
class EnetLink {
  public:
    explicit EnetLink(ENetHost* host);
    ~EnetLink();
    EnetLink(const EnetLink&) = delete;
    EnetLink& operator=(const EnetLink&) = delete;

    // Starts connecting to address with the request's data; false if ENet could not.
    bool connectTo(const ENetAddress& address, size_t channels, enet_uint32 data);
    // The timeouts and the throttle of a connected peer.
    static void configure(ENetPeer* peer);
    // Queues a packet for the peer, if connected.
    void sendOn(enet_uint8 channel, const std::vector<uint8_t>& bytes, bool reliable);
    // A received packet as the session's event (the packet destroyed).
    static TransportEvent packetEvent(const ENetEvent& event);
    // Asks the peer to disconnect once what is queued went, waiting at most this long, then
    // drops it.
    void close(int milliseconds);
    // Drops the peer at once, unannounced.
    void reset();
    TransportFigures figures() const;
    uint16_t localPort() const;

    ENetHost* host;
    ENetPeer* peer = nullptr;
};
