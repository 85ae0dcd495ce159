// The local-network sync server: a listener on port 8788 of every IPv4
// interface whose hellos are read and judged on one event loop; an exchange
// with a paired phone (status byte, the vault, the phone's push) runs on one
// of a bounded set of threads.
#pragma once

#include "sync_host/app_handle.hpp"
#include "sync_host/lan/socket.hpp"
#include "sync_host/pairing/pair_state.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace qv::net {
class ConnectionGate;
}

namespace qv::sync_host {

// How long a phone may keep a connection, and how much of the server the
// phones may hold at once. Until its hello has come a connection holds no
// thread, only a descriptor, and at most max_unproven of them are held: the
// oldest goes first. A peer that stalls or trickles bytes ends at one of
// these instead of holding its place for ever.
struct LanLimits {
    std::chrono::milliseconds hello{5'000};       // for the 35 bytes of the hello
    std::chrono::milliseconds read{20'000};       // each read once the vault is sent
    std::chrono::milliseconds push{600'000};      // the whole push
    std::chrono::milliseconds send_idle{20'000};  // the phone takes no bytes of the vault
    std::size_t max_connections = 16;             // threads serving hellos; more wait
    std::size_t max_unproven = 256;               // connections whose hello is awaited
    std::chrono::milliseconds accept_pause{100};  // after an accept error
    // Wrong tokens from one address: this many are answered at once, then
    // each answer waits refusal_delay, doubling up to refusal_delay_max, one
    // after another.
    std::uint32_t free_refusals = 3;
    std::chrono::milliseconds refusal_delay{250};
    std::chrono::milliseconds refusal_delay_max{8'000};
    // Refusal lines of one address: in each window the first wrong token,
    // and the first quiet_lines silent or malformed hellos, are written in
    // full; the rest are counted in one line at the window's end.
    std::chrono::milliseconds log_window{60'000};
    std::uint32_t quiet_lines = 128;
    // Push bodies in memory at once, across all connections; the others
    // wait their turn.
    std::uint64_t push_memory = 256ULL << 20;
};

// Bytes of push bodies held at once. A push takes its announced length
// before it reads its body and gives it back once merged.
class PushMemory final {
public:
    explicit PushMemory(std::uint64_t limit) : m_limit(limit) {}
    PushMemory(const PushMemory&) = delete;
    PushMemory& operator=(const PushMemory&) = delete;

    // Waits until `bytes` (at most the limit) are free or the deadline
    // passes; false then.
    bool take(std::uint64_t bytes, LanDeadline deadline);
    void give(std::uint64_t bytes);

    struct Use {
        std::uint64_t held = 0;
        std::uint64_t most_held = 0;  // since the start
        std::size_t waiting = 0;
    };
    Use use() const;

private:
    std::uint64_t m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    Use m_use;
};

// One exchange on an accepted connection; the connection is closed when it
// returns, whatever the outcome. Pushes count against `memory` when given.
void serve_lan_connection(LanConnection& connection, const PairState& pair, const AppHandle& app,
                          const LanLimits& limits, PushMemory* memory = nullptr);

class LanServer final {
public:
    // Binds 0.0.0.0:port (0: any free port, for tests). On failure the LAN
    // line is logged and nothing serves.
    static std::unique_ptr<LanServer> bind(std::uint16_t port, AppHandle app, PairState pair,
                                           LanLimits limits = {});

    LanServer(const LanServer&) = delete;
    LanServer& operator=(const LanServer&) = delete;
    ~LanServer();

    std::uint16_t port() const noexcept;

    // Accepts connections until stop(); hellos on this thread, each proven
    // exchange on a thread of a bounded set.
    void run();
    // Makes run() return once the exchanges it started have ended.
    void stop();

    // For the tests: the push bodies held now.
    PushMemory::Use push_memory() const;

    struct Shared;

private:
    LanServer(std::shared_ptr<Shared> shared, std::unique_ptr<net::ConnectionGate> gate);

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<net::ConnectionGate> m_gate;
};

// Started once by start_sync_host: binds the handle's lan_port
// (kLanSyncPort in the shipped program) and logs the outcome before it
// returns, then serves on a thread of its own for the life of the process,
// never joined. Nothing serves when the port cannot be bound, or when the
// system gives no thread (the relay works on regardless).
void start_lan_pairing_server(const AppHandle& app, const PairState& pair);

}  // namespace qv::sync_host
