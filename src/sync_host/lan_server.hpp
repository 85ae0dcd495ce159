// The local-network sync server: a listener on port 8788 of every IPv4
// interface and one thread per phone connection, each running one exchange
// (hello, status byte, the vault, and the phone's push).
#pragma once

#include "sync_host/app_handle.hpp"
#include "sync_host/lan_socket.hpp"
#include "sync_host/pair_state.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qv::sync_host {

// How long a phone may keep a connection thread, and how many threads the
// phones may hold at once. A peer that stalls or trickles bytes ends at one
// of these instead of holding its thread for ever.
struct LanLimits {
    std::chrono::milliseconds hello{20'000};      // for the 35 bytes of the hello
    std::chrono::milliseconds read{20'000};       // each read once the vault is sent
    std::chrono::milliseconds push{600'000};      // the whole push
    std::chrono::milliseconds send_idle{20'000};  // the phone takes no bytes of the vault
    std::size_t max_connections = 16;             // more wait in the accept loop
    std::chrono::milliseconds accept_pause{100};  // after an accept error
};

// One exchange on an accepted connection; the connection is closed when it
// returns, whatever the outcome.
void serve_lan_connection(LanConnection& connection, const PairState& pair, const AppHandle& app,
                          const LanLimits& limits);

class LanServer final {
public:
    // Binds 0.0.0.0:port (0: any free port, for tests). On failure the LAN
    // line is logged and nothing serves.
    static std::unique_ptr<LanServer> bind(std::uint16_t port, AppHandle app, PairState pair,
                                           LanLimits limits = {});

    LanServer(const LanServer&) = delete;
    LanServer& operator=(const LanServer&) = delete;
    ~LanServer();

    std::uint16_t port() const noexcept { return m_listener.port(); }

    // Accepts connections until stop(); each one on a thread of its own.
    void run();
    // Makes run() return once the connections it started have ended.
    void stop();

private:
    LanServer(LanListener listener, AppHandle app, PairState pair, LanLimits limits);

    struct Shared;
    LanListener m_listener;
    std::shared_ptr<Shared> m_shared;
};

// Started once by start_sync_host: binds the handle's lan_port
// (kLanSyncPort in the shipped program) and logs the outcome before it
// returns, then serves on a thread of its own for the life of the process,
// never joined. Nothing serves when the port cannot be bound, or when the
// system gives no thread (the relay works on regardless).
void start_lan_pairing_server(const AppHandle& app, const PairState& pair);

}  // namespace qv::sync_host
