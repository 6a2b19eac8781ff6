// The transport of an online session in the page: a WebSocket to a relay (library_grall.js),
// which pairs this page with the other side by a room code and forwards the session's messages
// unchanged. A page cannot send or take UDP, so it plays only through a relay. Each session
// message is one binary WebSocket message led by a byte: its channel, with the top bit when it
// is reliable; the relay's control messages lead with channel 127.
#include "shell/platform/online/transport.h"

#include <chrono>
#include <optional>

#include "relay/protocol.h"
#include "shell/platform/host/backend.h"
#include "shell/platform/host/state.h"
#include "shell/platform/online/relayclient.h"

extern "C" {
// library_grall.js: one socket at a time. open gives 0 when the browser refuses the address.
int grall_socket_open(const char* host, int port);
// 0 connecting, 1 open, 2 closed.
int grall_socket_state();
int grall_socket_send(const uint8_t* bytes, int length);
// The next message's length (copied when it fits), -1 when none waits.
int grall_socket_take(uint8_t* buffer, int capacity);
void grall_socket_close();
void grall_socket_error(char* buffer, int capacity);
void grall_socket_figures(double* sentAndReceived);
// The message the page sends as its tab closes.
void grall_socket_farewell(const uint8_t* bytes, int length);
}

namespace {

using SteadyClock = std::chrono::steady_clock;

enum SocketState { CONNECTING = 0, OPEN = 1, CLOSED = 2 };

class WebSocketRelayTransport final : public OnlineTransport {
  public:
    WebSocketRelayTransport(std::string where, std::optional<std::string> code)
        : relay_(std::move(where), std::move(code)) {}
    ~WebSocketRelayTransport() override { grall_socket_close(); }
    WebSocketRelayTransport(const WebSocketRelayTransport&) = delete;
    WebSocketRelayTransport& operator=(const WebSocketRelayTransport&) = delete;

    TransportEvent wait(int milliseconds) override {
        const auto deadline =
            SteadyClock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
        for (;;) {
            if (auto event = next()) return *event;
            if (SteadyClock::now() >= deadline || gone_) return {};
            // The browser delivers the socket's messages only in its own turn.
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - SteadyClock::now());
            const ClockTime step = std::max<ClockTime>(
                static_cast<ClockTime>(left.count()) * CLOCK_UNITS_PER_SECOND / 1000000, 0);
            if (platform.video) {
                platform.video->idle(step);
            } else {
                sleepThread(step);
            }
        }
    }

    void send(OnlineChannel channel, const std::vector<uint8_t>& bytes, bool reliable) override {
        if (!relay_.paired() || gone_) return;
        const std::vector<uint8_t> framed =
            frameWebSocketMessage(static_cast<uint8_t>(channel), reliable, bytes);
        if (grall_socket_send(framed.data(), static_cast<int>(framed.size()))) ++packetsSent_;
    }

    void flush() override {}

    void setFarewell(OnlineChannel channel, const std::vector<uint8_t>& bytes) override {
        if (!relay_.paired() || gone_) return;
        const std::vector<uint8_t> framed =
            frameWebSocketMessage(static_cast<uint8_t>(channel), true, bytes);
        grall_socket_farewell(framed.data(), static_cast<int>(framed.size()));
    }

    void close(int) override {
        grall_socket_close();
        gone_ = true;
    }

    TransportFigures figures() const override {
        double counts[2] = {0, 0};
        grall_socket_figures(counts);
        return TransportFigures{static_cast<uint64_t>(counts[0]), packetsSent_,
                                static_cast<uint64_t>(counts[1]), packetsReceived_};
    }

    std::string peerAddress() const override { return relay_.peerAddress(); }

    uint16_t localPort() const override { return 0; }

  private:
    // The event of the next message, or of the socket's opening or end, if any.
    std::optional<TransportEvent> next() {
        if (gone_) return std::nullopt;
        std::vector<uint8_t>& buffer = buffer_;
        for (;;) {
            const int state = grall_socket_state();
            if (state == OPEN && !asked_) {
                asked_ = true;
                const auto framed = frameWebSocketControl(relay_.ask());
                grall_socket_send(framed.data(), static_cast<int>(framed.size()));
            }
            const int length = grall_socket_take(buffer.data(), static_cast<int>(buffer.size()));
            if (length < 0) {
                if (state != CLOSED) return std::nullopt;
                gone_ = true;
                return transportEventOf(TransportEvent::Kind::Disconnected);
            }
            // The header byte and at most the largest session message.
            if (length > static_cast<int>(MAX_ONLINE_PACKET) + 1) {
                return refusedEvent("it sent a message of " + std::to_string(length) +
                                    " bytes, larger than any of a session");
            }
            std::string error;
            const std::span<const uint8_t> bytes(buffer.data(), static_cast<size_t>(length));
            auto frame = unframeWebSocketMessage(bytes, error);
            if (!frame) return refusedEvent("it sent a broken message: " + error);
            if (frame->isControl()) {
                if (auto event = control(frame->message)) return event;
                continue;
            }
            if (!relay_.paired()) continue;  // none comes before the pairing
            ++packetsReceived_;
            TransportEvent out = transportEventOf(TransportEvent::Kind::Packet);
            out.channel = frame->channel;
            out.bytes.assign(frame->message.begin(), frame->message.end());
            return out;
        }
    }

    std::optional<TransportEvent> control(std::span<const uint8_t> bytes) {
        auto out = relay_.control(bytes);
        if (out && out->kind == TransportEvent::Kind::Disconnected) {
            // Over one stream the other side's last messages came before this.
            grall_socket_close();
            gone_ = true;
        }
        return out;
    }

    RelayClient relay_;
    bool asked_ = false;
    bool gone_ = false;
    uint64_t packetsSent_ = 0;
    uint64_t packetsReceived_ = 0;
    // One message received at a time, a byte more than the largest a session sends.
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(MAX_ONLINE_PACKET + 2);
};

std::unique_ptr<OnlineTransport> reachRelay(const std::string& host, uint16_t port,
                                            std::optional<std::string> code, std::string& error) {
    if (!grall_socket_open(host.c_str(), port)) {
        char reason[256] = {};
        grall_socket_error(reason, sizeof reason);
        error = std::string("the browser refuses the address: ") + reason;
        return nullptr;
    }
    return std::make_unique<WebSocketRelayTransport>(addressText(host, port), std::move(code));
}

}  // namespace

std::unique_ptr<OnlineTransport> listenOnline(const std::string&, uint16_t, std::string& error) {
    error = "a page cannot wait for a player on a port of its own: host through a relay";
    return nullptr;
}

std::unique_ptr<OnlineTransport> connectOnline(const std::string&, uint16_t, std::string& error) {
    error = "a page reaches the other side only through a relay (CODE@HOST:PORT)";
    return nullptr;
}

std::unique_ptr<OnlineTransport> openRelayRoom(const std::string& host, uint16_t port,
                                               std::string& error) {
    return reachRelay(host, port, std::nullopt, error);
}

std::unique_ptr<OnlineTransport> joinRelayRoom(const std::string& host, uint16_t port,
                                               const std::string& code, std::string& error) {
    return reachRelay(host, port, code, error);
}
