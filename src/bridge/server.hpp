// The loopback server through which the native-messaging host reaches the
// program: 127.0.0.1 on a port the system picks, a new random token at every
// start published only in bridge.txt, one request per connection. Token
// lines are read by one event loop; a proven connection is served on one
// of a bounded number of threads.
//
// Wire, per connection: the token and LF; one JSON value on one line (LF or
// the end of the stream); then the server writes one compact JSON reply and
// LF and closes. A wrong token gets no reply, a line that is not JSON
// {"error":"Bad request."}.
#pragma once

#include "bridge/state.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace qv::net {
class ConnectionGate;
}

namespace qv::bridge {

inline constexpr std::string_view kDiscoveryFileName = "bridge.txt";

// What one client may make the server spend. Until its token line has been
// judged a client holds no thread, only a descriptor, and at most
// max_unproven of them are held: the oldest goes first.
struct BridgeLimits {
    std::size_t token_line_max = 1024;             // longer counts as a wrong token
    std::size_t request_line_max = 16 << 20;       // the largest message the host forwards
    std::chrono::milliseconds prove_time{2'000};   // for the token line (the host sends
                                                   // both lines in one write)
    std::size_t max_unproven = 256;                // clients whose token line is awaited
    std::chrono::milliseconds read_time{10'000};   // for both lines together
    std::chrono::milliseconds write_time{10'000};  // for the reply
    int max_connections = 64;                      // threads serving proven clients
};

// The request line, trimmed, as one JSON value nested at most 127 deep with
// nothing after it; nothing when it is not (the "Bad request." case).
std::optional<nlohmann::json> parse_request_line(std::string_view line);

// A running server. Dropping it stops the listener and waits for the
// connection threads; detach() leaves it running for the life of the
// process instead.
class BridgeServer final {
public:
    // Binds, makes the token, writes bridge.txt (atomically, 0600) and starts
    // the accept thread; nothing when binding or the token fails.
    static std::unique_ptr<BridgeServer> start(BridgeServices services, BridgeLimits limits = {});

    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    std::uint16_t port() const;
    void detach();

    struct Shared;

private:
    BridgeServer(std::shared_ptr<Shared> shared, std::shared_ptr<net::ConnectionGate> gate);
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<net::ConnectionGate> m_gate;
    std::thread m_accept;
};

// Starts the server for the life of the process; reports nothing.
void start_bridge_server(BridgeServices services);

}  // namespace qv::bridge
