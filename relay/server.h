#pragma once
// The relay's network sides around its rooms: ENet over UDP for desktop games, WebSocket (and
// WebSocket over TLS) on TCP for pages, all on one event loop in one thread.
#include <memory>
#include <string>
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange
#include <vector>

#include "relay/rooms.h"

struct RelayListen {
    std::string address;  // an IP address: "0.0.0.0", "::", "127.0.0.1"
    uint16_t port = RELAY_DEFAULT_PORT;
    bool udp = true;        // ENet too (IPv4 only); WebSocket always
    bool optional = false;  // a machine without this address family skips it with a note
};

struct RelayOptions {
    std::vector<RelayListen> listen;
    // Both or neither: then TCP connections that start a TLS handshake are served wss://.
    std::string tlsCert;
    std::string tlsKey;
    RelayLimits limits;
};

// Listens as told and serves until SIGINT or SIGTERM. The exit status; a fault is one line on
// standard error.
int runRelay(const RelayOptions& options);
