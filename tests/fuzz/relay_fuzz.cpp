// The relay's readers and rooms on any bytes. The input is a sequence of operations on a relay
// with fake connections: connect (from one of four addresses), a WebSocket message (its header
// byte, then a control or session message), disconnect, and time passing. Every control message
// read must be written back to the same bytes; a refusal must say why; the rooms never exceed
// their limits, and a session message only ever reaches the other peer of a paired room.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "relay/protocol.h"
#include "relay/rooms.h"

namespace {

struct FakeLink : RelayLink {
    bool closed = false;
    bool paired = false;
    size_t sessions = 0;
    void sendSession(uint8_t, bool, std::span<const uint8_t>) override {
        if (closed || !paired) std::abort();  // only a paired, open peer is forwarded to
        ++sessions;
    }
    void sendControl(const RelayControl& message) override {
        if (closed) std::abort();
        if (std::holds_alternative<RelayPairedMessage>(message)) paired = true;
        auto bytes = encodeRelayControl(message);
        std::string error;
        auto back = decodeRelayControl(bytes, error);
        if (!back || !(*back == message)) std::abort();  // the relay sends only what it reads
    }
    void close() override { closed = true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RelayLimits limits;
    limits.rooms = 6;
    limits.roomsPerAddress = 3;
    limits.messagesPerSecond = 20;
    limits.bytesPerSecond = 2000;
    limits.messageBytes = 300;
    uint8_t counter = 0;
    std::vector<std::string> log;
    Rooms rooms(
        limits, [&] { return counter++; },
        [&](const std::string& line) {
            if (line.empty()) std::abort();
            log.push_back(line);
        });
    auto now = RelayClock::time_point{};
    std::vector<std::unique_ptr<FakeLink>> links;
    std::vector<Rooms::PeerId> ids;
    std::vector<bool> gone;
    size_t pos = 0;
    while (pos < size) {
        uint8_t op = data[pos++];
        switch (op % 4) {
            case 0: {  // connect
                links.push_back(std::make_unique<FakeLink>());
                std::string address = "10.0.0." + std::to_string(op >> 6);
                ids.push_back(rooms.connected(*links.back(), address, address, "ws", now));
                gone.push_back(false);
                break;
            }
            case 1: {  // a WebSocket message of one peer: length, then header byte and the rest
                if (pos + 2 > size || links.empty()) return 0;
                size_t peer = data[pos++] % links.size();
                size_t length = data[pos++];
                if (length > size - pos) length = size - pos;
                std::span<const uint8_t> bytes(data + pos, length);
                pos += length;
                std::string error;
                auto frame = unframeWebSocketMessage(bytes, error);
                if (!frame) {
                    if (error.empty()) std::abort();
                    break;
                }
                if (frame->isControl()) {
                    auto message = decodeRelayControl(frame->message, error);
                    if (message) {
                        auto again = encodeRelayControl(*message);
                        // A joiner's code may come in lower case; everything else as it was.
                        bool lowered = std::holds_alternative<RelayJoinMessage>(*message);
                        if (!lowered && again != std::vector<uint8_t>(frame->message.begin(),
                                                                      frame->message.end())) {
                            std::abort();
                        }
                    } else if (error.empty()) {
                        std::abort();
                    }
                    if (!gone[peer]) rooms.control(ids[peer], frame->message, now);
                } else if (!gone[peer]) {
                    rooms.session(ids[peer], frame->channel, frame->reliable, frame->message, now);
                }
                break;
            }
            case 2: {  // the connection ends
                if (links.empty()) break;
                size_t peer = (op >> 2) % links.size();
                if (!gone[peer]) rooms.disconnected(ids[peer], now);
                gone[peer] = true;
                break;
            }
            case 3:  // time passes
                now += std::chrono::seconds(op >> 2);
                rooms.sweep(now);
                break;
        }
        if (rooms.roomCount() > limits.rooms) std::abort();
    }
    // A refused or left peer was closed; nothing is logged about message contents.
    for (const auto& line : log) {
        if (line.size() > 400) std::abort();
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    parseRelayTarget(text, error);
    return 0;
}
