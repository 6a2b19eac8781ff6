// The reader of an online session's packets on any bytes, then the lockstep fed what it accepts.
// The input is a sequence of packets, each a length byte, a channel byte and that many bytes. A
// packet is read or refused with a reason; what is read is written back to the same bytes (there
// is one way to write each message); keys messages go into a host's lockstep, which takes them or
// says why not, and never holds more than its limits allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "shell/platform/online/lockstep.h"
#include "shell/platform/online/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Lockstep lockstep(OnlineSide::Host, 2);
    int64_t tick = 0;
    if (!lockstep.enterTick(tick, {}).empty()) std::abort();
    size_t pos = 0;
    while (pos + 2 <= size) {
        const size_t length = data[pos];
        const auto channel = static_cast<OnlineChannel>(data[pos + 1] % 3);
        pos += 2;
        if (length > size - pos) break;
        std::span<const uint8_t> packet(data + pos, length);
        pos += length;

        std::string error;
        auto message = decodeMessage(channel, packet, error);
        if (!message) {
            if (error.empty()) std::abort();  // a refusal must say why
            continue;
        }
        if (messageChannel(*message) != channel) std::abort();
        if (encodeMessage(*message) != std::vector<uint8_t>(packet.begin(), packet.end())) {
            std::abort();
        }
        const auto* keys = std::get_if<KeysMessage>(&*message);
        if (!keys) continue;
        if (!lockstep.receive(*keys).empty()) return 0;  // the session would end here
        // The host plays on as far as the keys allow.
        while (lockstep.ready(tick)) {
            lockstep.takeMerged(tick);
            if (!lockstep.enterTick(++tick, {}).empty()) return 0;
        }
        if (lockstep.remoteKnownTick() > tick + KEYS_AHEAD_LIMIT) std::abort();
        KeysMessage answer = lockstep.outgoing();
        if (answer.ticks.size() > static_cast<size_t>(MAX_TICKS_PER_PACKET)) std::abort();
        std::string again;
        if (!decodeMessage(OnlineChannel::Keys, encodeMessage(answer), again)) std::abort();
    }
    return 0;
}
