// The transport of an online session over ENet: reliable UDP with channels, one peer; and what
// both ENet transports share (EnetLink).
#include "shell/platform/online/enet/transport.h"

#include <enet/enet.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "shell/platform/host/messages.h"
#include "shell/platform/online/transport.h"

namespace {

// A peer whose reliable packets (and ENet's pings, every 500 ms) go unacknowledged this long is
// gone. ENet sends each reliable packet again at twice the wait each time, so on a lossy network
// a few losses in a row may take seconds: the session itself notices a silent side sooner (5 s
// without a packet); this is the transport's own last word.
constexpr enet_uint32 TIMEOUT_MINIMUM_MS = 10000;
constexpr enet_uint32 TIMEOUT_MAXIMUM_MS = 20000;
// Incoming packets waiting to be read: bounded, whatever the other side sends.
constexpr size_t MAXIMUM_WAITING_DATA = size_t{256} * 1024;
// A waiting host has room for a few connects at once, and drops one that has not become a
// connection within this time, so that strangers' half-open connects never keep a joiner out.
constexpr size_t HOST_SLOTS = 8;
constexpr auto PENDING_LIMIT = std::chrono::seconds(3);

class EnetTransport final : public OnlineTransport {
  public:
    explicit EnetTransport(ENetHost* host) : link_(host), pendingSince_(host->peerCount) {}

    bool connectTo(const ENetAddress& address) {
        return link_.connectTo(address, ONLINE_CHANNELS, ONLINE_MAGIC);
    }

    TransportEvent wait(int milliseconds) override {
        dropStaleConnects();
        ENetEvent event;
        const int result = enet_host_service(link_.host, &event,
                                             static_cast<enet_uint32>(std::max(milliseconds, 0)));
        TransportEvent out;
        if (result < 0) {
            out.kind = TransportEvent::Kind::Failed;
            return out;
        }
        if (result == 0) return out;
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
                if (link_.peer && event.peer != link_.peer) {
                    // Only one other side: anyone else is turned away, and told so.
                    enet_peer_disconnect_now(event.peer, 0);
                    return out;
                }
                link_.peer = event.peer;
                EnetLink::configure(link_.peer);
                out.kind = TransportEvent::Kind::Connected;
                out.connectData = event.data;
                return out;
            case ENET_EVENT_TYPE_RECEIVE:
                return EnetLink::packetEvent(event);
            case ENET_EVENT_TYPE_DISCONNECT:
                if (event.peer == link_.peer) {
                    link_.peer = nullptr;
                    out.kind = TransportEvent::Kind::Disconnected;
                }
                return out;
            default:
                return out;
        }
    }

    void send(OnlineChannel channel, const std::vector<uint8_t>& bytes, bool reliable) override {
        link_.sendOn(static_cast<enet_uint8>(channel), bytes, reliable);
    }

    void flush() override { enet_host_flush(link_.host); }
    void close(int milliseconds) override { link_.close(milliseconds); }
    TransportFigures figures() const override { return link_.figures(); }
    uint16_t localPort() const override { return link_.localPort(); }

    std::string peerAddress() const override {
        if (!link_.peer) return "";
        char name[64] = {};
        if (enet_address_get_host_ip(&link_.peer->address, name, sizeof name) != 0) return "";
        return std::string(name) + ":" + std::to_string(link_.peer->address.port);
    }

  private:
    // Every slot but the other side's: one in use longer than a connect takes is dropped, and
    // when none is free the oldest goes, so a new connect always finds a slot.
    void dropStaleConnects() {
        ENetHost* host = link_.host;
        const auto now = std::chrono::steady_clock::now();
        size_t free = 0;
        ENetPeer* oldest = nullptr;
        for (size_t i = 0; i < host->peerCount; ++i) {
            ENetPeer* slot = &host->peers[i];
            auto& since = pendingSince_[i];
            if (slot->state == ENET_PEER_STATE_DISCONNECTED || slot == link_.peer) {
                since = {};
                free += slot->state == ENET_PEER_STATE_DISCONNECTED;
                continue;
            }
            if (since == std::chrono::steady_clock::time_point{}) since = now;
            if (now - since > PENDING_LIMIT) {
                enet_peer_reset(slot);
                since = {};
                ++free;
            } else if (!oldest ||
                       since < pendingSince_[static_cast<size_t>(oldest - host->peers)]) {
                oldest = slot;
            }
        }
        if (free == 0 && oldest) {
            enet_peer_reset(oldest);
            pendingSince_[static_cast<size_t>(oldest - host->peers)] = {};
        }
    }

    EnetLink link_;
    std::vector<std::chrono::steady_clock::time_point> pendingSince_;
};

}  // namespace

EnetLink::EnetLink(ENetHost* enetHost) : host(enetHost) {
    host->maximumPacketSize = MAX_ONLINE_PACKET;
    host->maximumWaitingData = MAXIMUM_WAITING_DATA;
}

EnetLink::~EnetLink() {
    reset();
    enet_host_destroy(host);
}

bool EnetLink::connectTo(const ENetAddress& address, size_t channels, enet_uint32 data) {
    peer = enet_host_connect(host, &address, channels, data);
    if (!peer) return false;
    // The throttle is set once connected: the answer to the request must repeat the request's.
    enet_peer_timeout(peer, 0, TIMEOUT_MINIMUM_MS, TIMEOUT_MAXIMUM_MS);
    return true;
}

void EnetLink::configure(ENetPeer* connected) {
    enet_peer_timeout(connected, 0, TIMEOUT_MINIMUM_MS, TIMEOUT_MAXIMUM_MS);
    // The packets are few and small: ENet's throttle would only drop key packets that a jittery
    // round trip makes it think are too many.
    enet_peer_throttle_configure(connected, ENET_PEER_PACKET_THROTTLE_INTERVAL,
                                 ENET_PEER_PACKET_THROTTLE_SCALE, 0);
}

void EnetLink::sendOn(enet_uint8 channel, const std::vector<uint8_t>& bytes, bool reliable) {
    if (!peer || peer->state != ENET_PEER_STATE_CONNECTED) return;
    ENetPacket* packet =
        enet_packet_create(bytes.data(), bytes.size(),
                           reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    if (!packet) return;
    if (enet_peer_send(peer, channel, packet) < 0) enet_packet_destroy(packet);
}

TransportEvent EnetLink::packetEvent(const ENetEvent& event) {
    TransportEvent out;
    out.kind = TransportEvent::Kind::Packet;
    out.channel = event.channelID;
    out.bytes.assign(event.packet->data, event.packet->data + event.packet->dataLength);
    enet_packet_destroy(event.packet);
    return out;
}

void EnetLink::close(int milliseconds) {
    if (!peer) return;
    enet_peer_disconnect_later(peer, 0);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    while (peer && std::chrono::steady_clock::now() < deadline) {
        ENetEvent event;
        if (enet_host_service(host, &event, 10) <= 0) continue;
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer == peer) peer = nullptr;
    }
    reset();
}

void EnetLink::reset() {
    if (!peer) return;
    enet_peer_reset(peer);
    peer = nullptr;
}

TransportFigures EnetLink::figures() const {
    return TransportFigures{host->totalSentData, host->totalSentPackets, host->totalReceivedData,
                            host->totalReceivedPackets};
}

uint16_t EnetLink::localPort() const {
    ENetAddress address{};
    if (enet_socket_get_address(host->socket, &address) != 0) return 0;
    return address.port;
}

bool startEnet(std::string& error) {
    static bool started = false;
    if (started) return true;
    if (enet_initialize() != 0) {
        error = "the network library could not start";
        return false;
    }
    std::atexit(enet_deinitialize);
    started = true;
    return true;
}

bool enetAddressOf(const std::string& host, uint16_t port, ENetAddress& address,
                   std::string& error) {
    if (host.find(':') != std::string::npos) {
        error = "the IPv6 address [" + shownText(host) +
                "] cannot be reached: this build's network library, ENet 1.3, has IPv4 addresses "
                "only";
        return false;
    }
    address = ENetAddress{};
    if (enet_address_set_host(&address, host.c_str()) != 0) {
        error = "cannot find the host " + shownText(host);
        return false;
    }
    address.port = port;
    return true;
}

std::unique_ptr<OnlineTransport> listenOnline(const std::string& address, uint16_t port,
                                              std::string& error) {
    if (!startEnet(error)) return nullptr;
    ENetAddress bind{};
    bind.host = ENET_HOST_ANY;
    bind.port = port;
    if (address.find(':') != std::string::npos) {
        error = "cannot wait on the IPv6 address [" + shownText(address) +
                "]: this build's network library, ENet 1.3, has IPv4 addresses only";
        return nullptr;
    }
    if (!address.empty() && enet_address_set_host(&bind, address.c_str()) != 0) {
        error = "cannot find the address " + shownText(address);
        return nullptr;
    }
    errno = 0;
    ENetHost* host = enet_host_create(&bind, HOST_SLOTS, ONLINE_CHANNELS, 0, 0);
    if (!host) {
        error = "cannot wait on UDP port " + std::to_string(port) +
                (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
        return nullptr;
    }
    return std::make_unique<EnetTransport>(host);
}

std::unique_ptr<OnlineTransport> connectOnline(const std::string& hostName, uint16_t port,
                                               std::string& error) {
    if (!startEnet(error)) return nullptr;
    ENetAddress address{};
    if (!enetAddressOf(hostName, port, address, error)) return nullptr;
    ENetHost* host = enet_host_create(nullptr, 1, ONLINE_CHANNELS, 0, 0);
    if (!host) {
        error = "cannot open a UDP socket";
        return nullptr;
    }
    auto transport = std::make_unique<EnetTransport>(host);
    if (!transport->connectTo(address)) {
        error = "cannot start connecting to " + hostName;
        return nullptr;
    }
    return transport;
}
