// grall-relay: pairs two games by room code and forwards their session messages.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "relay/server.h"

namespace {

// "ADDR:PORT", "[::]:17496", "ADDR" (the default port): an IP address to listen on.
std::optional<RelayListen> parseListen(const std::string& text, std::string& error) {
    auto address = parseRelayAddress(text, error);
    if (!address) return std::nullopt;
    // The fields not set here keep RelayListen's own defaults, including the flags that main
    // passes for its default listens.
    RelayListen listen;
    listen.address = address->first;
    listen.port = address->second;
    return listen;
}

}  // namespace

// An exception no one expects (out of memory) ends the relay with its message.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
    CLI::App app{"grall-relay: meets two players of grall by room code and forwards their game",
                 "grall-relay"};
    std::vector<std::string> listens;
    RelayOptions options;
    // A reference into options: what the parser writes through it is what runRelay receives.
    RelayLimits& limits = options.limits;
    // The durations are parsed as plain counts of seconds. Each count starts from the limit's own
    // value, so the help shows the real default and an option left out changes nothing.
    long idle = limits.idle.count();
    long handshake = limits.handshake.count();
    long webSocketHandshake = limits.webSocketHandshake.count();
    long roomExpiry = limits.roomExpiry.count();
    app.add_option("--listen", listens,
                   "ADDR[:PORT] to listen on, UDP (ENet, IPv4) and TCP (WebSocket); again for "
                   "more (default: 0.0.0.0 and [::], port 17496)");
    auto* cert = app.add_option("--tls-cert", options.tlsCert,
                                "PEM certificate chain: TCP connections may then be wss://")
                     ->check(CLI::ExistingFile);
    auto* key = app.add_option("--tls-key", options.tlsKey, "PEM private key of --tls-cert")
                    ->check(CLI::ExistingFile);
    // Each option needs the other, so a certificate without its key, or a key without its
    // certificate, is refused while parsing.
    cert->needs(key);
    key->needs(cert);
    // capture_default_str records the value the variable holds at this moment, so limits must
    // still have its defaults here. The range is tested during parsing, before anything is
    // started.
    app.add_option("--max-rooms", limits.rooms, "rooms in all")
        ->capture_default_str()
        ->check(CLI::Range(1, 100000));
    app.add_option("--max-rooms-per-address", limits.roomsPerAddress,
                   "rooms of one address (IPv6: of one /64)")
        ->capture_default_str()
        ->check(CLI::Range(1, 100000));
    app.add_option("--max-connections-per-address", limits.connectionsPerAddress,
                   "connections of one address at once, on each of UDP and TCP")
        ->capture_default_str()
        ->check(CLI::Range(1, 4095));
    app.add_option("--messages-per-second", limits.messagesPerSecond,
                   "messages one peer may send a second")
        ->capture_default_str()
        ->check(CLI::Range(1.0, 1e6));
    app.add_option("--bytes-per-second", limits.bytesPerSecond, "bytes one peer may send a second")
        ->capture_default_str()
        ->check(CLI::Range(64.0, 1e9));
    // The upper end, 1 << 20, is 1048576 bytes.
    app.add_option("--max-message-bytes", limits.messageBytes, "largest session message")
        ->capture_default_str()
        ->check(CLI::Range(256, 1 << 20));
    app.add_option("--idle-seconds", idle, "a paired peer that sends nothing this long is let go")
        ->capture_default_str()
        ->check(CLI::Range(1, 86400));
    app.add_option("--handshake-seconds", handshake, "time from connecting to OPEN or JOIN")
        ->capture_default_str()
        ->check(CLI::Range(1, 3600));
    app.add_option("--websocket-handshake-seconds", webSocketHandshake,
                   "time from a TCP connection to its WebSocket (and TLS) handshake's end")
        ->capture_default_str()
        ->check(CLI::Range(1, 3600));
    app.add_option("--room-expiry-seconds", roomExpiry, "a room nobody joins closes after this")
        ->capture_default_str()
        ->check(CLI::Range(1, 86400));
    app.set_version_flag("--version", std::string("grall-relay ") + GRALL_RELAY_VERSION +
                                          " (protocol " + std::to_string(RELAY_PROTOCOL_VERSION) +
                                          ")");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version requests arrive here too, since CLI11 reports them as parse errors.
        // app.exit prints their text and returns 0; for a real fault it prints the message and
        // returns another code.
        return app.exit(e);
    }
    // The counts hold the user's values only after parsing. Without these four copies the duration
    // options would be accepted and have no effect.
    limits.idle = std::chrono::seconds(idle);
    limits.handshake = std::chrono::seconds(handshake);
    limits.webSocketHandshake = std::chrono::seconds(webSocketHandshake);
    limits.roomExpiry = std::chrono::seconds(roomExpiry);
    // The two wildcard listens stand in only when no --listen was given; a single --listen
    // replaces both rather than adding to them.
    if (listens.empty()) {
        options.listen.push_back({"0.0.0.0", RELAY_DEFAULT_PORT, true});
        options.listen.push_back({"::", RELAY_DEFAULT_PORT, true, true});
    }
    // All texts are parsed before runRelay starts, so one bad address ends the program with code 2
    // and no earlier one in the list has been opened.
    for (const auto& text : listens) {
        std::string error;
        auto listen = parseListen(text, error);
        if (!listen) {
            std::fprintf(stderr, "grall-relay: --listen %s: %s\n", text.c_str(), error.c_str());
            return 2;
        }
        options.listen.push_back(*listen);
    }
    return runRelay(options);
}
