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
#include <enet/protocol.h>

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
#include "shell/platform/online/lockstep.h"
#include "shell/platform/online/online.h"
#include "shell/platform/online/wire.h"
#include "shell/version.h"

namespace {

using Clock = std::chrono::steady_clock;
// Set during static initialisation, so the 40 seconds count from program start, not from the
// connection. Link::next checks it while it waits.
const auto DEADLINE = Clock::now() + std::chrono::seconds(40);

// _Exit runs no destructors or exit handlers and need not flush stdio, hence the fflush. No ENet
// disconnect is sent either: the other side just stops hearing from this process.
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

    // Takes bytes as they are, so a scenario can send what encodeMessage would not produce. An
    // unreliable packet may be lost or arrive out of order.
    void send(const std::vector<uint8_t>& bytes, OnlineChannel channel, bool reliable) {
        ENetPacket* packet =
            enet_packet_create(bytes.data(), bytes.size(),
                               reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
        enet_peer_send(peer, static_cast<enet_uint8>(channel), packet);
        // Puts the packet on the wire now instead of at the next enet_host_service call, which may
        // never come if the scenario exits next.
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
            // Zero is "no event" and negative an error; both just try again. The 2 ms slices keep
            // the two time limits checked often.
            if (enet_host_service(host, &event, 2) <= 0) continue;
            if (event.type == ENET_EVENT_TYPE_CONNECT) {
                peer = event.peer;
                connected = true;
                // An empty result therefore does not prove that `ms` passed: callers must look at
                // `connected` and `disconnected` to tell the cases apart.
                return std::nullopt;
            }
            if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnected = true;
                return std::nullopt;
            }
            if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
            // Copied because destroying the packet frees its data.
            std::vector<uint8_t> bytes(event.packet->data,
                                       event.packet->data + event.packet->dataLength);
            const auto channel = static_cast<OnlineChannel>(event.channelID);
            enet_packet_destroy(event.packet);
            std::string error;
            auto m = decodeMessage(channel, bytes, error);
            // Holds in every scenario: whatever this peer does wrong, grall's own messages must
            // decode.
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
    // Empty until the Welcome brings the input delay, so playUntil and emptyTicks need a finished
    // handshake.
    std::optional<Lockstep> lockstep;
    // The next tick to play. It is kept between calls: after playUntil(40) it is 41, and
    // playUntil(80) goes on from there.
    int64_t tick = 0;

    void connect(const std::string& address, uint32_t data) {
        link.host = enet_host_create(nullptr, 1, ONLINE_CHANNELS, 0, 0);
        ENetAddress to{};
        const auto colon = address.rfind(':');
        enet_address_set_host(&to, address.substr(0, colon).c_str());
        to.port = static_cast<enet_uint16>(std::stoi(address.substr(colon + 1)));
        // `data` travels with the connection request, so the other side can judge it before any
        // message arrives.
        link.peer = enet_host_connect(link.host, &to, ONLINE_CHANNELS, data);
        while (!link.connected && !link.disconnected) link.next(50);
        // ENet reports a failed attempt as a disconnect event, which also ends the loop above.
        if (!link.connected) quit(1, "fake peer: cannot connect");
    }

    void handshake(const std::string& data, uint16_t protocol = ONLINE_PROTOCOL_VERSION) {
        Greeting g = ours();
        g.protocol = protocol;
        link.send(HelloMessage{g, sheetsDigest(data, builtinFont())}, true);
        for (;;) {
            auto m = link.next(5000);
            // expectEnd never returns, so `m` holds a message from here on.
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
        // The order within a tick matters: enter the local keys, send them, wait until the other
        // side's keys are in, then take the merged tick.
        for (; tick <= last; ++tick) {
            if (!lockstep->enterTick(tick, {}).empty()) quit(1, "fake peer: the lockstep refused");
            if (digests && tick % DIGEST_INTERVAL == 0) lockstep->recordLocalDigest(tick, 1);
            link.send(lockstep->outgoing(), false);
            while (!lockstep->ready(tick)) {
                auto m = link.next(200);
                if (!m) {
                    // The disconnect has already been seen, so the end is reported at once.
                    if (link.disconnected) link.expectEnd(0);
                    // Keys go unreliably, so after 200 ms without a message they are sent again;
                    // otherwise one lost packet could leave both sides waiting.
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

    // Starts from a real outgoing message so that its other fields stay plausible, then replaces
    // only the tick range. The lockstep itself is not told of these ticks.
    KeysMessage emptyTicks(int64_t first, int count) {
        KeysMessage m = lockstep->outgoing();
        m.firstTick = static_cast<uint32_t>(first);
        m.ticks.assign(static_cast<size_t>(count), {});
        return m;
    }
};

// ---- ENet's datagrams by hand ----------------------------------------------------------------

// ENet's own datagrams made by hand (enet/protocol.h: big-endian fields, no checksum), for what
// ENet's API never sends.
struct RawEnet {
    static constexpr uint32_t FLAG_ACKNOWLEDGE = ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;
    ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress to{};
    uint16_t peerId = 0;    // the host's number for this side
    uint8_t session = 0;    // the session number the host expects in the header
    uint16_t hostTime = 0;  // the host's time in its last datagram, for the acknowledgement

    static void put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    static uint32_t get(const std::vector<uint8_t>& in, size_t at, int bytes) {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) value = value << 8 | in.at(at + static_cast<size_t>(i));
        return value;
    }
    void send(const std::vector<uint8_t>& bytes) {
        ENetBuffer buffer{const_cast<uint8_t*>(bytes.data()), bytes.size()};
        enet_socket_send(socket, &to, &buffer, 1);
    }
    std::vector<uint8_t> receive(int ms) {
        enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
        if (enet_socket_wait(socket, &condition, static_cast<enet_uint32>(ms)) != 0 ||
            !(condition & ENET_SOCKET_WAIT_RECEIVE)) {
            return {};
        }
        std::vector<uint8_t> bytes(4096);
        ENetBuffer buffer{bytes.data(), bytes.size()};
        ENetAddress from{};
        const int length = enet_socket_receive(socket, &from, &buffer, 1);
        bytes.resize(static_cast<size_t>(std::max(length, 0)));
        return bytes;
    }
    std::vector<uint8_t> header(bool withTime) const {
        std::vector<uint8_t> out;
        put(out,
            peerId | static_cast<uint32_t>(session) << ENET_PROTOCOL_HEADER_SESSION_SHIFT |
                (withTime ? ENET_PROTOCOL_HEADER_FLAG_SENT_TIME : 0),
            2);
        if (withTime) put(out, 1, 2);
        return out;
    }

    // ENet's connect, carrying the session's magic, and the acknowledgement of the host's answer:
    // a connection to the host's ENet, on which the session waits for a HELLO.
    void connect(const std::string& address) {
        const auto colon = address.rfind(':');
        enet_address_set_host(&to, address.substr(0, colon).c_str());
        to.port = static_cast<enet_uint16>(std::stoi(address.substr(colon + 1)));
        peerId = ENET_PROTOCOL_MAXIMUM_PEER_ID;
        std::vector<uint8_t> out = header(true);
        put(out, ENET_PROTOCOL_COMMAND_CONNECT | FLAG_ACKNOWLEDGE, 1);
        put(out, 0xFF, 1);  // no channel
        put(out, 1, 2);     // its reliable sequence number
        put(out, 0, 2);     // this side's number for the host
        put(out, 0xFF, 1);
        put(out, 0xFF, 1);
        for (uint32_t field : {1400u, 65536u, static_cast<uint32_t>(ONLINE_CHANNELS), 0u, 0u, 5000u,
                               2u, 2u, 0x5eedu, ONLINE_MAGIC}) {
            put(out, field, 4);
        }
        send(out);
        for (auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until;) {
            const std::vector<uint8_t> in = receive(100);
            if (in.size() < 4) continue;
            const bool timed = get(in, 0, 2) & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME;
            if (timed) hostTime = static_cast<uint16_t>(get(in, 2, 2));
            for (size_t at = timed ? 4 : 2; at + 4 <= in.size();) {
                const uint32_t command = in[at] & ENET_PROTOCOL_COMMAND_MASK;
                if (command == ENET_PROTOCOL_COMMAND_VERIFY_CONNECT && at + 44 <= in.size()) {
                    const uint32_t sequence = get(in, at + 2, 2);
                    peerId = static_cast<uint16_t>(get(in, at + 4, 2));
                    session = static_cast<uint8_t>(in[at + 7]);
                    std::vector<uint8_t> ack = header(false);
                    put(ack, ENET_PROTOCOL_COMMAND_ACKNOWLEDGE, 1);
                    put(ack, 0xFF, 1);
                    put(ack, sequence, 2);
                    put(ack, sequence, 2);
                    put(ack, hostTime, 2);
                    send(ack);
                    return;
                }
                at += command == ENET_PROTOCOL_COMMAND_ACKNOWLEDGE ? 8 : in.size();
            }
        }
        quit(1, "fake peer: no answer to the connect");
    }

    // The first fragment of a packet of the most the host takes, which never gets its second.
    void fragmentStart(std::vector<uint8_t>& out, uint16_t sequence) const {
        put(out, ENET_PROTOCOL_COMMAND_SEND_FRAGMENT | FLAG_ACKNOWLEDGE, 1);
        put(out, static_cast<uint8_t>(OnlineChannel::Handshake), 1);
        put(out, sequence, 2);
        put(out, sequence, 2);  // the packet's first fragment
        put(out, 100, 2);       // the bytes of this one
        put(out, 2, 4);         // fragments
        put(out, 0, 4);         // this one's number
        put(out, MAX_ONLINE_PACKET, 4);
        put(out, 0, 4);  // its offset
        out.insert(out.end(), 100, 'f');
    }
};

// Connects, then sends the first fragments of 14,000 packets, in datagrams of ten: the host's
// ENet holds at most its cap of waiting data, whatever their full length.
[[noreturn]] void incompleteFragments(const std::string& address) {
    RawEnet raw;
    raw.connect(address);
    for (int datagram = 0; datagram < 1400; ++datagram) {
        std::vector<uint8_t> out = raw.header(true);
        for (int i = 0; i < 10; ++i) {
            raw.fragmentStart(out, static_cast<uint16_t>(1 + 2 * (10 * datagram + i)));
        }
        raw.send(out);
        if (datagram % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The host acknowledges each fragment its ENet took, and none after its cap.
    int taken = 0;
    for (auto until = Clock::now() + std::chrono::seconds(2); Clock::now() < until;) {
        const std::vector<uint8_t> in = raw.receive(50);
        if (in.size() < 2) continue;
        const bool timed = RawEnet::get(in, 0, 2) & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME;
        for (size_t at = timed ? 4 : 2; at + 8 <= in.size(); at += 8) {
            if ((in[at] & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_ACKNOWLEDGE) break;
            taken += in[at + 1] == static_cast<uint8_t>(OnlineChannel::Handshake);
        }
    }
    std::printf("fragments sent, %d taken\n", taken);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    quit(0, "the fragments' sender left");
}

int runJoiner(const std::string& address, const std::string& data, const std::string& scenario) {
    if (scenario == "fragments") incompleteFragments(address);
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
