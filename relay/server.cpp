/*
 * Runs a relay that carries rooms of peers over two transports, ENet on UDP and WebSocket on TCP.
 * Each connection is wrapped in a RelayLink and announced to Rooms, which answers with an id; what
 * then arrives is split into control and session messages and handed to Rooms under that id, and
 * Rooms sends back through the link. Sockets, timers and signals run as handlers on one io_context
 * run by one thread, so the shared state in Server has no locks. Before a link goes away its end
 * must be reported with disconnected(), since Rooms was given the link by reference.
 */
#include "relay/server.h"

#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using Tcp = net::ip::tcp;

// ENet's hosts on one port: 64 of 128 peers. A host's service visits each of its peers, so small
// hosts cost little a datagram; the kernel spreads the clients over them by address and port, so
// 8192 in all leave every host room for its share of the 4000 peers of 2000 rooms.
constexpr size_t ENET_SHARDS = 64;
constexpr size_t ENET_PEERS_PER_SHARD = 128;

void logLine(const std::string& line) {
    std::fprintf(stderr, "grall-relay: %s\n", line.c_str());
}

// The system's secure source, a block at a time.
uint8_t secureRandomByte() {
    // The block and its fill level are static and unguarded, which holds because the relay runs on
    // one thread. Bytes are handed out from the end, block[63] down to block[0], and the next call
    // then refills all 64.
    static uint8_t block[64];
    static size_t left = 0;
    if (left == 0) {
        size_t got = 0;
        while (got < sizeof block) {
            ssize_t n = getrandom(block + got, sizeof block - got, 0);
            // A short read adds to what is there, and an interrupted call returns -1, adds nothing
            // and goes round again.
            if (n > 0) got += static_cast<size_t>(n);
        }
        left = sizeof block;
    }
    return block[--left];
}

// A refusal of a connection before it is a peer (too many from one address) is logged at most
// once a second, so that a flood does not flood the journal as well.
class QuietLog {
  public:
    // Five refusals within one second print the first and hold four; the next one after that
    // second prints with "(and 4 more)". A held count is printed only along with a later line, so
    // the end of a burst stays unreported until another refusal comes.
    void note(const std::string& line) {
        auto now = RelayClock::now();
        if (now - last_ < std::chrono::seconds(1)) {
            ++held_;
            return;
        }
        logLine(held_ == 0 ? line : line + " (and " + std::to_string(held_) + " more)");
        held_ = 0;
        last_ = now;
    }

  private:
    RelayClock::time_point last_{};
    size_t held_ = 0;
};

class Server;

// ENet on one IPv4 address: its socket is watched by the event loop, which services the host
// whenever a datagram is in, and every 20 ms for ENet's own resends and pings.
class EnetSide {
  public:
    EnetSide(Server& server, ENetHost* host);
    ~EnetSide();
    void start() { arm(); }
    void service();
    void flush() {
        if (!dirty_) return;
        dirty_ = false;
        enet_host_flush(host_);
    }
    // Something was queued on this host: it is flushed once the current events are handled.
    void queued();

  private:
    // One accepted ENet peer. links_ owns it, while peer->data and Rooms merely refer to it, so it
    // may be freed only in the disconnect event, after both have let go.
    struct Link : RelayLink {
        EnetSide& side;
        ENetPeer* peer;
        Rooms::PeerId id = 0;
        // Set by close(). From then on nothing more is sent and what still arrives is dropped, but
        // the Link lives on until ENet reports the disconnection.
        bool closing = false;
        Link(EnetSide& s, ENetPeer* p) : side(s), peer(p) {}
        void sendSession(uint8_t channel, bool reliable, std::span<const uint8_t> message) override;
        void sendControl(const RelayControl& message) override;
        void close() override;
    };
    void arm();
    void handle(ENetEvent& event);

    Server& server_;
    ENetHost* host_;
    // Watches the descriptor that ENet itself reads and writes. It waits for readiness only and
    // never takes a datagram.
    net::posix::stream_descriptor socket_;
    // Holds accepted peers only. A refused one gets no entry, and its peer->data is not set.
    std::unordered_map<ENetPeer*, std::unique_ptr<Link>> links_;
    // True while this side stands in the Server's dirty_ list, which keeps it from being listed
    // twice.
    bool dirty_ = false;
    bool servicePosted_ = false;
};

// Owns the event loop, the rooms, the listening sockets and the counts of connections per address.
// The ENet sides and WebSocket peers keep a plain reference to it and reach the rooms and limits
// through that.
class Server {
  public:
    Server(const RelayOptions& options)
        : options_(options),
          rooms_(options.limits, secureRandomByte, logLine),
          sweepTimer_(io_),
          enetTimer_(io_),
          signals_(io_, SIGINT, SIGTERM),
          tls_(ssl::context::tls_server) {}
    ~Server() {
        // The sides go first: each takes its descriptor back out of the event loop, and only then
        // does enet_host_destroy close it. The other way round the loop would still hold a closed
        // descriptor.
        enet_.clear();
        for (auto* host : enetHosts_) enet_host_destroy(host);
    }

    int run();

    net::io_context& io() { return io_; }
    Rooms& rooms() { return rooms_; }
    const RelayLimits& limits() const { return options_.limits; }
    bool tlsOn() const { return !options_.tlsCert.empty(); }
    ssl::context& tls() { return tls_; }
    QuietLog& quiet() { return quiet_; }
    // ENet sends queue until the host is flushed: once after every batch of events.
    void flushSoon() {
        // However many messages the handlers of one turn queue, a single flush is posted. It runs
        // after the current handler has returned, so the messages a batch of events gives rise to
        // go out together.
        if (flushPosted_) return;
        flushPosted_ = true;
        net::post(io_, [this] {
            flushPosted_ = false;
            for (auto* side : dirty_) side->flush();
            dirty_.clear();
        });
    }
    // Connections over WebSocket of each address, handshaking or not.
    bool takeConnection(const std::string& address) {
        // operator[] creates the entry at 0 for a new address. With a limit of 0 that entry is
        // refused at once and has to be erased again, or each refused address would leave one
        // behind.
        size_t& count = connections_[address];
        if (count >= options_.limits.connectionsPerAddress) {
            if (count == 0) connections_.erase(address);
            return false;
        }
        ++count;
        return true;
    }
    // Gives back one successful takeConnection(). The entry is erased when the count reaches 0, so
    // the map holds only addresses that have a connection now.
    void giveConnection(const std::string& address) {
        auto found = connections_.find(address);
        if (found != connections_.end() && --found->second == 0) connections_.erase(found);
    }

    // Connections over ENet of each address, over every host.
    std::unordered_map<std::string, size_t>& enetConnections() { return enetConnections_; }
    // Called by EnetSide::queued() on its first message since the last flush, so a side is listed
    // at most once.
    void dirty(EnetSide* side) {
        dirty_.push_back(side);
        flushSoon();
    }

  private:
    bool listen();
    bool listenEnet(uint32_t host, uint16_t port, std::string& error);
    void accept(Tcp::acceptor& acceptor);
    void sweep();
    void tickEnet();

    RelayOptions options_;
    // The hint of 1 says that one thread runs the loop. It is declared ahead of the timers, the
    // signal set and the rooms because members are built in this order and the timers and signals
    // need it in their constructors.
    net::io_context io_{1};
    Rooms rooms_;
    net::steady_timer sweepTimer_;
    net::steady_timer enetTimer_;
    net::signal_set signals_;
    ssl::context tls_;
    QuietLog quiet_;
    // Plain pointers from enet_host_create, freed in the destructor. A host is entered here before
    // its EnetSide is made, so a later failure to listen still frees it.
    std::vector<ENetHost*> enetHosts_;
    std::vector<std::unique_ptr<EnetSide>> enet_;
    std::vector<std::unique_ptr<Tcp::acceptor>> acceptors_;
    std::unordered_map<std::string, size_t> connections_;
    std::unordered_map<std::string, size_t> enetConnections_;
    std::vector<EnetSide*> dirty_;
    bool flushPosted_ = false;
};

std::string showEnetAddress(const ENetAddress& address) {
    char text[64];
    uint32_t host = address.host;  // network order
    // Being in network order, the first octet is also the first byte in memory on any machine, so
    // the bytes print in order without conversion. The longest text is 15 characters of address, a
    // colon and 5 of port, well within the 64.
    auto* b = reinterpret_cast<const uint8_t*>(&host);
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], address.port);
    return text;
}

// Passes the four bytes in network order, the same form tcpAddressKey() passes for IPv4, so both
// transports key a client alike even though their counts are kept in separate maps.
std::string enetAddressKey(const ENetAddress& address) {
    uint32_t host = address.host;
    return addressKey(std::span(reinterpret_cast<const uint8_t*>(&host), 4));
}

std::string tcpAddressKey(const net::ip::address& address) {
    if (address.is_v4()) {
        auto bytes = address.to_v4().to_bytes();
        return addressKey(bytes);
    }
    auto bytes = address.to_v6().to_bytes();
    return addressKey(bytes);
}

std::string showTcpEndpoint(const Tcp::endpoint& endpoint) {
    auto address = endpoint.address();
    // An IPv4 address wrapped in IPv6 is shown in its plain dotted form. This concerns the log
    // text only; tcpAddressKey() takes the address as it came.
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    }
    if (address.is_v6()) return "[" + address.to_string() + "]:" + std::to_string(endpoint.port());
    return address.to_string() + ":" + std::to_string(endpoint.port());
}

// The descriptor is taken from the host here, once, so the host must already carry its final
// socket; listenEnet() swaps it in before making the side.
EnetSide::EnetSide(Server& server, ENetHost* host)
    : server_(server), host_(host), socket_(server.io(), host->socket) {}

EnetSide::~EnetSide() {
    // The host owns its socket and closes it itself.
    socket_.release();
}

// The first message after a flush puts the side on the Server's list, and further ones find dirty_
// set and return. flush() clears the flag.
void EnetSide::queued() {
    if (dirty_) return;
    dirty_ = true;
    server_.dirty(this);
}

void EnetSide::arm() {
    // A wait fires once, so it is set again after each service. On an error, such as the
    // cancelling when the descriptor is released, the handler returns without touching the side,
    // which may be gone by then.
    socket_.async_wait(net::posix::stream_descriptor::wait_read,
                       [this](boost::system::error_code ec) {
                           if (ec) return;
                           service();
                           arm();
                       });
}

void EnetSide::service() {
    // A batch at a time: what it forwards is flushed before this host's next batch is taken, and
    // the other hosts and the WebSocket side get their turn in between.
    ENetEvent event;
    for (int handled = 0; handled < 64; ++handled) {
        // The timeout of 0 makes this a poll that never blocks the loop. Zero means no event is
        // left and a negative result is a failure; either ends the batch.
        if (enet_host_service(host_, &event, 0) <= 0) return;
        handle(event);
    }
    // After 64 events more may be waiting, so the rest is posted as a new turn. service() is also
    // called by the socket wait and by the 20 ms tick, and the flag keeps these from piling up
    // several posted turns for one host.
    if (!servicePosted_) {
        servicePosted_ = true;
        net::post(server_.io(), [this] {
            servicePosted_ = false;
            service();
        });
    }
}

void EnetSide::handle(ENetEvent& event) {
    auto now = RelayClock::now();
    switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            // The client sends the magic number as the data of its connect request. The channel
            // count is checked here too, as later sends rely on those channels being there.
            if (event.data != RELAY_MAGIC || event.peer->channelCount < RELAY_ENET_CHANNELS) {
                server_.quiet().note("refused " + showEnetAddress(event.peer->address) +
                                     " (udp): not a relay client");
                // This form resets the peer at once and raises no disconnect event, so there must
                // be no Link and no count yet that such an event would have to undo. The same
                // holds for the refusal below.
                enet_peer_disconnect_now(event.peer, 0);
                return;
            }
            auto address = enetAddressKey(event.peer->address);
            // One count for the address over every shard. ENet's own duplicatePeers sees a single
            // host, and the kernel spreads one address's clients over many.
            size_t& count = server_.enetConnections()[address];
            if (count >= server_.limits().connectionsPerAddress) {
                server_.quiet().note("refused " + showEnetAddress(event.peer->address) +
                                     " (udp): too many connections from its address (" +
                                     std::to_string(server_.limits().connectionsPerAddress) + ")");
                enet_peer_disconnect_now(event.peer, 0);
                return;
            }
            ++count;
            auto link = std::make_unique<Link>(*this, event.peer);
            link->id = server_.rooms().connected(*link, address,
                                                 showEnetAddress(event.peer->address), "udp", now);
            // The raw pointer spares a lookup for each packet received. Moving the unique_ptr into
            // the map does not move the Link, so the pointer and the reference given to Rooms stay
            // good.
            event.peer->data = link.get();
            links_[event.peer] = std::move(link);
            return;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
            auto* link = static_cast<Link*>(event.peer->data);
            // A closing peer's late packets are dropped here, but they are still destroyed below,
            // since ENet leaves a received packet to the application.
            if (link != nullptr && !link->closing) {
                // A view into the packet, which is destroyed at the end of this case, so the bytes
                // are good only during the call into Rooms.
                std::span<const uint8_t> bytes(event.packet->data, event.packet->dataLength);
                if (event.channelID == RELAY_CONTROL_CHANNEL) {
                    server_.rooms().control(link->id, bytes, now);
                } else {
                    bool reliable = (event.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
                    server_.rooms().session(link->id, event.channelID, reliable, bytes, now);
                }
            }
            enet_packet_destroy(event.packet);
            return;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
            auto found = links_.find(event.peer);
            if (found == links_.end()) return;
            event.peer->data = nullptr;
            // The Link is moved out of the map and held by this local, so it is still alive while
            // disconnected() runs and is freed on return.
            auto link = std::move(found->second);
            links_.erase(found);
            // The Link does not store its key, so it is worked out again from the peer's address.
            // An address with two connections goes to 1 here and loses its entry with the second.
            auto count = server_.enetConnections().find(enetAddressKey(event.peer->address));
            if (count != server_.enetConnections().end() && --count->second == 0) {
                server_.enetConnections().erase(count);
            }
            server_.rooms().disconnected(link->id, now);
            return;
        }
        case ENET_EVENT_TYPE_NONE:
            return;
    }
}

void EnetSide::Link::sendSession(uint8_t channel, bool reliable, std::span<const uint8_t> message) {
    if (closing) return;
    // ENet copies the message into the packet, so the caller's bytes need not outlive the call. An
    // unreliable message goes unsequenced: it may be lost and may overtake another.
    ENetPacket* packet =
        enet_packet_create(message.data(), message.size(),
                           reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    if (packet == nullptr) return;
    // ENet takes over the packet only when the send succeeds; after a failure it is still ours to
    // destroy.
    if (enet_peer_send(peer, channel, packet) < 0) enet_packet_destroy(packet);
    side.queued();
}

void EnetSide::Link::sendControl(const RelayControl& message) {
    if (closing) return;
    auto bytes = encodeRelayControl(message);
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet == nullptr) return;
    if (enet_peer_send(peer, RELAY_CONTROL_CHANNEL, packet) < 0) enet_packet_destroy(packet);
    side.queued();
}

// Only begins the end. The Link stays in links_, and its connection goes on counting against its
// address, until the disconnect event reaches handle().
void EnetSide::Link::close() {
    if (closing) return;
    closing = true;
    // What is queued goes first; ENet reports the disconnection when the peer acknowledges it, or
    // when it stops answering.
    enet_peer_disconnect_later(peer, 0);
    side.queued();
}

// One WebSocket connection, over plain TCP or TLS, from its HTTP upgrade to its close.
template <class Stream>
class WebSocketPeer : public RelayLink, public std::enable_shared_from_this<WebSocketPeer<Stream>> {
  public:
    // The trailing arguments build the stream: a tcp_stream for ws, and a tcp_stream with the TLS
    // context for wss. The buffer brings along bytes the Detector has already read. The caller
    // must have taken the address's place with takeConnection().
    template <class... Args>
    WebSocketPeer(Server& server, std::string address, std::string shown, const char* side,
                  beast::flat_buffer buffer, Args&&... args)
        : server_(server),
          ws_(std::forward<Args>(args)...),
          buffer_(std::move(buffer)),
          address_(std::move(address)),
          shown_(std::move(shown)),
          side_(side) {}
    // No one owns a peer but its pending handlers, each of which holds a shared_ptr. When the last
    // one ends without starting another, the peer is destroyed and its address gets the place
    // back, whichever way the connection ended.
    ~WebSocketPeer() override { server_.giveConnection(address_); }

    void start() {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            readRequest();
        } else {
            auto self = this->shared_from_this();
            // The Detector has already read the start of the handshake from the socket, so those
            // bytes are handed in from the buffer. They are consumed afterwards, as the HTTP
            // parser would otherwise take them for the request.
            ws_.next_layer().async_handshake(ssl::stream_base::server, buffer_.data(),
                                             [self](beast::error_code ec, size_t used) {
                                                 if (ec)
                                                     return self->gone("the TLS handshake failed");
                                                 self->buffer_.consume(used);
                                                 self->readRequest();
                                             });
        }
    }

    void sendSession(uint8_t channel, bool reliable, std::span<const uint8_t> message) override {
        queue(frameWebSocketMessage(channel, reliable, message));
    }
    void sendControl(const RelayControl& message) override {
        queue(frameWebSocketControl(message));
    }
    // With a write under way the close waits, and write() calls closeNow() once the outbox is
    // empty. So messages queued before the close are still sent, while queue() turns away later
    // ones.
    void close() override {
        if (closing_) return;
        closing_ = true;
        if (!writing_) closeNow();
    }

  private:
    void readRequest() {
        parser_.emplace();
        // An upgrade request is only a header, so 4096 bytes are allowed for it and none for a
        // body. Anything beyond that fails the read and ends the connection before it is a peer.
        parser_->header_limit(4096);
        parser_->body_limit(0);
        auto self = this->shared_from_this();
        http::async_read(ws_.next_layer(), buffer_, *parser_, [self](beast::error_code ec, size_t) {
            if (ec) return self->gone("no WebSocket handshake");
            self->acceptUpgrade();
        });
    }

    void acceptUpgrade() {
        auto request = parser_->release();
        if (!websocket::is_upgrade(request)) return gone("an HTTP request that is no upgrade");
        bool offered = false;
        auto protocols = request[http::field::sec_websocket_protocol];
        // Walks the comma-separated list and trims spaces. For "a, b" the first piece is "a" and
        // at becomes 2; the second is " b", trimmed to "b", and at becomes 5, past the end. A
        // client that names no subprotocol is let in.
        for (size_t at = 0; at < protocols.size();) {
            size_t end = protocols.find(',', at);
            if (end == beast::string_view::npos) end = protocols.size();
            auto name = protocols.substr(at, end - at);
            while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
            while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
            if (name == RELAY_WS_SUBPROTOCOL) offered = true;
            at = end + 1;
        }
        if (!protocols.empty() && !offered) return gone("a WebSocket of another subprotocol");
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = server_.limits().webSocketHandshake;
        // A client that is quiet but alive answers the pings and stays. One from which nothing
        // comes for 30 seconds, not even a pong, fails the pending read.
        timeout.idle_timeout = std::chrono::seconds(30);
        timeout.keep_alive_pings = true;
        ws_.set_option(timeout);
        ws_.set_option(websocket::stream_base::decorator([offered](websocket::response_type& r) {
            // The subprotocol is named in the response only if the client offered it, because a
            // client must fail a handshake that selects one it did not ask for.
            if (offered) r.set(http::field::sec_websocket_protocol, RELAY_WS_SUBPROTOCOL);
            r.set(http::field::server, "grall-relay");
        }));
        // Larger messages than this end the connection in the library; those between the
        // relay's limit and this are refused with the relay's line.
        ws_.read_message_max(2 * server_.limits().messageBytes + 64);
        // Each message goes out as one binary frame. Text would not do, as it has to be valid
        // UTF-8.
        ws_.auto_fragment(false);
        ws_.binary(true);
        auto self = this->shared_from_this();
        ws_.async_accept(request, [self](beast::error_code ec) {
            if (ec) return self->gone("the WebSocket handshake failed");
            // The WebSocket stream keeps its own time from now on.
            beast::get_lowest_layer(self->ws_).expires_never();
            // From here the connection is a peer: id_ is set, queue() accepts messages, and the
            // end must be reported to Rooms through gone().
            self->id_ = self->server_.rooms().connected(*self, self->address_, self->shown_,
                                                        self->side_, RelayClock::now());
            self->read();
        });
    }

    void read() {
        auto self = this->shared_from_this();
        ws_.async_read(buffer_, [self](beast::error_code ec, size_t) { self->received(ec); });
    }

    void received(beast::error_code ec) {
        if (ec) {
            // The refusal has to come before gone(), which clears id_ and with it the only way to
            // name this peer to Rooms.
            if (ec == websocket::error::message_too_big && id_) {
                server_.rooms().refuse(*id_, RelayRefusal::TooLarge,
                                       "a WebSocket message larger than " +
                                           std::to_string(2 * server_.limits().messageBytes));
            }
            return gone(nullptr);
        }
        auto now = RelayClock::now();
        auto data = buffer_.cdata();
        std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data.data()), data.size());
        // While closing, messages are read and dropped, and the loop goes on so that the end of
        // the connection is still noticed. id_ is set whenever a read succeeds, since gone()
        // clears it only on the path that starts no further read.
        if (!closing_) {
            std::string error;
            auto frame = unframeWebSocketMessage(bytes, error);
            if (!ws_.got_binary()) {
                server_.rooms().refuse(*id_, RelayRefusal::Malformed, "a text message");
            } else if (!frame) {
                server_.rooms().refuse(*id_, RelayRefusal::Malformed, error);
            } else if (frame->isControl()) {
                server_.rooms().control(*id_, frame->message, now);
            } else {
                server_.rooms().session(*id_, frame->channel, frame->reliable, frame->message, now);
            }
        }
        // Only now, because the bytes handed to Rooms are a view into this buffer. It must be
        // empty before the next read, which appends to it.
        buffer_.consume(buffer_.size());
        read();
    }

    // Messages are dropped before id_ is set and after closing has begun. queued_ also counts the
    // message being written: a total of 262144 bytes is still accepted, and one byte more cuts the
    // connection.
    void queue(std::vector<uint8_t> bytes) {
        if (closing_ || !id_) return;
        queued_ += bytes.size();
        // A page that does not read what it is sent is let go before it costs the relay more.
        if (queued_ > size_t{256} * 1024) {
            // The socket is closed outright, as a close frame would wait behind data the client is
            // not reading. The pending read then fails, and received() reports the end through
            // gone().
            closing_ = true;
            beast::error_code ignored;
            beast::get_lowest_layer(ws_).socket().close(ignored);
            return;
        }
        outbox_.push_back(std::move(bytes));
        if (!writing_) write();
    }

    // Beast allows one write at a time, hence writing_. The front message stays in the deque until
    // its write completes, and push_back on a deque leaves references to its elements valid, so
    // messages may be queued meanwhile.
    void write() {
        writing_ = true;
        auto self = this->shared_from_this();
        ws_.async_write(net::buffer(outbox_.front()), [self](beast::error_code ec, size_t) {
            self->queued_ -= self->outbox_.front().size();
            self->outbox_.pop_front();
            self->writing_ = false;
            // Nothing more is written after a failure. Reporting the end of the connection is left
            // to the read side.
            if (ec) return;
            if (!self->outbox_.empty()) return self->write();
            if (self->closing_) self->closeNow();
        });
    }

    void closeNow() {
        // async_close may be started only once. The socket is closed after it whether or not the
        // client answered the close frame, which also ends a read still pending.
        if (closeStarted_) return;
        closeStarted_ = true;
        auto self = this->shared_from_this();
        ws_.async_close(websocket::close_code::normal, [self](beast::error_code) {
            beast::error_code ignored;
            beast::get_lowest_layer(self->ws_).socket().close(ignored);
        });
    }

    // The connection is over: before it was a peer, with why; as a peer, the rooms hear of it.
    void gone(const char* why) {
        if (!id_) {
            if (why != nullptr)
                server_.quiet().note("refused " + shown_ + " (" + side_ + "): " + why);
            return;
        }
        // id_ is cleared before Rooms is told, so the end is reported once and whatever Rooms
        // might send to this peer during the call is dropped by queue().
        auto id = *id_;
        id_.reset();
        closing_ = true;
        server_.rooms().disconnected(id, RelayClock::now());
        server_.flushSoon();
    }

    Server& server_;
    websocket::stream<Stream> ws_;
    // Serves the stages in turn: the bytes from the Detector, then the HTTP request, then each
    // WebSocket message.
    beast::flat_buffer buffer_;
    // A member because the parser must outlive the asynchronous read, and optional because it is
    // built only when that read starts.
    std::optional<http::request_parser<http::empty_body>> parser_;
    std::string address_;
    std::string shown_;
    const char* side_;
    // Empty until the upgrade is accepted and again after gone(), so it also tells whether Rooms
    // knows this connection.
    std::optional<Rooms::PeerId> id_;
    std::deque<std::vector<uint8_t>> outbox_;
    size_t queued_ = 0;
    bool writing_ = false;
    bool closing_ = false;
    bool closeStarted_ = false;
};

// With TLS on, the first bytes of a connection say whether it is a TLS handshake (wss://) or
// plain HTTP (ws://).
class Detector : public std::enable_shared_from_this<Detector> {
  public:
    Detector(Server& server, Tcp::socket socket, std::string address, std::string shown)
        : server_(server),
          stream_(std::move(socket)),
          address_(std::move(address)),
          shown_(std::move(shown)) {}
    void start() {
        auto self = shared_from_this();
        beast::async_detect_ssl(stream_, buffer_, [self](beast::error_code ec, bool tls) {
            if (ec) {
                // No WebSocketPeer exists yet to give the place back in its destructor, so the
                // Detector does it on this path. On the others the duty passes to the peer made
                // below.
                self->server_.giveConnection(self->address_);
                return;
            }
            // Detection reads bytes into the buffer without consuming them, so the buffer moves on
            // with the stream and the next stage sees the connection from its first byte.
            if (tls) {
                std::make_shared<WebSocketPeer<beast::ssl_stream<beast::tcp_stream>>>(
                    self->server_, self->address_, self->shown_, "wss", std::move(self->buffer_),
                    std::move(self->stream_), self->server_.tls())
                    ->start();
            } else {
                std::make_shared<WebSocketPeer<beast::tcp_stream>>(
                    self->server_, self->address_, self->shown_, "ws", std::move(self->buffer_),
                    std::move(self->stream_))
                    ->start();
            }
        });
    }

  private:
    Server& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::string address_;
    std::string shown_;
};

// One accept is pending at a time, and its handler starts the next. The reference stays good
// because acceptors_ holds unique_ptrs: the vector may grow without moving an acceptor.
void Server::accept(Tcp::acceptor& acceptor) {
    acceptor.async_accept([this, &acceptor](boost::system::error_code ec, Tcp::socket socket) {
        if (ec == net::error::operation_aborted) return;
        if (!ec) {
            boost::system::error_code fault;
            // Fails if the client has already left. The socket is then dropped without a log line,
            // and accepting goes on.
            auto endpoint = socket.remote_endpoint(fault);
            if (!fault) {
                auto address = tcpAddressKey(endpoint.address());
                auto shown = showTcpEndpoint(endpoint);
                if (!takeConnection(address)) {
                    quiet_.note("refused " + shown +
                                " (ws): too many connections from its address (" +
                                std::to_string(options_.limits.connectionsPerAddress) + ")");
                } else {
                    // Small messages go out at once instead of being held back to be merged with
                    // later ones.
                    socket.set_option(Tcp::no_delay(true), fault);
                    beast::tcp_stream stream(std::move(socket));
                    stream.expires_after(options_.limits.webSocketHandshake);
                    if (tlsOn()) {
                        std::make_shared<Detector>(*this, stream.release_socket(), address, shown)
                            ->start();
                    } else {
                        std::make_shared<WebSocketPeer<beast::tcp_stream>>(
                            *this, address, shown, "ws", beast::flat_buffer(), std::move(stream))
                            ->start();
                    }
                }
            }
        } else {
            // Out of descriptors and the like: wait a moment rather than spin.
            quiet_.note(std::string("accepting a connection failed: ") + ec.message());
            // The handler holds the timer's own shared_ptr, which keeps it alive for the 100 ms.
            // The return below skips the accept at the end, so two chains of accepts never run on
            // one acceptor.
            auto timer = std::make_shared<net::steady_timer>(io_, std::chrono::milliseconds(100));
            timer->async_wait(
                [this, &acceptor, timer](boost::system::error_code) { accept(acceptor); });
            return;
        }
        accept(acceptor);
    });
}

// ENet on one address and port, as several hosts that share the port (SO_REUSEPORT): the kernel
// gives each client's datagrams always to the same one, and a host's service visits only its own
// peers, so that a datagram costs a visit to 128 peers rather than to every peer of the relay.
bool Server::listenEnet(uint32_t host, uint16_t port, std::string& error) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = host;
    // The port must be free: a socket without SO_REUSEPORT binds only when nobody else has it.
    int probe = socket(AF_INET, SOCK_DGRAM, 0);
    // Without this test a second relay of the same user could bind to the port alongside the
    // first, and the kernel would split the clients between the two.
    if (probe < 0 || bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Read before the close, which could change errno.
        error = std::strerror(errno);
        if (probe >= 0) ::close(probe);
        return false;
    }
    ::close(probe);
    for (size_t shard = 0; shard < ENET_SHARDS; ++shard) {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int on = 1;
        int buffer = 1 << 20;
        bool made = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) == 0;
        if (made) {
            // The results are not checked: the kernel may grant less than the 1 MiB asked for, and
            // the host works with smaller buffers too.
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
            made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        }
        // With no address given, ENet makes an unbound socket of its own. It is swapped below for
        // fd, because SO_REUSEPORT has to be set before the bind, and ENet would bind without it.
        // That is also why fd is made non-blocking by hand.
        ENetHost* enetHost =
            made ? enet_host_create(nullptr, ENET_PEERS_PER_SHARD, RELAY_ENET_CHANNELS, 0, 0)
                 : nullptr;
        if (enetHost == nullptr) {
            error = made ? "ENet could not make a host" : std::strerror(errno);
            // Only this shard's descriptor is closed here. The shards already made belong to the
            // Server, whose destructor frees them.
            if (fd >= 0) ::close(fd);
            return false;
        }
        enet_socket_destroy(enetHost->socket);
        enetHost->socket = fd;
        enetHost->address.host = host;
        enetHost->address.port = port;
        enetHost->duplicatePeers = options_.limits.connectionsPerAddress;
        // With messageBytes at 1000, ENet takes packets of up to 2064 bytes and lets up to 8000
        // bytes wait for one peer. So a message somewhat over the relay's limit still reaches
        // Rooms.
        enetHost->maximumPacketSize = 2 * options_.limits.messageBytes + 64;
        enetHost->maximumWaitingData = 8 * options_.limits.messageBytes;
        enetHosts_.push_back(enetHost);
        enet_.push_back(std::make_unique<EnetSide>(*this, enetHost));
        enet_.back()->start();
    }
    return true;
}

bool Server::listen() {
    auto showListen = [](const net::ip::address& address, uint16_t port) {
        return address.is_v6() ? "[" + address.to_string() + "]:" + std::to_string(port)
                               : address.to_string() + ":" + std::to_string(port);
    };
    for (const auto& listen : options_.listen) {
        boost::system::error_code ec;
        auto address = net::ip::make_address(listen.address, ec);
        if (ec) {
            logLine("cannot listen on " + listen.address + ": it is no IP address");
            return false;
        }
        auto shown = showListen(address, listen.port);
        Tcp::endpoint endpoint(address, listen.port);
        auto acceptor = std::make_unique<Tcp::acceptor>(io_);
        acceptor->open(endpoint.protocol(), ec);
        // Each step runs only while ec is clear, so ec keeps the first failure for the log line.
        // An optional address that fails on TCP is skipped whole, its UDP included; a UDP failure
        // further down ends the start even for an optional one.
        if (!ec) acceptor->set_option(Tcp::acceptor::reuse_address(true), ec);
        // An IPv6 address serves IPv6 only, so that [::] and 0.0.0.0 can both be listened on.
        if (!ec && address.is_v6()) acceptor->set_option(net::ip::v6_only(true), ec);
        if (!ec) acceptor->bind(endpoint, ec);
        if (!ec) acceptor->listen(net::socket_base::max_listen_connections, ec);
        if (ec && listen.optional) {
            logLine("not listening on TCP " + shown + ": " + ec.message());
            continue;
        }
        if (ec) {
            logLine("cannot listen on TCP " + shown + ": " + ec.message());
            return false;
        }
        accept(*acceptor);
        acceptors_.push_back(std::move(acceptor));
        std::string sides = "TCP " + shown + (tlsOn() ? " (ws:// and wss://)" : " (ws://)");
        if (listen.udp && address.is_v4()) {
            std::string error;
            if (!listenEnet(htonl(address.to_v4().to_uint()), listen.port, error)) {
                logLine(
                    std::string("cannot listen on UDP ").append(shown).append(": ").append(error));
                return false;
            }
            sides = std::string("UDP ").append(shown).append(" (ENet) and ").append(sides);
        } else if (listen.udp) {
            sides += "; no UDP there: this ENet speaks IPv4 only";
        }
        logLine("listening on " + sides);
    }
    return true;
}

// Runs at once when called from run(), then again 250 ms after each pass, for the work Rooms has
// to do by the clock and not on a message.
void Server::sweep() {
    rooms_.sweep(RelayClock::now());
    flushSoon();
    sweepTimer_.expires_after(std::chrono::milliseconds(250));
    sweepTimer_.async_wait([this](boost::system::error_code ec) {
        if (!ec) sweep();
    });
}

// ENet's timers advance only inside its service call, so each host is visited even when no
// datagram came. For one address that is 64 hosts at up to 50 ticks a second, some 3200 calls.
void Server::tickEnet() {
    for (auto& side : enet_) side->service();
    enetTimer_.expires_after(std::chrono::milliseconds(20));
    enetTimer_.async_wait([this](boost::system::error_code ec) {
        if (!ec) tickEnet();
    });
}

// Returns 1 if the TLS files or a required address fail, and 0 after a signal has stopped the
// loop. The certificate and key are loaded before listening, so a bad file ends the start before a
// port is opened.
int Server::run() {
    if (tlsOn()) {
        boost::system::error_code ec;
        // Leaves TLS 1.2 and later.
        tls_.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                         ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                         ssl::context::no_tlsv1_1);
        tls_.use_certificate_chain_file(options_.tlsCert, ec);
        if (ec) {
            logLine("cannot read the TLS certificate " + options_.tlsCert + ": " + ec.message());
            return 1;
        }
        tls_.use_private_key_file(options_.tlsKey, ssl::context::pem, ec);
        if (ec) {
            logLine("cannot read the TLS key " + options_.tlsKey + ": " + ec.message());
            return 1;
        }
    }
    if (!listen()) return 1;
    signals_.async_wait([this](boost::system::error_code, int) {
        logLine("stopping with " + std::to_string(rooms_.roomCount()) + " rooms open");
        // run() returns without waiting for open connections or handlers still pending.
        io_.stop();
    });
    sweep();
    tickEnet();
    // Blocks until stopped. What listen(), sweep() and tickEnet() set up beforehand is only
    // waiting work, and its handlers run from here on.
    io_.run();
    return 0;
}

}  // namespace

int runRelay(const RelayOptions& options) {
    if (enet_initialize() != 0) {
        logLine("ENet could not be started");
        return 1;
    }
    int status;
    {
        // The inner block ends the Server before enet_deinitialize(), since its destructor still
        // destroys ENet hosts.
        Server server(options);
        status = server.run();
    }
    enet_deinitialize();
    return status;
}
