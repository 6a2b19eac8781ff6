// The transport of an online session through a relay, over ENet: this side connects outward to the
// relay, asks for a room or joins one by its code, and once the relay has paired the two sides
// their session messages travel exactly as in a direct session, on the same channels with the
// same reliability. The relay's own control messages go on a channel of their own.
#include <enet/enet.h>

#include <chrono>
#include <cstring>
#include <optional>

#include "relay/protocol.h"
#include "shell/platform/host/messages.h"
#include "shell/platform/online/enet/transport.h"
#include "shell/platform/online/relayclient.h"
#include "shell/platform/online/transport.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// After the relay says the other side left, the messages that other side sent before it went
// (its goodbye) may still be on their way on the session's channels: the relay closes this
// connection only once they are delivered, or this long after.
constexpr auto DRAIN_AFTER_LEFT = std::chrono::milliseconds(1000);

class RelayTransport final : public OnlineTransport {
  public:
    RelayTransport(ENetHost* host, std::string where, std::optional<std::string> code)
        : link_(host), relay_(std::move(where), std::move(code)) {}

    bool connectTo(const ENetAddress& address) {
        return link_.connectTo(address, RELAY_ENET_CHANNELS, RELAY_MAGIC);
    }

    TransportEvent wait(int milliseconds) override {
        const auto deadline =
            SteadyClock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
        for (;;) {
            if (left_ && SteadyClock::now() - leftAt_ >= DRAIN_AFTER_LEFT) return gone();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - SteadyClock::now());
            ENetEvent event;
            const int result = enet_host_service(
                link_.host, &event, static_cast<enet_uint32>(std::max<int64_t>(left.count(), 0)));
            if (result < 0) return transportEventOf(TransportEvent::Kind::Failed);
            if (result > 0) {
                if (auto out = handle(event)) return *out;
                continue;
            }
            if (SteadyClock::now() >= deadline) return {};
        }
    }

    void send(OnlineChannel channel, const std::vector<uint8_t>& bytes, bool reliable) override {
        if (!relay_.paired() || left_) return;
        link_.sendOn(static_cast<enet_uint8>(channel), bytes, reliable);
    }

    void flush() override { enet_host_flush(link_.host); }
    void close(int milliseconds) override { link_.close(milliseconds); }
    TransportFigures figures() const override { return link_.figures(); }
    uint16_t localPort() const override { return link_.localPort(); }

    std::string peerAddress() const override { return relay_.peerAddress(); }

  private:
    TransportEvent gone() {
        link_.reset();
        left_ = false;
        return transportEventOf(TransportEvent::Kind::Disconnected);
    }

    // The event the session sees, if any, for one of ENet's.
    std::optional<TransportEvent> handle(const ENetEvent& event) {
        if (event.peer != link_.peer) {
            // Nobody but the relay connects to this side.
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            if (event.type == ENET_EVENT_TYPE_CONNECT) enet_peer_reset(event.peer);
            return std::nullopt;
        }
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                EnetLink::configure(link_.peer);
                link_.sendOn(RELAY_CONTROL_CHANNEL, encodeRelayControl(relay_.ask()), true);
                enet_host_flush(link_.host);
                return std::nullopt;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                TransportEvent out = EnetLink::packetEvent(event);
                if (out.channel == RELAY_CONTROL_CHANNEL) return control(out.bytes);
                // Session messages count once the two sides are paired; the relay sends none
                // before.
                if (!relay_.paired()) return std::nullopt;
                return out;
            }
            case ENET_EVENT_TYPE_DISCONNECT:
                link_.peer = nullptr;
                return gone();
            default:
                return std::nullopt;
        }
    }

    std::optional<TransportEvent> control(const std::vector<uint8_t>& bytes) {
        auto out = relay_.control(bytes);
        if (!out || out->kind != TransportEvent::Kind::Disconnected) return out;
        // The other side left: its last messages may still be on their way on the session's
        // channels.
        if (!left_) {
            left_ = true;
            leftAt_ = SteadyClock::now();
        }
        return std::nullopt;
    }

    EnetLink link_;
    RelayClient relay_;
    bool left_ = false;
    SteadyClock::time_point leftAt_{};
};

std::unique_ptr<OnlineTransport> reachRelay(const std::string& hostName, uint16_t port,
                                            std::optional<std::string> code, std::string& error) {
    if (!startEnet(error)) return nullptr;
    ENetAddress address{};
    if (!enetAddressOf(hostName, port, address, error)) return nullptr;
    ENetHost* host = enet_host_create(nullptr, 1, RELAY_ENET_CHANNELS, 0, 0);
    if (!host) {
        error = "cannot open a UDP socket";
        return nullptr;
    }
    auto transport =
        std::make_unique<RelayTransport>(host, addressText(hostName, port), std::move(code));
    if (!transport->connectTo(address)) {
        error = "cannot start connecting to " + addressText(hostName, port);
        return nullptr;
    }
    return transport;
}

}  // namespace

std::unique_ptr<OnlineTransport> openRelayRoom(const std::string& host, uint16_t port,
                                               std::string& error) {
    return reachRelay(host, port, std::nullopt, error);
}

std::unique_ptr<OnlineTransport> joinRelayRoom(const std::string& host, uint16_t port,
                                               const std::string& code, std::string& error) {
    return reachRelay(host, port, code, error);
}
