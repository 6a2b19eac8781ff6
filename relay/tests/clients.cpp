/*
 * Runs the relay as a child process and talks to it over real sockets. A test starts the process,
 * whose constructor returns once both listeners are logged, then connects clients to its port,
 * singly or as a pair sharing a room. The ENet and WebSocket clients have no thread of their own:
 * their network work happens inside the calls that connect, send or wait, and arriving messages
 * collect in an inbox until a receive takes them. Two rawer connections write bytes straight to a
 * socket and watch for its end.
 */
#include "relay/tests/clients.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using Tcp = net::ip::tcp;

// A port free on loopback for UDP and TCP, over IPv4 and IPv6; the relay binds it soon after.
uint16_t freePort() {
    static std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 200; ++attempt) {
        // 20000 to 49999: the largest remainder, 29999, gives 49999, which still fits 16 bits.
        auto port = static_cast<uint16_t>(20000 + random() % 30000);
        bool free = true;
        // All four sockets stay open until the port has been judged, and a failed bind does not
        // leave the loop early, so the closing loop below reaches every descriptor.
        std::vector<int> sockets;
        for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
            for (int family : {AF_INET, AF_INET6}) {
                int fd = socket(family, type, 0);
                sockets.push_back(fd);
                int on = 1;
                if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
                int result;
                if (family == AF_INET) {
                    sockaddr_in address{};
                    address.sin_family = AF_INET;
                    address.sin_port = htons(port);
                    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    result = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
                } else {
                    sockaddr_in6 address{};
                    address.sin6_family = AF_INET6;
                    address.sin6_port = htons(port);
                    address.sin6_addr = in6addr_loopback;
                    result = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
                }
                // A socket that could not be made is -1, and binding it fails as well. On a
                // machine without ::1 every attempt ends here, and the function throws after 200
                // of them.
                if (result != 0) free = false;
            }
        }
        for (int fd : sockets) close(fd);
        if (free) return port;
    }
    throw std::runtime_error("no free port on loopback");
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One ENet host with one peer. ENet moves packets only while it is serviced, so connecting,
// receiving and waiting all go through pump(), which sets the flags and fills the inbox they look
// at. enet_initialize must have succeeded before one is made.
class EnetClient : public RelayClient {
  public:
    EnetClient(uint16_t port, uint32_t connectData) {
        host_ = enet_host_create(nullptr, 1, RELAY_ENET_CHANNELS, 0, 0);
        if (host_ == nullptr) return;
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = port;
        // This only begins the handshake; the relay's answer comes through pump(). A disconnect
        // event sets closed_ and ends the wait before its 5 s are up.
        peer_ = enet_host_connect(host_, &address, RELAY_ENET_CHANNELS, connectData);
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!connected_ && !closed_ && std::chrono::steady_clock::now() < deadline) pump(50);
    }
    ~EnetClient() override {
        if (host_ == nullptr) return;
        // A goodbye the relay hears at once, as a game's own closing.
        if (peer_ != nullptr && !closed_) {
            enet_peer_disconnect_now(peer_, 0);
            enet_host_flush(host_);
        }
        enet_host_destroy(host_);
    }
    bool connected() const { return connected_ && !closed_; }

    void sendControl(const RelayControl& message) override {
        auto bytes = encodeRelayControl(message);
        send(RELAY_CONTROL_CHANNEL, true, bytes);
    }
    void sendSession(uint8_t channel, bool reliable, const std::vector<uint8_t>& bytes) override {
        send(channel, reliable, bytes);
    }
    std::optional<RelayReceived> receive(std::chrono::milliseconds wait) override {
        auto deadline = std::chrono::steady_clock::now() + wait;
        // The inbox is still handed out after the connection has closed, so a last message before
        // the close is not lost. A wait of 0 services nothing and looks only at the inbox.
        while (inbox_.empty() && !closed_ && std::chrono::steady_clock::now() < deadline) {
            pump(10);
        }
        if (inbox_.empty()) return std::nullopt;
        auto out = std::move(inbox_.front());
        inbox_.pop_front();
        return out;
    }
    bool waitClosed(std::chrono::milliseconds wait) override {
        auto deadline = std::chrono::steady_clock::now() + wait;
        while (!closed_ && std::chrono::steady_clock::now() < deadline) pump(10);
        return closed_;
    }
    const char* side() const override { return "udp"; }
    void sendRawControl(const std::vector<uint8_t>& bytes) override {
        send(RELAY_CONTROL_CHANNEL, true, bytes);
    }

  private:
    void send(uint8_t channel, bool reliable, const std::vector<uint8_t>& bytes) {
        // ENet resets the peer on a disconnect event, so nothing more may be queued on it; the
        // message is dropped quietly.
        if (closed_ || peer_ == nullptr) return;
        ENetPacket* packet =
            enet_packet_create(bytes.data(), bytes.size(),
                               reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
        // A queued packet belongs to ENet, which frees it; one that was refused is still ours to
        // destroy.
        if (enet_peer_send(peer_, channel, packet) < 0) enet_packet_destroy(packet);
        enet_host_flush(host_);
    }
    void pump(uint32_t milliseconds) {
        ENetEvent event;
        // Waits for the first event, then takes those already there without waiting, so one turn
        // empties the queue.
        int got = enet_host_service(host_, &event, milliseconds);
        while (got > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) connected_ = true;
            if (event.type == ENET_EVENT_TYPE_DISCONNECT) closed_ = true;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                RelayReceived in;
                in.control = event.channelID == RELAY_CONTROL_CHANNEL;
                in.channel = event.channelID;
                in.reliable = (event.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
                in.bytes.assign(event.packet->data, event.packet->data + event.packet->dataLength);
                inbox_.push_back(std::move(in));
                enet_packet_destroy(event.packet);
            }
            got = enet_host_check_events(host_, &event);
        }
    }

    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    bool connected_ = false;
    bool closed_ = false;
    std::deque<RelayReceived> inbox_;
};

// Over plain TCP (ws://) or TLS (wss://, any certificate accepted: the tests' own).
template <bool Tls>
class WebSocketClient : public RelayClient {
    using Stream = std::conditional_t<Tls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

  public:
    // Connects through a chain of callbacks: TCP, then TLS for wss, then the WebSocket upgrade. A
    // step that fails, or the last one finishing, sets done, and runUntil() drives them all. After
    // a failure open_ stays false, which connected() reports.
    WebSocketClient(uint16_t port, bool ipv6) : ws_(makeStream()) {
        auto address = net::ip::make_address(ipv6 ? "::1" : "127.0.0.1");
        bool done = false;
        beast::error_code result;
        auto upgrade = [&] {
            ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& r) {
                r.set(beast::http::field::sec_websocket_protocol, RELAY_WS_SUBPROTOCOL);
            }));
            ws_.async_handshake(ipv6 ? "[::1]" : "127.0.0.1", "/", [&](beast::error_code e) {
                result = e;
                done = true;
            });
        };
        // One 5 s limit covers the chain, and the 6 s wait below is longer, so a stalled step ends
        // through its callback while the locals it refers to still exist.
        beast::get_lowest_layer(ws_).expires_after(5s);
        beast::get_lowest_layer(ws_).async_connect(
            Tcp::endpoint(address, port), [&](beast::error_code ec) {
                if (ec) {
                    result = ec;
                    done = true;
                    return;
                }
                if constexpr (Tls) {
                    ws_.next_layer().async_handshake(ssl::stream_base::client,
                                                     [&, upgrade](beast::error_code e) {
                                                         if (e) {
                                                             result = e;
                                                             done = true;
                                                             return;
                                                         }
                                                         upgrade();
                                                     });
                } else {
                    upgrade();
                }
            });
        runUntil([&] { return done; }, 6s);
        if (!done || result) return;
        // The limit set for connecting would otherwise also end the read that stays pending from
        // here on.
        beast::get_lowest_layer(ws_).expires_never();
        ws_.binary(true);
        open_ = true;
        read();
    }
    bool connected() const { return open_ && !closed_; }

    void sendControl(const RelayControl& message) override {
        write(frameWebSocketControl(message), true);
    }
    void sendSession(uint8_t channel, bool reliable, const std::vector<uint8_t>& bytes) override {
        write(frameWebSocketMessage(channel, reliable, bytes), true);
    }
    void sendWebSocket(const std::vector<uint8_t>& bytes, bool binary) override {
        write(bytes, binary);
    }
    void sendRawControl(const std::vector<uint8_t>& bytes) override {
        write(frameWebSocketMessage(RELAY_WS_CONTROL_CHANNEL, true, bytes), true);
    }
    std::optional<RelayReceived> receive(std::chrono::milliseconds wait) override {
        runUntil([&] { return !inbox_.empty() || closed_; }, wait);
        if (inbox_.empty()) return std::nullopt;
        auto out = std::move(inbox_.front());
        inbox_.pop_front();
        return out;
    }
    bool waitClosed(std::chrono::milliseconds wait) override {
        runUntil([&] { return closed_; }, wait);
        return closed_;
    }
    const char* side() const override { return Tls ? "wss" : "ws"; }

  private:
    // Called while ws_ is being initialised, so it may use only members declared before ws_.
    websocket::stream<Stream> makeStream() {
        if constexpr (Tls) {
            tls_.set_verify_mode(ssl::verify_none);
            return websocket::stream<Stream>(io_, tls_);
        } else {
            return websocket::stream<Stream>(io_);
        }
    }
    // Runs the event loop in the calling thread until done() holds or the time is up. done() is
    // asked first and again after each handler, so a condition already true costs no wait. The
    // pending read shares this loop, so messages also arrive while a write is waited for.
    template <class Done>
    void runUntil(Done done, std::chrono::milliseconds wait) {
        auto deadline = std::chrono::steady_clock::now() + wait;
        while (!done()) {
            auto now = std::chrono::steady_clock::now();
            if (now >= deadline) break;
            // A context that has run out of work counts as stopped, and run_one_for would return
            // at once until it is restarted.
            io_.restart();
            io_.run_one_for(deadline - now);
        }
    }
    // Keeps one read pending by starting the next from the handler of the last. This is also how a
    // close by the relay is noticed: the read's error sets closed_ and ends the chain. The handler
    // holds this, so the object must stay at its address.
    void read() {
        ws_.async_read(buffer_, [this](beast::error_code ec, size_t) {
            if (ec) {
                closed_ = true;
                return;
            }
            auto data = buffer_.cdata();
            std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data.data()),
                                       static_cast<const uint8_t*>(data.data()) + data.size());
            // The next read appends to the buffer, so a message left in it would become the start
            // of the following one.
            buffer_.consume(buffer_.size());
            std::string error;
            auto frame = unframeWebSocketMessage(bytes, error);
            // A message that cannot be unframed is dropped; to the test it looks like one that
            // never came.
            if (frame) {
                RelayReceived in;
                in.control = frame->isControl();
                in.channel = frame->channel;
                in.reliable = frame->reliable;
                in.bytes.assign(frame->message.begin(), frame->message.end());
                inbox_.push_back(std::move(in));
            }
            read();
        });
    }
    void write(std::vector<uint8_t> bytes, bool binary) {
        if (!open_ || closed_) return;
        bool done = false;
        ws_.binary(binary);
        ws_.async_write(net::buffer(bytes), [&](beast::error_code, size_t) { done = true; });
        runUntil([&] { return done || closed_; }, 5s);
        ws_.binary(true);
    }

    // io_ and tls_ must stay ahead of ws_: it is built from them, and as members are destroyed in
    // reverse order it is gone before they are.
    net::io_context io_;
    ssl::context tls_{ssl::context::tls_client};
    websocket::stream<Stream> ws_;
    beast::flat_buffer buffer_;
    bool open_ = false;
    bool closed_ = false;
    std::deque<RelayReceived> inbox_;
};

// Reads and discards whatever the relay still sends, since data such as a WebSocket close frame is
// not yet the end of the TCP connection. The end is recv giving 0 or an error such as a reset.
// poll ignores a negative fd, so the call then waits its time out and returns false.
bool waitFdClosed(int fd, std::chrono::milliseconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    char buffer[4096];
    while (true) {
        // Whole milliseconds, rounded towards zero: with 0.9 ms left the count is 0 and the wait
        // is over.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return true;
    }
}

}  // namespace

// Picks a port, starts the relay on it and returns once it listens. freePort() has let go of the
// port by then, so another program may take it first; hence up to five attempts, each with a new
// port.
RelayProcess::RelayProcess(std::vector<std::string> options) {
    char path[] = "/tmp/grall-relay-test-XXXXXX";
    // mkstemp puts the chosen name into path and creates the file, which the child opens by that
    // name without O_CREAT.
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    logPath_ = path;
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freePort();
        std::vector<std::string> args = {GRALL_RELAY_BINARY, "--listen",
                                         "127.0.0.1:" + std::to_string(port_), "--listen",
                                         "[::1]:" + std::to_string(port_)};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        // These pointers lead into the strings of args, so args must not change before the spawn.
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Truncated on each attempt, so listening lines of a failed one do not count towards the
        // two awaited below.
        posix_spawn_file_actions_addopen(&actions, 2, logPath_.c_str(), O_WRONLY | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pid_ < 0) throw std::runtime_error("cannot start " + args[0]);
        // Both listening lines, or the relay gone (its port taken meanwhile: another one).
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (logCount("listening on") >= 2) return;
            if (!running()) break;
            std::this_thread::sleep_for(10ms);
        }
        // Not ready after 20 s: the child is killed and reaped before the next attempt overwrites
        // pid_.
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    throw std::runtime_error("the relay did not start: " + log());
}

RelayProcess::~RelayProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        // Stopped by SIGTERM, a relay ends with status 0; anything else (a sanitizer's report
        // among them) fails the test that ran it.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ADD_FAILURE() << "the relay ended with status " << status << ":\n" << log();
        }
    }
    unlink(logPath_.c_str());
}

bool RelayProcess::running() {
    if (pid_ <= 0) return false;
    int status;
    // This call reaps a relay that has ended, after which its process number may go to another
    // process. Clearing pid_ keeps the destructor from signalling that one; it also skips the
    // check of the exit status.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

std::string RelayProcess::log() const {
    return readFile(logPath_);
}

// Counts occurrences, not lines. The search moves on by one character, so overlapping ones count
// too: "aa" is found twice in "aaa".
size_t RelayProcess::logCount(const std::string& text) const {
    auto all = log();
    size_t count = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
}

bool RelayProcess::logHas(const std::string& text, std::chrono::milliseconds wait) const {
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        // The file is read afresh each time, as the relay is still writing to it, and at least
        // once, so a wait of 0 is a single look.
        if (log().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// Takes the next message out of the inbox whatever it is: a session message met here is gone, as
// is a control message that does not decode.
std::optional<RelayControl> RelayClient::receiveControl(std::chrono::milliseconds wait) {
    auto in = receive(wait);
    if (!in || !in->control) return std::nullopt;
    std::string error;
    return decodeRelayControl(in->bytes, error);
}

// Expects ROOM as the very next message, so nothing else may be waiting. A refusal gives nullopt
// too, without its reason.
std::optional<std::string> RelayClient::open() {
    sendControl(RelayOpenMessage{});
    auto reply = receiveControl();
    if (!reply || !std::holds_alternative<RelayRoomMessage>(*reply)) return std::nullopt;
    return std::get<RelayRoomMessage>(*reply).code;
}

std::unique_ptr<RelayClient> connectEnet(uint16_t port, uint32_t connectData) {
    static bool started = enet_initialize() == 0;
    if (!started) return nullptr;
    auto client = std::make_unique<EnetClient>(port, connectData);
    if (!client->connected()) return nullptr;
    return client;
}

// The constructor has already waited up to 5 s for either outcome, so a client turned away by then
// comes back closed and waitClosed() answers at once.
std::unique_ptr<RelayClient> connectEnetAnyway(uint16_t port, uint32_t connectData) {
    static bool started = enet_initialize() == 0;
    if (!started) return nullptr;
    return std::make_unique<EnetClient>(port, connectData);
}

std::unique_ptr<RelayClient> connectWebSocket(uint16_t port, bool ipv6) {
    auto client = std::make_unique<WebSocketClient<false>>(port, ipv6);
    if (!client->connected()) return nullptr;
    return client;
}

std::unique_ptr<RelayClient> connectSecureWebSocket(uint16_t port, bool ipv6) {
    auto client = std::make_unique<WebSocketClient<true>>(port, ipv6);
    if (!client->connected()) return nullptr;
    return client;
}

struct RawWebSocket::State {
    net::io_context io;
    websocket::stream<beast::tcp_stream> ws{io};
    bool handshaken = false;
};

RawWebSocket::RawWebSocket(uint16_t port) : state_(std::make_unique<State>()) {
    beast::error_code ec;
    beast::get_lowest_layer(state_->ws)
        .socket()
        .connect(Tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
    if (ec) return;
    state_->ws.set_option(websocket::stream_base::decorator([](websocket::request_type& r) {
        r.set(beast::http::field::sec_websocket_protocol, RELAY_WS_SUBPROTOCOL);
    }));
    // The handshake alone is done synchronously: the relay answers it at once.
    state_->ws.handshake("127.0.0.1", "/", ec);
    state_->handshaken = !ec;
}

// Defined here because unique_ptr can delete State only where the type is complete.
RawWebSocket::~RawWebSocket() = default;

bool RawWebSocket::handshaken() const {
    return state_->handshaken;
}

// Goes past Beast to the socket, so nothing adds a frame header or a mask: the bytes must hold all
// that the relay is to see. One send may take only part of them, hence the loop; an error ends it
// quietly, as the relay may close midway.
void RawWebSocket::writeRaw(const std::vector<uint8_t>& bytes) {
    int fd = beast::get_lowest_layer(state_->ws).socket().native_handle();
    size_t at = 0;
    while (at < bytes.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the relay has closed could raise SIGPIPE
        // and end the whole test program.
        ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return;
        at += static_cast<size_t>(n);
    }
}

bool RawWebSocket::waitClosed(std::chrono::milliseconds wait) {
    return waitFdClosed(beast::get_lowest_layer(state_->ws).socket().native_handle(), wait);
}

RawTcp::RawTcp(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

RawTcp::~RawTcp() {
    if (fd_ >= 0) close(fd_);
}

// A single send: true means the system took every byte, not that the relay has read them.
bool RawTcp::write(const std::string& bytes) {
    return fd_ >= 0 && send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(bytes.size());
}

bool RawTcp::waitClosed(std::chrono::milliseconds wait) {
    return waitFdClosed(fd_, wait);
}

namespace {

// A name it does not know becomes plain ws over IPv4, so a misspelt one raises no error.
std::unique_ptr<RelayClient> connectSide(uint16_t port, const std::string& side) {
    if (side == "udp") return connectEnet(port);
    if (side == "wss") return connectSecureWebSocket(port, false);
    return connectWebSocket(port, side == "ws6");
}

}  // namespace

// The opener goes first, since the joiner needs its code. Both PAIRED messages are taken here, so
// that they do not stand in the way of session messages later. On failure the clients made so far
// are destroyed, which ends their connections.
std::optional<RelayPair> pairThrough(uint16_t port, const std::string& openerSide,
                                     const std::string& joinerSide) {
    RelayPair pair;
    pair.opener = connectSide(port, openerSide);
    if (!pair.opener) return std::nullopt;
    auto code = pair.opener->open();
    if (!code) return std::nullopt;
    pair.code = *code;
    pair.joiner = connectSide(port, joinerSide);
    if (!pair.joiner) return std::nullopt;
    pair.joiner->sendControl(RelayJoinMessage{*code});
    for (auto* client : {pair.joiner.get(), pair.opener.get()}) {
        auto paired = client->receiveControl();
        if (!paired || !std::holds_alternative<RelayPairedMessage>(*paired)) return std::nullopt;
    }
    return pair;
}

bool exchangeThrough(RelayPair& pair, std::chrono::milliseconds wait) {
    // Goes into each message, low byte first, so that an earlier one arriving late is not taken
    // for it: the 300th carries 44 and 1, as 300 = 1 * 256 + 44. The bytes repeat after 65536
    // messages.
    static uint32_t counter = 0;
    for (auto [from, to] : {std::pair{pair.opener.get(), pair.joiner.get()},
                            std::pair{pair.joiner.get(), pair.opener.get()}}) {
        ++counter;
        std::vector<uint8_t> bytes = {
            'p', 'i', 'n', 'g', static_cast<uint8_t>(counter), static_cast<uint8_t>(counter >> 8)};
        from->sendSession(0, true, bytes);
        auto in = to->receive(wait);
        // Looks at just the next message, so one left in the inbox from before makes the exchange
        // fail.
        if (!in || in->control || in->channel != 0 || !in->reliable || in->bytes != bytes) {
            return false;
        }
    }
    return true;
}
