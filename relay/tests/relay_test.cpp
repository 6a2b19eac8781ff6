// The relay as a game meets it: rooms opened and joined over ENet and WebSocket, session messages
// forwarded unchanged between any two sides, each refusal, and hostile clients held to the
// relay's limits while another room plays on.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "relay/tests/clients.h"

namespace {

RelayRefusedMessage refusalOf(const std::optional<RelayControl>& message) {
    if (!message || !std::holds_alternative<RelayRefusedMessage>(*message)) {
        return RelayRefusedMessage{RelayRefusal::Malformed, "<no refusal>"};
    }
    return std::get<RelayRefusedMessage>(*message);
}

bool isLeft(const std::optional<RelayControl>& message) {
    return message && std::holds_alternative<RelayLeftMessage>(*message);
}

// A session message as the game would send it: a channel, reliable or not, some bytes.
struct Sent {
    uint8_t channel;
    bool reliable;
    std::vector<uint8_t> bytes;
    auto operator<=>(const Sent&) const = default;
};

std::vector<Sent> someMessages(uint8_t seed) {
    std::vector<Sent> out;
    std::mt19937 random(seed);
    const size_t sizes[] = {1, 40, 41, 300, 1200, 8192};
    const uint8_t channels[] = {0, 1, 1, 0, 6, 1};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        // ENet sends an unreliable message larger than a datagram reliably: the game's are small.
        Sent sent{channels[i], i % 2 == 0 || sizes[i] > 1000, std::vector<uint8_t>(sizes[i])};
        for (auto& byte : sent.bytes) byte = static_cast<uint8_t>(random());
        // Bytes that look like control messages are forwarded as any others.
        if (i == 2) std::copy_n("GRLY\x01\x05", 6, sent.bytes.begin());
        out.push_back(std::move(sent));
    }
    // Something the log must never show.
    out.push_back({1, false, {'K', 'E', 'Y', 'S', 'M', 'A', 'R', 'K', 'E', 'R'}});
    return out;
}

// Sends the messages one way and checks that each arrives once, as it was sent.
void checkForwarding(RelayClient& from, RelayClient& to, const std::vector<Sent>& messages) {
    for (const auto& message : messages)
        from.sendSession(message.channel, message.reliable, message.bytes);
    std::vector<Sent> received;
    while (received.size() < messages.size()) {
        auto in = to.receive(10s);
        ASSERT_TRUE(in) << from.side() << " -> " << to.side() << ": " << received.size() << " of "
                        << messages.size() << " arrived";
        ASSERT_FALSE(in->control);
        received.push_back({in->channel, in->reliable, in->bytes});
    }
    auto expected = messages;
    std::sort(expected.begin(), expected.end());
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, expected) << from.side() << " -> " << to.side();
}

class RelayForwarding : public testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(RelayForwarding, SessionMessagesCrossUnchangedBothWays) {
    RelayProcess relay;
    auto [openerSide, joinerSide] = GetParam();
    auto pair = pairThrough(relay.port(), openerSide, joinerSide);
    ASSERT_TRUE(pair) << relay.log();
    EXPECT_TRUE(isRoomCode(pair->code));
    checkForwarding(*pair->opener, *pair->joiner, someMessages(1));
    checkForwarding(*pair->joiner, *pair->opener, someMessages(2));
    EXPECT_TRUE(relay.logHas("room " + pair->code + " opened by"));
    EXPECT_TRUE(relay.logHas("room " + pair->code + " joined by"));

    // The opener leaves: its joiner hears LEFT and is let go, and the code is gone with the room.
    pair->opener.reset();
    EXPECT_TRUE(isLeft(pair->joiner->receiveControl(10s))) << relay.log();
    EXPECT_TRUE(pair->joiner->waitClosed(10s));
    EXPECT_TRUE(relay.logHas("room " + pair->code + " ended"));
    auto late = connectWebSocket(relay.port());
    ASSERT_TRUE(late);
    late->sendControl(RelayJoinMessage{pair->code});
    EXPECT_EQ(refusalOf(late->receiveControl()).reason, RelayRefusal::UnknownRoom);
    EXPECT_EQ(relay.log().find("KEYSMARKER"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EverySide, RelayForwarding,
                         testing::Values(std::pair{"udp", "udp"}, std::pair{"ws", "ws"},
                                         std::pair{"udp", "ws"}, std::pair{"ws", "udp"},
                                         std::pair{"ws6", "udp"}, std::pair{"udp", "ws6"},
                                         std::pair{"ws6", "ws6"}),
                         [](const auto& info) {
                             return info.param.first + "_" + info.param.second;
                         });

// One refusal: the options of its relay, what the client does, the reason and text it gets.
struct RefusalCase {
    const char* name;
    std::vector<std::string> options;
    std::function<std::optional<RelayControl>(RelayProcess&, RelayClient&)> act;
    RelayRefusal reason;
    const char* text;
};

class RelayRefusals : public testing::TestWithParam<std::string> {};

TEST_P(RelayRefusals, EachLimitIsOneLineAndTheConnectionEnds) {
    const std::vector<RefusalCase> cases = {
        {"unknown code",
         {},
         [](RelayProcess&, RelayClient& client) {
             client.sendControl(RelayJoinMessage{"XYZ234"});
             return client.receiveControl();
         },
         RelayRefusal::UnknownRoom,
         "the room code XYZ234 is unknown or has expired"},
        {"code in lower case, unknown",
         {},
         [](RelayProcess&, RelayClient& client) {
             client.sendRawControl({'G', 'R', 'L', 'Y', 1, 2, 'x', 'y', 'z', '2', '3', '4'});
             return client.receiveControl();
         },
         RelayRefusal::UnknownRoom,
         "the room code XYZ234 is unknown or has expired"},
        {"third peer",
         {},
         [](RelayProcess& relay, RelayClient& client) {
             auto pair = pairThrough(relay.port(), "udp", "ws");
             if (!pair) return std::optional<RelayControl>();
             client.sendControl(RelayJoinMessage{pair->code});
             auto out = client.receiveControl();
             // The pair plays on.
             if (!exchangeThrough(*pair)) return std::optional<RelayControl>();
             return out;
         },
         RelayRefusal::RoomFull,
         "is already full"},
        {"expired room",
         {"--room-expiry-seconds", "1"},
         [](RelayProcess&, RelayClient& client) {
             auto code = client.open();
             return client.receiveControl(10s);
         },
         RelayRefusal::UnknownRoom,
         "has expired: nobody joined it in 1 s"},
        {"no OPEN or JOIN",
         {"--handshake-seconds", "1"},
         [](RelayProcess&, RelayClient& client) { return client.receiveControl(10s); },
         RelayRefusal::HandshakeSlow,
         "the handshake took too long"},
        {"idle",
         {"--idle-seconds", "1"},
         [](RelayProcess& relay, RelayClient& client) {
             auto code = client.open();
             auto joiner = connectEnet(relay.port());
             if (!code || !joiner) return std::optional<RelayControl>();
             joiner->sendControl(RelayJoinMessage{*code});
             client.receiveControl();  // PAIRED
             // The joiner keeps talking; the opener says nothing.
             for (int i = 0; i < 40; ++i) {
                 joiner->sendSession(1, false, {1, 2, 3});
                 std::this_thread::sleep_for(50ms);
             }
             for (int i = 0; i < 100; ++i) {
                 auto in = client.receive(10s);
                 if (!in || in->control) {
                     std::string error;
                     return in ? decodeRelayControl(in->bytes, error) : std::nullopt;
                 }
             }
             return std::optional<RelayControl>();
         },
         RelayRefusal::Idle,
         "nothing was heard for too long"},
        {"rooms of one address",
         {"--max-rooms-per-address", "3"},
         [](RelayProcess& relay, RelayClient& client) {
             std::vector<std::unique_ptr<RelayClient>> others;
             for (int i = 0; i < 3; ++i) {
                 others.push_back(connectWebSocket(relay.port()));
                 if (!others.back() || !others.back()->open()) return std::optional<RelayControl>();
             }
             client.sendControl(RelayOpenMessage{});
             return client.receiveControl();
         },
         RelayRefusal::TooManyRooms,
         "too many rooms from your address"},
        {"rooms of the relay",
         {"--max-rooms", "2"},
         [](RelayProcess& relay, RelayClient& client) {
             auto first = connectEnet(relay.port());
             auto second = connectWebSocket(relay.port(), true);
             if (!first || !second || !first->open() || !second->open())
                 return std::optional<RelayControl>();
             client.sendControl(RelayOpenMessage{});
             return client.receiveControl();
         },
         RelayRefusal::NoRoomLeft,
         "this relay has no room left"},
        {"message too large",
         {},
         [](RelayProcess& relay, RelayClient& client) {
             auto code = client.open();
             auto joiner = connectWebSocket(relay.port(), true);
             if (!code || !joiner) return std::optional<RelayControl>();
             joiner->sendControl(RelayJoinMessage{*code});
             client.receiveControl();
             client.sendSession(0, true, std::vector<uint8_t>(20000, 7));
             auto out = client.receiveControl(10s);
             joiner->receiveControl();  // PAIRED
             if (!isLeft(joiner->receiveControl(10s))) return std::optional<RelayControl>();
             return out;
         },
         RelayRefusal::TooLarge,
         "messages too large"},
        {"malformed control",
         {},
         [](RelayProcess&, RelayClient& client) {
             client.sendRawControl({'G', 'R', 'L', 'Y', 1, 2, 'A'});
             return client.receiveControl();
         },
         RelayRefusal::Malformed,
         "a message the relay cannot read"},
        {"another protocol version",
         {},
         [](RelayProcess&, RelayClient& client) {
             client.sendRawControl({'G', 'R', 'L', 'Y', 9, 1});
             return client.receiveControl();
         },
         RelayRefusal::Version,
         "another protocol version"},
        {"a message only the relay sends",
         {},
         [](RelayProcess&, RelayClient& client) {
             client.sendControl(RelayPairedMessage{});
             return client.receiveControl();
         },
         RelayRefusal::Malformed,
         "a message the relay cannot read"},
        {"session message outside a room",
         {},
         [](RelayProcess&, RelayClient& client) {
             client.sendSession(1, false, {1, 2, 3});
             return client.receiveControl();
         },
         RelayRefusal::Malformed,
         "a message the relay cannot read"},
        {"session message before its joiner",
         {},
         [](RelayProcess&, RelayClient& client) {
             client.open();
             client.sendSession(1, false, {1, 2, 3});
             return client.receiveControl();
         },
         RelayRefusal::Malformed,
         "a message the relay cannot read"},
        {"joining another room while in one",
         {},
         [](RelayProcess& relay, RelayClient& client) {
             auto other = connectEnet(relay.port());
             auto code = other ? other->open() : std::nullopt;
             if (!code || !client.open()) return std::optional<RelayControl>();
             client.sendControl(RelayJoinMessage{*code});
             auto out = client.receiveControl();
             // The other room is untouched: it is still there to be joined.
             auto joiner = connectWebSocket(relay.port());
             joiner->sendControl(RelayJoinMessage{*code});
             auto paired = joiner->receiveControl();
             if (!paired || !std::holds_alternative<RelayPairedMessage>(*paired))
                 return std::optional<RelayControl>();
             return out;
         },
         RelayRefusal::Malformed,
         "a message the relay cannot read"},
        {"session message on the control channel's neighbours",
         {},
         [](RelayProcess& relay, RelayClient& client) {
             auto code = client.open();
             auto joiner = connectEnet(relay.port());
             if (!code || !joiner) return std::optional<RelayControl>();
             joiner->sendControl(RelayJoinMessage{*code});
             client.receiveControl();
             client.sendSession(RELAY_CONTROL_CHANNEL + 1 > 126 ? 126 : 100, true, {1});
             return client.receiveControl();
         },
         RelayRefusal::Malformed,
         "a message the relay cannot read"},
    };
    for (const auto& c : cases) {
        for (const char* side : {"udp", "ws"}) {
            if (std::string(c.name) == "session message on the control channel's neighbours" &&
                std::string(side) == "udp") {
                continue;  // ENet has no channel above the control channel
            }
            SCOPED_TRACE(std::string(c.name) + " over " + side);
            RelayProcess relay(c.options);
            auto client = std::string(side) == "udp" ? connectEnet(relay.port())
                                                     : connectWebSocket(relay.port());
            ASSERT_TRUE(client);
            auto refusal = refusalOf(c.act(relay, *client));
            EXPECT_EQ(refusal.reason, c.reason) << refusal.text << "\n" << relay.log();
            EXPECT_NE(refusal.text.find(c.text), std::string::npos) << refusal.text;
            EXPECT_TRUE(client->waitClosed(15s)) << "the relay kept the connection";
            EXPECT_TRUE(relay.logHas("refused ")) << relay.log();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, RelayRefusals, testing::Values("all"));

// With a certificate, one port serves wss:// and ws:// side by side, and either meets ENet.
TEST(RelayTls, SecureAndPlainWebSocketShareThePort) {
    char folder[] = "/tmp/grall-relay-tls-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string cert = std::string(folder) + "/cert.pem", key = std::string(folder) + "/key.pem";
    std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
        " -keyout " +
        key + " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a certificate";
    {
        RelayProcess relay({"--tls-cert", cert, "--tls-key", key});
        EXPECT_TRUE(relay.logHas("(ws:// and wss://)"));
        for (auto [openerSide, joinerSide] :
             {std::pair{"wss", "udp"}, std::pair{"udp", "wss"}, std::pair{"wss", "ws"}}) {
            SCOPED_TRACE(std::string(openerSide) + " with " + joinerSide);
            auto pair = pairThrough(relay.port(), openerSide, joinerSide);
            ASSERT_TRUE(pair) << relay.log();
            checkForwarding(*pair->opener, *pair->joiner, someMessages(3));
            checkForwarding(*pair->joiner, *pair->opener, someMessages(4));
        }
        EXPECT_TRUE(relay.logHas("(wss)"));
    }
    // A key that is missing is one line and status 1.
    std::string run = std::string(GRALL_RELAY_BINARY) + " --listen 127.0.0.1:1 --tls-cert " + cert +
                      " --tls-key " + cert + " 2>" + folder + "/log";
    EXPECT_EQ(WEXITSTATUS(std::system(run.c_str())), 1);
    std::filesystem::remove_all(folder);
}

TEST(RelayRefusals, AGameConnectingDirectlyIsTurnedAway) {
    RelayProcess relay;
    // The game's own direct connect data, "GRAL".
    auto client = connectEnetAnyway(relay.port(), 0x4C415247);
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->waitClosed(10s));
    EXPECT_TRUE(relay.logHas("not a relay client"));
}

// The hostile clients: each against a relay where a room already plays, which must still play
// afterwards.
class RelayUnderAttack : public testing::Test {
  protected:
    void start(std::vector<std::string> options = {}) {
        relayProcess = std::make_unique<RelayProcess>(std::move(options));
        // The room that plays on: opened over IPv6, so that its room is not counted against the
        // IPv4 address the attacks come from, and joined over ENet.
        healthyPair = pairThrough(relayProcess->port(), "ws6", "udp");
        ASSERT_TRUE(healthyPair) << relayProcess->log();
    }
    void checkHealthy() {
        ASSERT_TRUE(exchangeThrough(*healthyPair, 10s)) << relayProcess->log();
        ASSERT_TRUE(relayProcess->running());
    }
    std::unique_ptr<RelayProcess> relayProcess;
    std::optional<RelayPair> healthyPair;
};

std::vector<uint8_t> frameHeader(uint8_t first, uint64_t length, bool masked) {
    std::vector<uint8_t> out = {first};
    uint8_t mask = masked ? 0x80 : 0;
    if (length < 126) {
        out.push_back(static_cast<uint8_t>(mask | length));
    } else if (length < 65536) {
        out.push_back(mask | 126);
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(length));
    } else {
        out.push_back(mask | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(length >> shift));
    }
    if (masked) out.insert(out.end(), {1, 2, 3, 4});
    return out;
}

TEST_F(RelayUnderAttack, MalformedWebSocketFramesEndTheirConnection) {
    start();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> garbage(65536);
    std::mt19937 random(3);
    for (auto& byte : garbage) byte = static_cast<uint8_t>(random());
    auto unmasked = frameHeader(0x82, 3, false);
    unmasked.insert(unmasked.end(), {1, 2, 3});
    auto reservedOpcode = frameHeader(0x83, 1, true);
    reservedOpcode.push_back(0);
    auto reservedBits = frameHeader(0xF2, 1, true);
    reservedBits.push_back(0);
    auto badContinuation = frameHeader(0x80, 1, true);
    badContinuation.push_back(0);
    auto longPing = frameHeader(0x89, 200, true);
    longPing.resize(longPing.size() + 200);
    const std::vector<Case> cases = {
        {"unmasked", unmasked},
        {"reserved opcode", reservedOpcode},
        {"reserved bits", reservedBits},
        {"continuation of nothing", badContinuation},
        {"control frame of 200 bytes", longPing},
        {"a length of 2^62", frameHeader(0x82, uint64_t(1) << 62, true)},
        {"a length of 1 GiB, then some",
         [&] {
             auto frame = frameHeader(0x82, uint64_t(1) << 30, true);
             frame.insert(frame.end(), garbage.begin(), garbage.end());
             return frame;
         }()},
        {"garbage", garbage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawWebSocket raw(relayProcess->port());
        ASSERT_TRUE(raw.handshaken());
        raw.writeRaw(c.bytes);
        EXPECT_TRUE(raw.waitClosed(15s));
        checkHealthy();
    }
}

TEST_F(RelayUnderAttack, HugeAndTextWebSocketMessagesAreRefused) {
    start();
    {
        auto client = connectWebSocket(relayProcess->port());
        ASSERT_TRUE(client);
        client->sendWebSocket(std::vector<uint8_t>(4 << 20, 0x82), true);
        EXPECT_TRUE(client->waitClosed(15s));
    }
    checkHealthy();
    {
        auto client = connectWebSocket(relayProcess->port());
        ASSERT_TRUE(client);
        client->sendWebSocket({'h', 'e', 'l', 'l', 'o'}, false);
        EXPECT_EQ(refusalOf(client->receiveControl()).reason, RelayRefusal::Malformed);
        EXPECT_TRUE(client->waitClosed(15s));
    }
    {
        auto client = connectWebSocket(relayProcess->port());
        ASSERT_TRUE(client);
        client->sendWebSocket({}, true);
        EXPECT_EQ(refusalOf(client->receiveControl()).reason, RelayRefusal::Malformed);
    }
    checkHealthy();
}

TEST_F(RelayUnderAttack, SlowHandshakesAreCutOffAndCannotCrowdOthersOut) {
    start({"--websocket-handshake-seconds", "2", "--max-connections-per-address", "8"});
    std::vector<std::unique_ptr<RawTcp>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<RawTcp>(relayProcess->port()));
        ASSERT_TRUE(slow.back()->connected());
        slow.back()->write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    // A ninth from the same address is let go at once.
    RawTcp ninth(relayProcess->port());
    EXPECT_TRUE(ninth.waitClosed(10s));
    // The eight trickle a byte at a time and are cut off at the handshake's time.
    auto start = std::chrono::steady_clock::now();
    size_t open = slow.size();
    while (open > 0 && std::chrono::steady_clock::now() - start < 20s) {
        open = 0;
        for (auto& connection : slow) {
            if (connection->write("X")) ++open;
        }
        checkHealthy();
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(open, 0u) << "slow handshakes were kept open";
    for (auto& connection : slow) EXPECT_TRUE(connection->waitClosed(5s));
    // The address may connect again, once the relay has counted its connections' ends.
    std::unique_ptr<RelayClient> again;
    for (int attempt = 0; attempt < 50 && !again; ++attempt) {
        again = connectWebSocket(relayProcess->port());
        if (!again) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(again);
}

TEST_F(RelayUnderAttack, HttpThatIsNoRelayWebSocketIsClosed) {
    start();
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a plain GET", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"another subprotocol",
         "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Protocol: chat\r\n\r\n"},
        {"headers of 64 KiB", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " + std::string(65536, 'x')},
        {"no HTTP at all", std::string(4096, '\x16')},
    };
    for (const auto& [name, request] : cases) {
        SCOPED_TRACE(name);
        RawTcp tcp(relayProcess->port());
        ASSERT_TRUE(tcp.connected());
        tcp.write(request);
        EXPECT_TRUE(tcp.waitClosed(15s));
        checkHealthy();
    }
}

TEST_F(RelayUnderAttack, ThousandsOfRoomsFromOneAddressGetEightAndRefusals) {
    start({"--max-rooms-per-address", "8"});
    std::vector<std::unique_ptr<RelayClient>> kept;
    int refused = 0;
    for (int i = 0; i < 2000; ++i) {
        auto client = connectWebSocket(relayProcess->port());
        ASSERT_TRUE(client) << i;
        client->sendControl(RelayOpenMessage{});
        auto reply = client->receiveControl();
        ASSERT_TRUE(reply) << i;
        if (std::holds_alternative<RelayRoomMessage>(*reply)) {
            kept.push_back(std::move(client));
        } else {
            EXPECT_EQ(refusalOf(reply).reason, RelayRefusal::TooManyRooms);
            ++refused;
        }
        if (i % 500 == 0) checkHealthy();
    }
    EXPECT_EQ(kept.size(), 8u);
    EXPECT_EQ(refused, 2000 - 8);
    checkHealthy();
    // The address's rooms are free again once their openers leave.
    kept.clear();
    ASSERT_TRUE(relayProcess->logHas("its opener left before anyone joined"));
    std::this_thread::sleep_for(200ms);
    auto again = connectWebSocket(relayProcess->port());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->open());
}

class UdpSocket {
  public:
    explicit UdpSocket(uint16_t port) : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
        to_.sin_family = AF_INET;
        to_.sin_port = htons(port);
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = 4 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ~UdpSocket() { close(fd_); }
    void send(const std::vector<uint8_t>& bytes) {
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to_),
               sizeof to_);
    }
    // Sizes of every datagram that comes back within the time given.
    std::vector<size_t> replies(std::chrono::milliseconds wait) {
        std::vector<size_t> sizes;
        auto deadline = std::chrono::steady_clock::now() + wait;
        uint8_t buffer[65536];
        while (true) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n >= 0) sizes.push_back(static_cast<size_t>(n));
        }
        return sizes;
    }

  private:
    int fd_;
    sockaddr_in to_{};
};

TEST_F(RelayUnderAttack, UdpGarbageGetsNoAnswer) {
    start();
    UdpSocket socket(relayProcess->port());
    std::mt19937 random(5);
    std::vector<size_t> replies;
    for (int burst = 0; burst < 4; ++burst) {
        for (int i = 0; i < 5000; ++i) {
            std::vector<uint8_t> datagram(1 + random() % 1400);
            for (auto& byte : datagram) byte = static_cast<uint8_t>(random());
            // Anything but ENet's "no peer yet" id, which only a connect request carries.
            if ((datagram[0] & 0x0F) == 0x0F && datagram.size() > 1) datagram[1] = 0;
            socket.send(datagram);
        }
        auto got = socket.replies(50ms);
        replies.insert(replies.end(), got.begin(), got.end());
        checkHealthy();
    }
    auto got = socket.replies(500ms);
    replies.insert(replies.end(), got.begin(), got.end());
    EXPECT_TRUE(replies.empty()) << replies.size() << " answers to garbage";
}

// ENet connect requests forged from one address: ENet answers each with one smaller datagram,
// for no more of them than an address may have connections.
TEST_F(RelayUnderAttack, ForgedEnetConnectsGetNoLargerAnswers) {
    start({"--max-connections-per-address", "16"});
    UdpSocket socket(relayProcess->port());
    std::mt19937 random(7);
    struct Forged {
        ENetProtocolHeader header;
        ENetProtocolConnect connect;
    } __attribute__((packed));
    const int sent = 2000;
    for (int i = 0; i < sent; ++i) {
        Forged forged{};
        forged.header.peerID = htons(static_cast<uint16_t>(
            int(ENET_PROTOCOL_MAXIMUM_PEER_ID) | int(ENET_PROTOCOL_HEADER_FLAG_SENT_TIME)));
        forged.header.sentTime = htons(static_cast<uint16_t>(random()));
        forged.connect.header.command = static_cast<uint8_t>(
            int(ENET_PROTOCOL_COMMAND_CONNECT) | int(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE));
        forged.connect.header.channelID = 0xFF;
        forged.connect.header.reliableSequenceNumber = htons(1);
        forged.connect.outgoingPeerID = htons(static_cast<uint16_t>(random() % 4096));
        forged.connect.incomingSessionID = static_cast<uint8_t>(random());
        forged.connect.outgoingSessionID = static_cast<uint8_t>(random());
        forged.connect.mtu = htonl(1400);
        forged.connect.windowSize = htonl(32768);
        forged.connect.channelCount = htonl(RELAY_ENET_CHANNELS);
        forged.connect.connectID = static_cast<uint32_t>(random());
        forged.connect.data = htonl(RELAY_MAGIC);
        std::vector<uint8_t> datagram(sizeof forged);
        std::memcpy(datagram.data(), &forged, sizeof forged);
        socket.send(datagram);
        if (i % 500 == 0) checkHealthy();
    }
    auto replies = socket.replies(300ms);
    for (size_t size : replies) EXPECT_LE(size, sizeof(Forged));
    // At most one answer each, and answers only for as many connections as the address may have
    // (ENet resends its answer while the half-made connection lasts).
    EXPECT_LE(replies.size(), size_t(sent));
    EXPECT_LE(replies.size(), size_t(16 * 4));
    checkHealthy();
}

TEST_F(RelayUnderAttack, FloodsOfMessagesAreRefusedTooFast) {
    start();
    for (const auto& [openerSide, joinerSide] :
         {std::pair{"ws", "udp"}, std::pair{"udp", "ws"}, std::pair{"ws6", "ws6"}}) {
        SCOPED_TRACE(std::string(openerSide) + " floods " + joinerSide);
        auto pair = pairThrough(relayProcess->port(), openerSide, joinerSide);
        ASSERT_TRUE(pair);
        auto floodStart = std::chrono::steady_clock::now();
        for (int i = 0; i < 3000; ++i)
            pair->opener->sendSession(1, false, std::vector<uint8_t>(40, 1));
        // The flooder is refused; its partner hears LEFT after what came before the limit.
        std::optional<RelayControl> refusal;
        for (int i = 0; i < 4000 && !refusal; ++i) {
            auto in = pair->opener->receive(10s);
            if (!in) break;
            std::string error;
            if (in->control) refusal = decodeRelayControl(in->bytes, error);
        }
        EXPECT_EQ(refusalOf(refusal).reason, RelayRefusal::TooFast);
        double floodSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - floodStart).count();
        bool left = false;
        size_t forwarded = 0;
        while (auto in = pair->joiner->receive(10s)) {
            if (in->control) {
                std::string error;
                left = isLeft(decodeRelayControl(in->bytes, error));
                break;
            }
            ++forwarded;
        }
        EXPECT_TRUE(left);
        // No more got through than the limit allows: a second's worth at the start, and the
        // limit's rate for as long as the flood lasted.
        EXPECT_LE(double(forwarded), 400 + 400 * floodSeconds + 1);
        EXPECT_GT(forwarded, 0u);
        checkHealthy();
    }
}

}  // namespace
