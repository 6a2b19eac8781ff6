#pragma once
// What the two ENet transports share: the direct one (online/enet/transport.cpp) and the relay's
// (online/enet/relay.cpp).
#include <enet/enet.h>

#include <string>

// Starts ENet once for the program's life; false with the reason in error.
bool startEnet(std::string& error);

// The address of a host name or an IPv4 address. ENet 1.3, Debian's, reaches IPv4 addresses only
// (its ENetAddress holds 32 bits), so an IPv6 address is refused with that reason.
bool enetAddressOf(const std::string& host, uint16_t port, ENetAddress& address,
                   std::string& error);
