// The tests' own other side of an online session: a raw ENet peer that speaks the session's
// messages well enough to get a real grall into a game, then breaks the rules in one way.
//
//   fake_peer join HOST:PORT DATA_DIR SCENARIO   plays the joiner of a real `grall --host`
//   fake_peer host DATA_DIR SCENARIO             plays the host of a real `grall --join`; prints
//                                                "port N" first
//   fake_peer stranger HOST:PORT                 begins many connects to a real `grall --host`
//                                                and answers none of them
//   fake_peer relay SCENARIO                     plays a relay that a real `grall --host --relay`
//                                                or `--join CODE@` reaches; prints "port N" first
//
// It prints what it received at the end ("goodbye 3", "refused 8") and exits 0 when its scenario
// ran to its end, 1 when something else happened, within 40 seconds at most.
#include <enet/enet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "relay/protocol.h"
#include "shell/platform/lockstep.h"
#include "shell/platform/online.h"
#include "shell/platform/wire.h"
#include "shell/version.h"

namespace {

using Clock = std::chrono::steady_clock;
const auto DEADLINE = Clock::now() + std::chrono::seconds(40);

[[noreturn]] void quit(int status, const std::string& why) {
    std::printf("%s\n", why.c_str());
    std::fflush(stdout);
    std::_Exit(status);
}

struct Link {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    std::optional<GoodbyeMessage> goodbye;
    std::optional<RefuseMessage> refused;
    bool disconnected = false;

    void send(const std::vector<uint8_t>& bytes, OnlineChannel channel, bool reliable) {
        ENetPacket* packet =
            enet_packet_create(bytes.data(), bytes.size(),
                               reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
        enet_peer_send(peer, static_cast<enet_uint8>(channel), packet);
        enet_host_flush(host);
    }
    void send(const OnlineMessage& m, bool reliable) {
        send(encodeMessage(m), messageChannel(m), reliable);
    }

    // The next message, or nullopt after `ms` milliseconds; what the other side says when it
    // leaves is noted on the way.
    std::optional<OnlineMessage> next(int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            if (Clock::now() > DEADLINE) quit(1, "fake peer: out of time");
            ENetEvent event;
            if (enet_host_service(host, &event, 2) <= 0) continue;
            if (event.type == ENET_EVENT_TYPE_CONNECT) {
                peer = event.peer;
                connected = true;
                return std::nullopt;
            }
            if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnected = true;
                return std::nullopt;
            }
            if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
            std::vector<uint8_t> bytes(event.packet->data,
                                       event.packet->data + event.packet->dataLength);
            const auto channel = static_cast<OnlineChannel>(event.channelID);
            enet_packet_destroy(event.packet);
            std::string error;
            auto m = decodeMessage(channel, bytes, error);
            if (!m) quit(1, "fake peer: grall sent a broken packet: " + error);
            if (auto* g = std::get_if<GoodbyeMessage>(&*m)) goodbye = *g;
            if (auto* r = std::get_if<RefuseMessage>(&*m)) refused = *r;
            return m;
        }
        return std::nullopt;
    }

    std::string ending() const {
        std::string what;
        if (goodbye) what += " goodbye " + std::to_string(static_cast<int>(goodbye->reason));
        if (refused) what += " refused " + std::to_string(refused->reasons);
        return what;
    }

    // What has arrived already, without waiting; nullopt when nothing has (or on a connect or
    // a disconnect, which is noted).
    std::optional<OnlineMessage> nextNow() {
        if (Clock::now() > DEADLINE) quit(1, "fake peer: out of time");
        ENetEvent event;
        while (enet_host_service(host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnected = true;
                return std::nullopt;
            }
            if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
            std::vector<uint8_t> bytes(event.packet->data,
                                       event.packet->data + event.packet->dataLength);
            const auto channel = static_cast<OnlineChannel>(event.channelID);
            enet_packet_destroy(event.packet);
            std::string error;
            auto m = decodeMessage(channel, bytes, error);
            if (!m) quit(1, "fake peer: grall sent a broken packet: " + error);
            if (auto* g = std::get_if<GoodbyeMessage>(&*m)) goodbye = *g;
            return m;
        }
        return std::nullopt;
    }

    // Waits for the other side to go, printing why it went.
    [[noreturn]] void expectEnd(int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until && !disconnected) next(50);
        quit(0, (disconnected ? "disconnected" : "still connected") + ending());
    }

    // Sends a packet every fraction of a millisecond (thousands a second, so that a wait of a
    // few milliseconds always has one) for 30 seconds, handing what arrives to the handler;
    // prints "gone during the stream after N s" when grall left before it ended.
    [[noreturn]] void stream(const std::function<void()>& sendOne,
                             const std::function<void(const OnlineMessage&)>& handle = {}) {
        const auto start = Clock::now();
        while (Clock::now() < start + std::chrono::seconds(30)) {
            sendOne();
            for (std::optional<OnlineMessage> m; (m = nextNow());) {
                if (handle) handle(*m);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (disconnected) {
                const auto seconds =
                    std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
                quit(0, "gone during the stream after " + std::to_string(seconds.count()) + " s" +
                            ending());
            }
        }
        quit(0, "the stream ended first" + ending());
    }
};

Greeting ours() {
    return Greeting{ONLINE_PROTOCOL_VERSION, versionText()};
}

// ---- the joiner ---------------------------------------------------------------------------

struct Joiner {
    Link link;
    std::optional<Lockstep> lockstep;
    int64_t tick = 0;

    void connect(const std::string& address, uint32_t data) {
        link.host = enet_host_create(nullptr, 1, ONLINE_CHANNELS, 0, 0);
        ENetAddress to{};
        const auto colon = address.rfind(':');
        enet_address_set_host(&to, address.substr(0, colon).c_str());
        to.port = static_cast<enet_uint16>(std::stoi(address.substr(colon + 1)));
        link.peer = enet_host_connect(link.host, &to, ONLINE_CHANNELS, data);
        while (!link.connected && !link.disconnected) link.next(50);
        if (!link.connected) quit(1, "fake peer: cannot connect");
    }

    void handshake(const std::string& data, uint16_t protocol = ONLINE_PROTOCOL_VERSION) {
        Greeting g = ours();
        g.protocol = protocol;
        link.send(HelloMessage{g, sheetsDigest(data, builtinFont())}, true);
        for (;;) {
            auto m = link.next(5000);
            if (!m) link.expectEnd(6000);
            if (auto* probe = std::get_if<ProbeMessage>(&*m)) {
                link.send(EchoMessage{probe->sequence, probe->sentAt}, false);
            } else if (auto* welcome = std::get_if<WelcomeMessage>(&*m)) {
                lockstep.emplace(OnlineSide::Joiner, welcome->inputDelay);
                return;
            } else if (std::holds_alternative<RefuseMessage>(*m)) {
                link.expectEnd(3000);
            }
        }
    }

    // Plays along with no keys of its own until the tick, sending what a joiner sends.
    void playUntil(int64_t last, bool digests = false) {
        for (; tick <= last; ++tick) {
            if (!lockstep->enterTick(tick, {}).empty()) quit(1, "fake peer: the lockstep refused");
            if (digests && tick % DIGEST_INTERVAL == 0) lockstep->recordLocalDigest(tick, 1);
            link.send(lockstep->outgoing(), false);
            while (!lockstep->ready(tick)) {
                auto m = link.next(200);
                if (!m) {
                    if (link.disconnected) link.expectEnd(0);
                    link.send(lockstep->outgoing(), false);
                    continue;
                }
                if (auto* keys = std::get_if<KeysMessage>(&*m)) {
                    if (!lockstep->receive(*keys).empty())
                        quit(1, "fake peer: grall broke the rules");
                }
            }
            lockstep->takeMerged(tick);
        }
    }

    KeysMessage emptyTicks(int64_t first, int count) {
        KeysMessage m = lockstep->outgoing();
        m.firstTick = static_cast<uint32_t>(first);
        m.ticks.assign(static_cast<size_t>(count), {});
        return m;
    }
};

int runJoiner(const std::string& address, const std::string& data, const std::string& scenario) {
    Joiner j;
    if (scenario == "not_grall") {
        j.connect(address, 0);
        j.link.expectEnd(3000);
    }
    j.connect(address, ONLINE_MAGIC);
    if (scenario == "foreign_protocol") {
        j.handshake(data, 99);
        quit(1, "fake peer: welcomed with another protocol");
    }
    if (scenario == "silent_handshake") j.link.expectEnd(12000);
    if (scenario == "handshake_stream") {
        // Hello, then a stream of tiny keys messages the handshake ignores, and no echo.
        j.link.send(HelloMessage{ours(), sheetsDigest(data, builtinFont())}, true);
        j.link.stream([&] { j.link.send(KeysMessage{}, false); });
    }
    if (scenario == "forged_echoes") {
        // Echoes of probes never sent, and of real ones with another time: no round trip.
        j.link.send(HelloMessage{ours(), sheetsDigest(data, builtinFont())}, true);
        for (;;) {
            auto m = j.link.next(500);
            if (j.link.disconnected) j.link.expectEnd(0);
            if (!m) continue;
            if (auto* probe = std::get_if<ProbeMessage>(&*m)) {
                j.link.send(EchoMessage{12345, 0}, false);
                j.link.send(EchoMessage{probe->sequence, probe->sentAt ^ 0x5555u}, false);
            } else if (std::holds_alternative<WelcomeMessage>(*m)) {
                quit(1, "fake peer: welcomed on forged echoes");
            }
        }
    }
    j.handshake(data);
    if (scenario == "wrong_digest") {
        j.lockstep->recordLocalDigest(0, 12345);
        j.playUntil(30);
        j.link.expectEnd(5000);
    }
    j.playUntil(scenario == "far_past" ? 100 : 40);
    if (scenario == "malformed") {
        j.link.send(std::vector<uint8_t>{16, 1, 2}, OnlineChannel::Keys, false);
    } else if (scenario == "far_future") {
        const int64_t first = j.lockstep->localFinalTick() + 1;
        for (int i = 0; i < 4; ++i) j.link.send(j.emptyTicks(first + int64_t{16} * i, 16), false);
    } else if (scenario == "far_past") {
        j.link.send(j.emptyTicks(0, 1), false);
    } else if (scenario == "many_keys") {
        // A tick with 255 keys: more than a keyboard buffer ever holds.
        std::vector<uint8_t> bytes =
            encodeMessage(j.emptyTicks(j.lockstep->localFinalTick() + 1, 1));
        bytes.back() = 255;
        bytes.insert(bytes.end(), 255, 'a');
        j.link.send(bytes, OnlineChannel::Keys, false);
    } else if (scenario == "flood") {
        // Thousands of messages, the same keys again and again, and packets too big to be read;
        // grall plays on.
        const std::vector<uint8_t> big(100000, 16);
        for (int i = 0; i < 20000; ++i) {
            j.link.send(j.lockstep->outgoing(), false);
            if (i % 1000 == 0) j.link.send(big, OnlineChannel::Keys, true);
            if (i % 100 == 0) j.link.next(0);
        }
        j.playUntil(80);
        std::printf("played on after the flood\n");
        // Then it is gone without a word.
        std::fflush(stdout);
        std::_Exit(0);
    } else if (scenario == "second_handshake") {
        j.link.send(HelloMessage{ours(), sheetsDigest(data, builtinFont())}, true);
    } else if (scenario == "keepalive") {
        // Everything acknowledged and a message every millisecond or two, but never a new tick.
        j.link.stream([&] { j.link.send(j.lockstep->outgoing(), false); },
                      [&](const OnlineMessage& m) {
                          if (auto* keys = std::get_if<KeysMessage>(&m)) j.lockstep->receive(*keys);
                      });
    } else if (scenario == "echoes") {
        // Only echoes of the handshake, which a session at play ignores.
        j.link.stream([&] { j.link.send(EchoMessage{1, 2}, false); });
    } else if (scenario == "silence") {
        // ENet still answers (pings are acknowledged), but no message comes.
        j.link.expectEnd(10000);
    } else if (scenario == "vanish") {
        std::fflush(stdout);
        std::_Exit(0);
    } else {
        quit(1, "fake peer: unknown scenario " + scenario);
    }
    j.link.expectEnd(8000);
}

// ---- the host -----------------------------------------------------------------------------

int runHost(const std::string& data, const std::string& scenario) {
    Link link;
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    link.host = enet_host_create(&address, 1, ONLINE_CHANNELS, 0, 0);
    ENetAddress bound{};
    enet_socket_get_address(link.host->socket, &bound);
    std::printf("port %u\n", bound.port);
    std::fflush(stdout);
    while (!link.connected) link.next(50);
    std::optional<HelloMessage> hello;
    while (!hello) {
        auto m = link.next(5000);
        if (!m) quit(1, "fake peer: no hello");
        if (auto* h = std::get_if<HelloMessage>(&*m)) hello = *h;
    }
    if (scenario == "silent_host") link.expectEnd(12000);
    if (scenario == "probe_stream") {
        uint32_t sequence = 0;
        link.stream([&] { link.send(ProbeMessage{sequence++, 0}, false); });
    }
    if (scenario == "goodbye_in_handshake") {
        link.send(GoodbyeMessage{GoodbyeReason::Desync, 77}, true);
        link.expectEnd(8000);
    }
    const std::string settings = scenario == "zero_points" ? "0,1,75,1,0\r\n" : "10,1,75,1,0\r\n";
    WelcomeMessage welcome;
    welcome.greeting = ours();
    welcome.sheets = sheetsDigest(data, builtinFont());
    welcome.seed = 1;
    welcome.settings.assign(settings.begin(), settings.end());
    welcome.settingsDigest = settingsDigest(settings);
    welcome.inputDelay = 2;
    if (scenario == "wrong_settings") {
        welcome.settingsDigest = settingsDigest("5,1,75,1,0\r\n");
    } else if (scenario == "foreign_host") {
        welcome.greeting.protocol = 99;
    } else if (scenario != "zero_points") {
        quit(1, "fake peer: unknown scenario " + scenario);
    }
    link.send(welcome, true);
    link.expectEnd(8000);
}

// ---- the stranger -------------------------------------------------------------------------

// Begins 40 connects, each from a port of its own, and answers none: each stays half-open in the
// host until the host drops it. Stays 20 seconds.
int runStranger(const std::string& address) {
    ENetAddress to{};
    const auto colon = address.rfind(':');
    enet_address_set_host(&to, address.substr(0, colon).c_str());
    to.port = static_cast<enet_uint16>(std::stoi(address.substr(colon + 1)));
    std::vector<ENetHost*> hosts;
    for (int i = 0; i < 40; ++i) {
        ENetHost* host = enet_host_create(nullptr, 1, ONLINE_CHANNELS, 0, 0);
        if (!host) quit(1, "fake peer: no socket");
        enet_host_connect(host, &to, ONLINE_CHANNELS, ONLINE_MAGIC);
        enet_host_flush(host);
        hosts.push_back(host);
    }
    std::printf("connects begun\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(20));
    quit(0, "the stranger left");
}

// ---- a relay ------------------------------------------------------------------------------

// Takes the game's OPEN or JOIN, then answers it wrongly in one way; the game must end with one
// line naming the relay.
int runRelay(const std::string& scenario) {
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    ENetHost* host = enet_host_create(&address, 1, RELAY_ENET_CHANNELS, 0, 0);
    ENetAddress bound{};
    enet_socket_get_address(host->socket, &bound);
    std::printf("port %u\n", bound.port);
    std::fflush(stdout);
    ENetPeer* peer = nullptr;
    auto sendControl = [&](const std::vector<uint8_t>& bytes) {
        ENetPacket* packet =
            enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        enet_peer_send(peer, RELAY_CONTROL_CHANNEL, packet);
        enet_host_flush(host);
    };
    bool asked = false;
    while (!asked) {
        if (Clock::now() > DEADLINE) quit(1, "fake relay: out of time");
        ENetEvent event;
        if (enet_host_service(host, &event, 10) <= 0) continue;
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            if (event.data != RELAY_MAGIC) quit(1, "fake relay: not a relay client");
            peer = event.peer;
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            std::string error;
            const std::vector<uint8_t> bytes(event.packet->data,
                                             event.packet->data + event.packet->dataLength);
            enet_packet_destroy(event.packet);
            if (event.channelID != RELAY_CONTROL_CHANNEL || !decodeRelayControl(bytes, error)) {
                quit(1, "fake relay: the game asked wrongly: " + error);
            }
            asked = true;
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            quit(1, "fake relay: the game left before it asked");
        }
    }
    if (scenario == "broken_control") {
        sendControl({'G', 'R', 'L', 'Y', RELAY_PROTOCOL_VERSION, 3, 'A'});
    } else if (scenario == "room_twice") {
        sendControl(encodeRelayControl(RelayRoomMessage{"ABC234"}));
        sendControl(encodeRelayControl(RelayRoomMessage{"ABC234"}));
    } else if (scenario == "refused") {
        sendControl(encodeRelayControl(
            RelayRefusedMessage{RelayRefusal::TooFast, relayRefusalText(RelayRefusal::TooFast)}));
    } else if (scenario == "silent") {
        // Connected, but no answer comes.
    } else {
        quit(1, "fake relay: unknown scenario " + scenario);
    }
    const auto until = Clock::now() + std::chrono::seconds(12);
    while (Clock::now() < until) {
        ENetEvent event;
        if (enet_host_service(host, &event, 10) <= 0) continue;
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        if (event.type == ENET_EVENT_TYPE_DISCONNECT) quit(0, "the game left");
    }
    quit(0, "the game stayed");
}

}  // namespace

int main(int argc, char** argv) {
    if (enet_initialize() != 0) quit(1, "fake peer: no ENet");
    if (argc == 5 && std::string(argv[1]) == "join") return runJoiner(argv[2], argv[3], argv[4]);
    if (argc == 4 && std::string(argv[1]) == "host") return runHost(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "stranger") return runStranger(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "relay") return runRelay(argv[2]);
    std::fprintf(stderr,
                 "usage: fake_peer join HOST:PORT DATA_DIR SCENARIO | host DATA_DIR SCENARIO | "
                 "stranger HOST:PORT | relay SCENARIO\n");
    return 2;
}
