#pragma once
// What the relay's tests drive it with: the relay itself as a child process on a free loopback
// port, and clients of both sides (ENet, and WebSocket with Boost.Beast) that wait for nothing
// longer than they are told.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange
#include <vector>

#include "relay/protocol.h"

using namespace std::chrono_literals;

// The relay on 127.0.0.1 and [::1] at one free port, its standard error in a file of its own.
class RelayProcess {
  public:
    explicit RelayProcess(std::vector<std::string> options = {});
    ~RelayProcess();
    uint16_t port() const { return port_; }
    std::string log() const;
    // Whether the log has a line with this text, waiting for it up to the time given.
    bool logHas(const std::string& text, std::chrono::milliseconds wait = 5s) const;
    size_t logCount(const std::string& text) const;
    bool running();

  private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::string logPath_;
};

struct RelayReceived {
    bool control = false;
    uint8_t channel = 0;
    bool reliable = false;
    std::vector<uint8_t> bytes;
};

class RelayClient {
  public:
    virtual ~RelayClient() = default;
    virtual void sendControl(const RelayControl& message) = 0;
    virtual void sendSession(uint8_t channel, bool reliable, const std::vector<uint8_t>& bytes) = 0;
    // The next message, or nullopt when none came in time or the connection ended.
    virtual std::optional<RelayReceived> receive(std::chrono::milliseconds wait) = 0;
    // Whether the relay ended the connection, waiting for it up to the time given.
    virtual bool waitClosed(std::chrono::milliseconds wait) = 0;
    virtual const char* side() const = 0;
    // Bytes as a control message, whatever they are.
    virtual void sendRawControl(const std::vector<uint8_t>& bytes) = 0;
    // WebSocket only: any bytes as one message, binary or text.
    virtual void sendWebSocket(const std::vector<uint8_t>&, bool) {}

    // The next message as a control message; nullopt if none came or it was something else.
    std::optional<RelayControl> receiveControl(std::chrono::milliseconds wait = 5s);
    // OPEN and its ROOM's code, or nullopt.
    std::optional<std::string> open();
};

// Connected (ENet's handshake done) or nullptr.
std::unique_ptr<RelayClient> connectEnet(uint16_t port, uint32_t connectData = RELAY_MAGIC);
// The client whether or not the relay let it stay (a connect data it turns away).
std::unique_ptr<RelayClient> connectEnetAnyway(uint16_t port, uint32_t connectData);
// Connected (WebSocket handshake done) to 127.0.0.1 or ::1, or nullptr.
std::unique_ptr<RelayClient> connectWebSocket(uint16_t port, bool ipv6 = false);

// The same over TLS (wss://), taking any certificate.
std::unique_ptr<RelayClient> connectSecureWebSocket(uint16_t port, bool ipv6 = false);

// A WebSocket connection whose underlying TCP socket the test writes raw bytes to after the
// handshake: frames no well-behaved client sends.
class RawWebSocket {
  public:
    RawWebSocket(uint16_t port);
    ~RawWebSocket();
    bool handshaken() const;
    void writeRaw(const std::vector<uint8_t>& bytes);
    // Whether the relay closed the TCP connection within the time given.
    bool waitClosed(std::chrono::milliseconds wait);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// A plain TCP connection for the slow handshakes: nothing of WebSocket at all.
class RawTcp {
  public:
    RawTcp(uint16_t port);
    ~RawTcp();
    bool connected() const { return fd_ >= 0; }
    // false once the relay has closed the connection.
    bool write(const std::string& bytes);
    bool waitClosed(std::chrono::milliseconds wait);

  private:
    int fd_ = -1;
};

// Two clients paired through the relay: the opener's, then the joiner's.
struct RelayPair {
    std::unique_ptr<RelayClient> opener;
    std::unique_ptr<RelayClient> joiner;
    std::string code;
};
// "udp", "ws", "ws6" or "wss" for each side; nullopt if pairing failed.
std::optional<RelayPair> pairThrough(uint16_t port, const std::string& openerSide,
                                     const std::string& joinerSide);
// One message each way through a pair, checked unchanged: a sign the room still plays.
bool exchangeThrough(RelayPair& pair, std::chrono::milliseconds wait = 5s);
