// The relay's load: N sessions at once, each two sides sending the game's real keys messages at
// the game's rate (18.2 ticks a second, two messages a tick a side, about 40 bytes each), and the
// time each message takes from one side to the other. The same traffic goes either through
// grall-relay over ENet (or over WebSocket, as pages), or as bare UDP datagrams through the bare
// forwarder this program also is
// (--echo-server), so that one run compares the two.
//
//   grall_relay_load --port P --sessions N --seconds S [--udp [--session-base B] | --websocket]
//                    [--pid PID]
//                    [--latencies FILE]
//   grall_relay_load --echo-server P
//
// It prints one line: sessions, messages sent and received, the one-way time's median and 99th
// percentile in microseconds, and with --pid the server's CPU share and resident memory over the
// measured seconds. --latencies writes every one-way time (microseconds), a line each, so that
// the times of several generators run side by side can be put together; over bare UDP each
// generator numbers its sessions from its own --session-base.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "relay/protocol.h"
#include "shell/platform/online/wire.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double TICKS_PER_SECOND = 18.2;
constexpr int MESSAGES_PER_TICK = 2;
// Peers of one ENet host of the generator: each service of a host visits all of its peers, so
// small hosts keep the generator's own time out of the figures.
constexpr size_t PEERS_PER_HOST = 16;

int64_t microsNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

// A keys message as a side sends it at tick `tick`: its keys of the unacknowledged ticks (one
// key now and then), the acknowledgements, the delay, a digest every other tick, the timing.
std::vector<uint8_t> keysMessage(uint32_t tick) {
    KeysMessage keys;
    keys.firstTick = tick;
    keys.ticks.resize(2);
    if (tick % 5 == 0) keys.ticks[1].push_back(*keyFromWire('a'));
    keys.keysAck = tick;
    keys.delayFrom = 0;
    keys.delay = 2;
    keys.digestAck = tick > 2 ? tick - 2 : 0;
    if (tick % 2 == 0) keys.digests.push_back({tick, 0x0123456789ABCDEFull * tick});
    keys.sentAt = tick * 55;
    keys.echoOf = tick * 55 - 20;
    keys.echoHeld = 3;
    return encodeMessage(keys);
}

// Where a message's send time is kept: per session, per direction, by its tick (unique: each
// message of a side has a tick of its own here).
struct Session {
    std::vector<int64_t> sentAt[2];  // by tick modulo the ring's size
    uint32_t nextTick[2] = {0, 0};
    int64_t phase = 0;  // microseconds after the start at which its ticks fall
};
constexpr size_t RING = 256;

struct Figures {
    uint64_t sent = 0;
    uint64_t received = 0;
    std::vector<int64_t> latencies;
};

struct ProcessSample {
    double cpuSeconds = 0;
    long rssKb = 0;
};

ProcessSample sampleProcess(int pid) {
    ProcessSample sample;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stol(field);
            if (i == 15) stime = std::stol(field);
        }
        sample.cpuSeconds = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) sample.rssKb = std::stol(line.substr(6));
    }
    return sample;
}

// The side a message comes from and goes to: index = session * 2 + side.
class Transport {
  public:
    virtual ~Transport() = default;
    virtual bool connect(size_t sessions) = 0;
    virtual void send(size_t session, int side, const std::vector<uint8_t>& bytes) = 0;
    // Calls back with (session, side received on, bytes) for everything in, waiting at most
    // the time given.
    virtual void poll(int milliseconds,
                      const std::function<void(size_t, int, std::span<const uint8_t>)>& got) = 0;
};

class EnetTransport : public Transport {
  public:
    explicit EnetTransport(uint16_t port) { port_ = port; }
    ~EnetTransport() override {
        for (auto* host : hosts_) enet_host_destroy(host);
    }
    bool connect(size_t sessions) override {
        size_t peers = sessions * 2;
        for (size_t i = 0; i < peers; i += PEERS_PER_HOST) {
            ENetHost* host = enet_host_create(nullptr, PEERS_PER_HOST, RELAY_ENET_CHANNELS, 0, 0);
            if (host == nullptr) return false;
            hosts_.push_back(host);
        }
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = port_;
        peers_.resize(peers);
        for (size_t i = 0; i < peers; ++i) {
            peers_[i] = enet_host_connect(hosts_[i / PEERS_PER_HOST], &address, RELAY_ENET_CHANNELS,
                                          RELAY_MAGIC);
            peers_[i]->data = reinterpret_cast<void*>(i);
        }
        // Connected, then rooms opened and joined a batch at a time.
        size_t connected = 0;
        std::vector<std::string> codes(sessions);
        size_t rooms = 0, paired = 0;
        auto deadline = Clock::now() + std::chrono::seconds(60);
        std::vector<bool> asked(sessions, false);
        while (paired < peers && Clock::now() < deadline) {
            for (auto* host : hosts_) {
                ENetEvent event;
                while (enet_host_service(host, &event, 0) > 0) {
                    size_t index = reinterpret_cast<size_t>(event.peer->data);
                    if (event.type == ENET_EVENT_TYPE_CONNECT) {
                        ++connected;
                        if (index % 2 == 0) control(index, RelayOpenMessage{});
                    } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                        std::string error;
                        auto message = decodeRelayControl(
                            std::span(event.packet->data, event.packet->dataLength), error);
                        if (message && std::holds_alternative<RelayRoomMessage>(*message)) {
                            codes[index / 2] = std::get<RelayRoomMessage>(*message).code;
                            ++rooms;
                        } else if (message &&
                                   std::holds_alternative<RelayPairedMessage>(*message)) {
                            ++paired;
                        } else if (message &&
                                   std::holds_alternative<RelayRefusedMessage>(*message)) {
                            std::fprintf(stderr, "relay_load: refused: %s\n",
                                         std::get<RelayRefusedMessage>(*message).text.c_str());
                            return false;
                        }
                        enet_packet_destroy(event.packet);
                    } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                        std::fprintf(stderr, "relay_load: a connection was lost while pairing\n");
                        return false;
                    }
                }
            }
            for (size_t s = 0; s < sessions; ++s) {
                if (!asked[s] && !codes[s].empty() &&
                    peers_[s * 2 + 1]->state == ENET_PEER_STATE_CONNECTED) {
                    control(s * 2 + 1, RelayJoinMessage{codes[s]});
                    asked[s] = true;
                }
            }
            for (auto* host : hosts_) enet_host_flush(host);
            usleep(1000);
        }
        if (paired < peers) {
            std::fprintf(stderr, "relay_load: %zu of %zu connected, %zu rooms, %zu paired\n",
                         connected, peers, rooms, paired);
        }
        return paired == peers;
    }
    void send(size_t session, int side, const std::vector<uint8_t>& bytes) override {
        size_t index = session * 2 + side;
        ENetPacket* packet =
            enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_UNSEQUENCED);
        enet_peer_send(peers_[index], static_cast<uint8_t>(OnlineChannel::Keys), packet);
        enet_host_flush(hosts_[index / PEERS_PER_HOST]);
    }
    void poll(int milliseconds,
              const std::function<void(size_t, int, std::span<const uint8_t>)>& got) override {
        std::vector<pollfd> fds;
        for (auto* host : hosts_) fds.push_back({host->socket, POLLIN, 0});
        ::poll(fds.data(), fds.size(), milliseconds);
        for (size_t h = 0; h < hosts_.size(); ++h) {
            if (!(fds[h].revents & POLLIN)) continue;
            ENetEvent event;
            while (enet_host_service(hosts_[h], &event, 0) > 0) {
                if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
                size_t index = reinterpret_cast<size_t>(event.peer->data);
                got(index / 2, int(index % 2),
                    std::span<const uint8_t>(event.packet->data, event.packet->dataLength));
                enet_packet_destroy(event.packet);
            }
        }
    }
    // ENet's own resends and acknowledgements, for hosts with nothing in.
    void serviceAll() {
        for (auto* host : hosts_) {
            ENetEvent event;
            while (enet_host_service(host, &event, 0) > 0) {
                if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            }
        }
    }

  private:
    void control(size_t index, const RelayControl& message) {
        auto bytes = encodeRelayControl(message);
        ENetPacket* packet =
            enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        enet_peer_send(peers_[index], RELAY_CONTROL_CHANNEL, packet);
    }
    uint16_t port_;
    std::vector<ENetHost*> hosts_;
    std::vector<ENetPeer*> peers_;
};

// WebSocket, as pages connect: one connection a side, the keys messages behind their header byte.
class WebSocketTransport : public Transport {
    using Socket = boost::beast::websocket::stream<boost::beast::tcp_stream>;
    struct Side {
        explicit Side(boost::asio::io_context& io) : ws(io) {}
        Socket ws;
        boost::beast::flat_buffer buffer;
        std::deque<std::vector<uint8_t>> outbox;
        bool open = false;
    };

  public:
    explicit WebSocketTransport(uint16_t port) : port_(port) {}
    bool connect(size_t sessions) override {
        namespace websocket = boost::beast::websocket;
        auto endpoint =
            boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port_);
        for (size_t i = 0; i < sessions * 2; ++i) {
            sides_.push_back(std::make_unique<Side>(io_));
            Side& side = *sides_.back();
            boost::beast::error_code ec;
            boost::beast::get_lowest_layer(side.ws).socket().connect(endpoint, ec);
            if (ec) return false;
            boost::asio::ip::tcp::no_delay noDelay(true);
            boost::beast::get_lowest_layer(side.ws).socket().set_option(noDelay, ec);
            side.ws.set_option(websocket::stream_base::decorator([](websocket::request_type& r) {
                r.set(boost::beast::http::field::sec_websocket_protocol, RELAY_WS_SUBPROTOCOL);
            }));
            side.ws.handshake("127.0.0.1", "/", ec);
            if (ec) return false;
            side.ws.binary(true);
            side.open = true;
        }
        // Rooms opened and joined one after the other, each step read synchronously.
        for (size_t s = 0; s < sessions; ++s) {
            Socket& opener = sides_[s * 2]->ws;
            Socket& joiner = sides_[s * 2 + 1]->ws;
            opener.write(boost::asio::buffer(frameWebSocketControl(RelayOpenMessage{})));
            auto room = readControl(opener);
            if (!room || !std::holds_alternative<RelayRoomMessage>(*room)) return false;
            joiner.write(boost::asio::buffer(
                frameWebSocketControl(RelayJoinMessage{std::get<RelayRoomMessage>(*room).code})));
            for (Socket* ws : {&opener, &joiner}) {
                auto paired = readControl(*ws);
                if (!paired || !std::holds_alternative<RelayPairedMessage>(*paired)) return false;
            }
        }
        for (size_t i = 0; i < sides_.size(); ++i) read(i);
        return true;
    }
    void send(size_t session, int side, const std::vector<uint8_t>& bytes) override {
        size_t index = session * 2 + side;
        Side& to = *sides_[index];
        to.outbox.push_back(
            frameWebSocketMessage(static_cast<uint8_t>(OnlineChannel::Keys), false, bytes));
        if (to.outbox.size() == 1) write(index);
    }
    void poll(int milliseconds,
              const std::function<void(size_t, int, std::span<const uint8_t>)>& got) override {
        got_ = &got;
        io_.restart();
        if (milliseconds <= 0) {
            io_.poll();
        } else {
            io_.run_for(std::chrono::milliseconds(milliseconds));
        }
        got_ = nullptr;
    }

  private:
    std::optional<RelayControl> readControl(Socket& ws) {
        boost::beast::flat_buffer buffer;
        boost::beast::error_code ec;
        ws.read(buffer, ec);
        if (ec) return std::nullopt;
        auto data = buffer.cdata();
        std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data.data()), data.size());
        std::string error;
        auto frame = unframeWebSocketMessage(bytes, error);
        if (!frame || !frame->isControl()) return std::nullopt;
        return decodeRelayControl(frame->message, error);
    }
    void read(size_t index) {
        Side& side = *sides_[index];
        side.ws.async_read(side.buffer, [this, index](boost::beast::error_code ec, size_t) {
            if (ec) return;
            Side& in = *sides_[index];
            auto data = in.buffer.cdata();
            std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data.data()), data.size());
            if (got_ != nullptr && bytes.size() > 1 && bytes[0] != RELAY_WS_CONTROL_HEADER) {
                (*got_)(index / 2, int(index % 2), bytes.subspan(1));
            }
            in.buffer.consume(in.buffer.size());
            read(index);
        });
    }
    void write(size_t index) {
        Side& side = *sides_[index];
        side.ws.async_write(boost::asio::buffer(side.outbox.front()),
                            [this, index](boost::beast::error_code ec, size_t) {
                                Side& out = *sides_[index];
                                out.outbox.pop_front();
                                if (!ec && !out.outbox.empty()) write(index);
                            });
    }

    uint16_t port_;
    boost::asio::io_context io_{1};
    std::vector<std::unique_ptr<Side>> sides_;
    const std::function<void(size_t, int, std::span<const uint8_t>)>* got_ = nullptr;
};

// Bare UDP: a datagram is the session's number, the side, then the message.
class UdpTransport : public Transport {
  public:
    UdpTransport(uint16_t port, uint32_t base) : base_(base) {
        server_.sin_family = AF_INET;
        server_.sin_port = htons(port);
        server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~UdpTransport() override {
        for (int fd : sockets_) close(fd);
    }
    bool connect(size_t sessions) override {
        for (size_t i = 0; i < sessions * 2; i += PEERS_PER_HOST) {
            int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
            if (fd < 0) return false;
            sockets_.push_back(fd);
        }
        // Each side says hello, so that the forwarder learns its address.
        for (size_t s = 0; s < sessions; ++s) {
            for (int side = 0; side < 2; ++side) send(s, side, {});
        }
        usleep(200000);
        poll(0, [](size_t, int, std::span<const uint8_t>) {});
        return true;
    }
    void send(size_t session, int side, const std::vector<uint8_t>& bytes) override {
        uint8_t datagram[2048];
        uint32_t number = base_ + static_cast<uint32_t>(session);
        std::memcpy(datagram, &number, 4);
        datagram[4] = static_cast<uint8_t>(side);
        std::memcpy(datagram + 5, bytes.data(), bytes.size());
        size_t index = session * 2 + side;
        sendto(sockets_[index / PEERS_PER_HOST], datagram, bytes.size() + 5, 0,
               reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
    }
    void poll(int milliseconds,
              const std::function<void(size_t, int, std::span<const uint8_t>)>& got) override {
        std::vector<pollfd> fds;
        for (int fd : sockets_) fds.push_back({fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), milliseconds);
        uint8_t datagram[2048];
        for (size_t h = 0; h < sockets_.size(); ++h) {
            if (!(fds[h].revents & POLLIN)) continue;
            ssize_t n;
            while ((n = recv(sockets_[h], datagram, sizeof datagram, 0)) >= 5) {
                uint32_t number;
                std::memcpy(&number, datagram, 4);
                // Received by the other side of the one that sent it.
                got(number - base_, 1 - datagram[4],
                    std::span<const uint8_t>(datagram + 5, size_t(n) - 5));
            }
        }
    }

  private:
    uint32_t base_;
    sockaddr_in server_{};
    std::vector<int> sockets_;
};

// The bare forwarder: what the relay does, with nothing of its own (no ENet, no rooms, no
// limits): a datagram goes to the address the session's other side last sent from.
int echoServer(uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("relay_load: --echo-server");
        return 1;
    }
    std::vector<sockaddr_in> sides;
    uint8_t datagram[2048];
    while (true) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n =
            recvfrom(fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 5) continue;
        uint32_t number;
        std::memcpy(&number, datagram, 4);
        int side = datagram[4] & 1;
        if (number > 100000) continue;
        const size_t pair = size_t{number} * 2;
        if (sides.size() < pair + 2) sides.resize(pair + 2);
        sides[pair + side] = from;
        const sockaddr_in& to = sides[pair + 1 - side];
        if (n > 5 && to.sin_port != 0) {
            sendto(fd, datagram, size_t(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
    }
}

int64_t percentile(std::vector<int64_t>& values, double fraction) {
    if (values.empty()) return -1;
    size_t at = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    std::nth_element(values.begin(), values.begin() + long(at), values.end());
    return values[at];
}

}  // namespace

// An exception no one expects (out of memory) ends the load generator with its message.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
    uint16_t port = RELAY_DEFAULT_PORT;
    size_t sessions = 1;
    double seconds = 10;
    bool udp = false;
    bool webSocket = false;
    int pid = 0;
    std::string latencyFile;
    uint32_t base = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string("0"); };
        if (arg == "--echo-server") return echoServer(static_cast<uint16_t>(std::stoi(next())));
        if (arg == "--port") {
            port = static_cast<uint16_t>(std::stoi(next()));
        } else if (arg == "--sessions") {
            sessions = std::stoul(next());
        } else if (arg == "--seconds") {
            seconds = std::stod(next());
        } else if (arg == "--udp") {
            udp = true;
        } else if (arg == "--websocket") {
            webSocket = true;
        } else if (arg == "--pid") {
            pid = std::stoi(next());
        } else if (arg == "--latencies") {
            latencyFile = next();
        } else if (arg == "--session-base") {
            base = static_cast<uint32_t>(std::stoul(next()));
        } else {
            std::fprintf(stderr, "relay_load: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    if (enet_initialize() != 0) return 1;
    std::unique_ptr<Transport> transport;
    if (udp) {
        transport = std::make_unique<UdpTransport>(port, base);
    } else if (webSocket) {
        transport = std::make_unique<WebSocketTransport>(port);
    } else {
        transport = std::make_unique<EnetTransport>(port);
    }
    if (!transport->connect(sessions)) return 1;

    // The sessions' ticks spread evenly over a tick's time, as independent games' would be.
    const int64_t interval = int64_t(1e6 / (TICKS_PER_SECOND * MESSAGES_PER_TICK));
    std::vector<Session> all(sessions);
    for (size_t s = 0; s < sessions; ++s) {
        all[s].sentAt[0].assign(RING, 0);
        all[s].sentAt[1].assign(RING, 0);
        all[s].phase = int64_t(s) * interval / int64_t(std::max<size_t>(sessions, 1));
    }
    Figures figures;
    bool measuring = false;
    auto onReceived = [&](size_t session, int side, std::span<const uint8_t> bytes) {
        if (session >= sessions) return;
        std::string error;
        auto message = decodeMessage(OnlineChannel::Keys, bytes, error);
        if (!message) return;
        uint32_t tick = std::get<KeysMessage>(*message).firstTick;
        int from = 1 - side;
        int64_t sent = all[session].sentAt[from][tick % RING];
        if (sent == 0 || !measuring) return;
        ++figures.received;
        figures.latencies.push_back(microsNow() - sent);
        all[session].sentAt[from][tick % RING] = 0;
    };
    const int64_t start = microsNow();
    const int64_t warmUp = 2'000'000;
    const int64_t end = start + warmUp + int64_t(seconds * 1e6);
    ProcessSample before{}, after{};
    // Each session sends at its phase, every interval, alternately... both sides at once, as the
    // two games' clocks tick together.
    std::vector<int64_t> due(sessions);
    for (size_t s = 0; s < sessions; ++s) due[s] = start + all[s].phase;
    int64_t lastService = start;
    while (true) {
        int64_t now = microsNow();
        if (!measuring && now >= start + warmUp) {
            measuring = true;
            if (pid > 0) before = sampleProcess(pid);
        }
        if (now >= end) break;
        int64_t nextDue = end;
        for (size_t s = 0; s < sessions; ++s) {
            if (due[s] <= now) {
                for (int side = 0; side < 2; ++side) {
                    uint32_t tick = all[s].nextTick[side]++;
                    auto bytes = keysMessage(tick);
                    all[s].sentAt[side][tick % RING] = measuring ? microsNow() : 0;
                    transport->send(s, side, bytes);
                    if (measuring) ++figures.sent;
                }
                due[s] += interval;
            }
            nextDue = std::min(nextDue, due[s]);
        }
        int wait = int(std::max<int64_t>(0, (nextDue - microsNow()) / 1000));
        transport->poll(std::min(wait, 5), onReceived);
        if (!udp && !webSocket && microsNow() - lastService > 20'000) {
            static_cast<EnetTransport*>(transport.get())->serviceAll();
            lastService = microsNow();
        }
    }
    if (pid > 0) after = sampleProcess(pid);
    // What is still on its way is counted as it arrives, for a moment.
    int64_t drain = microsNow() + 200'000;
    while (microsNow() < drain) transport->poll(5, onReceived);
    if (!latencyFile.empty()) {
        std::FILE* out = std::fopen(latencyFile.c_str(), "w");
        if (out == nullptr) return 1;
        for (int64_t value : figures.latencies) std::fprintf(out, "%lld\n", (long long)value);
        std::fclose(out);
    }
    auto latencies = figures.latencies;
    int64_t p50 = percentile(latencies, 0.5);
    int64_t p99 = percentile(latencies, 0.99);
    std::printf("sessions=%zu transport=%s sent=%llu received=%llu p50_us=%lld p99_us=%lld",
                sessions,
                udp         ? "udp"
                : webSocket ? "websocket"
                            : "relay",
                (unsigned long long)figures.sent, (unsigned long long)figures.received,
                (long long)p50, (long long)p99);
    if (pid > 0) {
        std::printf(" cpu_percent=%.2f rss_kb=%ld",
                    100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds, after.rssKb);
    }
    std::printf(" message_bytes=%zu\n", keysMessage(10).size());
    enet_deinitialize();
    return 0;
}
