/*
 * Serves the vault to paired phones on the local network and takes back a push. The connection
 * gate collects the hello, judge_hello() turns away unpaired tokens on the gate's thread, and a
 * proven phone's hello is replayed into serve_lan_hello(), which sends a status byte or the vault
 * frame and then reads the push. serve_lan_connection() follows the same path for a connection
 * whose hello it reads itself. The state the threads share sits in LanServer::Shared, where
 * PushMemory has its own lock. bind() has to succeed before run() can be called.
 */
#include "sync_host/lan/server.hpp"

#include "net/connection_gate.hpp"
#include "platform/files.hpp"
#include "sync_host/lan/handshake.hpp"
#include "sync_host/lan/refusals.hpp"
#include "sync_host/push.hpp"
#include "sync_host/sync_log.hpp"
#include "vault/base/storage.hpp"

#include <quorvane/crypto/secret.hpp>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace qv::sync_host {

namespace fs = std::filesystem;

namespace {

// The largest piece of a push read at once.
constexpr std::size_t kPushPiece = 64 * 1024;

// The outcome goes only to callers that pass result: a lost rejection changes nothing, while a
// lost wipe has to be put back.
void send_status(LanConnection& connection, std::uint8_t status, const LanLimits& limits,
                 LanIo* result = nullptr) {
    const LanIo io = connection.write_all(std::span(&status, 1), limits.send_idle);
    if (result != nullptr) {
        *result = io;
    }
}

// The push bytes a connection holds, given back when it lets go; the
// freed memory goes back to the system, so the program returns to its size
// at rest after a burst of pushes.
class HeldPush final {
public:
    explicit HeldPush(PushMemory* memory) : m_memory(memory) {}
    HeldPush(const HeldPush&) = delete;
    HeldPush& operator=(const HeldPush&) = delete;
    // m_bytes is non-zero only after a successful take from a real PushMemory, so a null m_memory
    // is not touched here and a wait that timed out gives nothing back.
    ~HeldPush() {
        if (m_bytes > 0) {
            m_memory->give(m_bytes);
            ::malloc_trim(0);
        }
    }
    bool take(std::uint64_t bytes, LanDeadline deadline) {
        if (m_memory == nullptr) {
            return true;
        }
        if (!m_memory->take(bytes, deadline)) {
            return false;
        }
        m_bytes = bytes;
        return true;
    }

private:
    PushMemory* m_memory;
    std::uint64_t m_bytes = 0;
};

// After the vault went out: the phone's flag, length and body, every read
// bounded and the whole push too.
void receive_lan_push(LanConnection& connection, const TokenMatch& match, const AppHandle& app,
                      const LanLimits& limits, PushMemory* memory) {
    // Fixed once for the whole push, the wait for memory included. A phone that trickles bytes
    // renews the read limit below but not this one.
    const LanDeadline push_deadline = LanClock::now() + limits.push;
    HeldPush held(memory);  // declared first: given back after the body is freed
    PushReader reader;
    std::vector<std::uint8_t> piece(kPushPiece);
    bool body_started = false;
    while (!reader.finished()) {
        if (reader.state() == PushReader::State::Body && !body_started) {
            // The body's bytes are taken from the shared bound before any
            // is read; a phone that must wait sends into its socket's
            // buffer meanwhile.
            body_started = true;
            // In the Body state the reader has already checked the length against its bound, so
            // both this request and the reserve below are limited.
            if (!held.take(reader.length(), push_deadline)) {
                append_sync_log(match.data_dir, lines::kLanPushDropped);
                return;
            }
            // Accounted for already; reserving it keeps the growing body
            // from being copied and held twice.
            reader.body().reserve(static_cast<std::size_t>(reader.length()));
        }
        // Asks for no more than the current stage needs: 1 byte, then up to 8, then the body in
        // pieces of at most 64 KiB. So feed() uses up all it is given, and the loop sees the Body
        // state before any body byte is read.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(reader.wanted(), piece.size()));
        const LanDeadline deadline = std::min(push_deadline, LanClock::now() + limits.read);
        std::size_t got = 0;
        if (connection.read_some(std::span(piece).first(want), deadline, got) != LanIo::Ok) {
            // A phone that closes without pushing ends quietly; only a push cut off in its body is
            // logged.
            if (reader.state() == PushReader::State::Body) {
                append_sync_log(match.data_dir, lines::kLanPushDropped);
            }
            return;
        }
        reader.feed(std::span(piece).first(got));
    }
    if (reader.state() != PushReader::State::Complete) {
        return;
    }
    append_sync_log(match.data_dir, lines::kLanPushReceived, reader.length());
    apply_phone_push(match.data_dir, app, reader.body());
    // Swapping with an empty vector releases the capacity as well, which clear() would keep.
    std::vector<std::uint8_t>().swap(reader.body());
}

// Everything after a complete hello.
void serve_lan_hello(LanConnection& connection, std::span<const std::uint8_t, kHelloSize> hello,
                     const PairState& pair, const AppHandle& app, const LanLimits& limits,
                     PushMemory* memory) {
    const std::string& peer = connection.peer();
    auto token = parse_hello(hello);
    if (!token) {
        log_sync(pair, lines::kLanBadHandshake, peer);
        send_status(connection, kSyncReplyReject, limits);
        return;
    }

    TokenMatch match = lookup_pairing_token(pair, *token);
    // match carries what the later steps need, so the token is wiped before any network write.
    crypto::secure_wipe(*token);
    switch (match.outcome) {
        case TokenOutcome::Unknown:
            log_sync(pair, lines::kLanRejected, peer, match.text);
            send_status(connection, kSyncReplyReject, limits);
            return;
        case TokenOutcome::WipePending: {
            LanIo sent = LanIo::Failed;
            send_status(connection, kSyncReplyWipe, limits, &sent);
            if (sent != LanIo::Ok) {
                // Not delivered: the phone must get it on its next connection.
                restore_undelivered_wipe(pair, match);
                return;
            }
            log_sync(pair, lines::kLanWipeDelivered, match.text, peer);
            return;
        }
        case TokenOutcome::Accepted:
            break;
    }

    std::optional<std::vector<std::uint8_t>> file = read_served_vault(match.data_dir);
    // The phone gets the same byte as for an unknown token; only the log tells the two apart.
    if (!file) {
        log_sync(pair, lines::kLanNoVault, match.text);
        send_status(connection, kSyncReplyReject, limits);
        return;
    }
    const auto header = vault_frame_header(file->size());
    // If either write fails the phone has no whole frame, so nothing is logged as served and no
    // push is read.
    if (connection.write_all(header, limits.send_idle) != LanIo::Ok ||
        connection.write_all(*file, limits.send_idle) != LanIo::Ok) {
        return;
    }
    log_sync(pair, lines::kLanServed, match.text, peer, file->size());
    // Frees the copy of the vault first, so a connection waiting for push memory does not hold
    // both.
    file.reset();
    receive_lan_push(connection, match, app, limits, memory);
}

}  // namespace

bool PushMemory::take(std::uint64_t bytes, LanDeadline deadline) {
    // A push larger than the whole limit would wait for room that can't come, so it is cut to the
    // limit and runs alone. With a limit of 100, a request for 150 waits until nothing is held and
    // then takes 100.
    bytes = std::min(bytes, m_limit);
    std::unique_lock lock(m_mutex);
    ++m_use.waiting;
    // The result is the condition's own value at the end, so room that appears just at the
    // deadline still counts.
    const bool free =
        m_freed.wait_until(lock, deadline, [&] { return m_use.held + bytes <= m_limit; });
    --m_use.waiting;
    if (!free) {
        return false;
    }
    m_use.held += bytes;
    m_use.most_held = std::max(m_use.most_held, m_use.held);
    return true;
}

void PushMemory::give(std::uint64_t bytes) {
    {
        const std::lock_guard lock(m_mutex);
        // Cut to the limit as in take(), so the caller can pass its original figure: 150 under a
        // limit of 100 gives back 100. The bound by m_use.held keeps the unsigned count from
        // wrapping below zero.
        m_use.held -= std::min({bytes, m_limit, m_use.held});
    }
    // Wakes all waiters because they want different amounts: a single one woken might not fit
    // while another would.
    m_freed.notify_all();
}

PushMemory::Use PushMemory::use() const {
    const std::lock_guard lock(m_mutex);
    return m_use;
}

// Does not go through Refusals: each refusal is logged in full and answered without a back-off. A
// null memory means that the push is not counted against a shared bound.
void serve_lan_connection(LanConnection& connection, const PairState& pair, const AppHandle& app,
                          const LanLimits& limits, PushMemory* memory) {
    std::array<std::uint8_t, kHelloSize> hello{};
    if (connection.read_exact(hello, LanClock::now() + limits.hello) != LanIo::Ok) {
        log_sync(pair, lines::kLanSentNothing, connection.peer());
        return;
    }
    serve_lan_hello(connection, hello, pair, app, limits, memory);
    crypto::secure_wipe(hello);
}

struct LanServer::Shared {
    // refusals is built from the members pair and limits, so they are declared before it. The
    // parameters have other names so that the initialiser means the members, not arguments that
    // are gone after construction.
    Shared(AppHandle a, PairState p, LanLimits l)
        : app(std::move(a)),
          pair(std::move(p)),
          limits(l),
          memory(l.push_memory),
          refusals(pair, limits) {}

    AppHandle app;
    PairState pair;
    LanLimits limits;
    PushMemory memory;
    Refusals refusals;  // the gate's thread only
};

namespace {

// A hello, judged on the gate's thread: a paired phone's goes on to a
// thread of its own; any other is answered there, a wrong token after its
// back-off.
net::Verdict judge_hello(LanServer::Shared& shared, const net::Arrival& arrival) {
    net::Verdict verdict;
    // Set first, so every early return already carries the rejection; a negative wait clears it
    // again.
    verdict.reply = std::string(1, static_cast<char>(kSyncReplyReject));
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(arrival.bytes.data()),
                                 arrival.bytes.size());
    if (bytes.size() != kHelloSize) {
        return verdict;
    }
    auto token = parse_hello(bytes.first<kHelloSize>());
    if (!token) {
        shared.refusals.note(Refusals::kBadHandshake, arrival.peer, arrival.address,
                             LanClock::now());
        return verdict;
    }
    // Decides only whether the phone may go on. serve_lan_hello() looks the token up again, so a
    // pairing that changes in between is judged by the later result.
    const bool paired = is_paired_token(shared.pair, *token);
    crypto::secure_wipe(*token);
    if (paired) {
        verdict.proven = true;
        return verdict;
    }
    const LanClock::time_point now = LanClock::now();
    shared.refusals.note(Refusals::kUnknownToken, arrival.peer, arrival.address, now);
    const auto wait = shared.refusals.wrong_token_wait(arrival.address, now);
    if (wait.count() < 0) {
        verdict.reply.clear();
    } else {
        verdict.hold = wait;
    }
    return verdict;
}

}  // namespace

LanServer::LanServer(std::shared_ptr<Shared> shared, std::unique_ptr<net::ConnectionGate> gate)
    : m_shared(std::move(shared)), m_gate(std::move(gate)) {}

LanServer::~LanServer() = default;

std::unique_ptr<LanServer> LanServer::bind(std::uint16_t port, AppHandle app, PairState pair,
                                           LanLimits limits) {
    auto shared = std::make_shared<Shared>(std::move(app), std::move(pair), limits);
    net::GateLimits gate_limits;
    gate_limits.max_unproven = limits.max_unproven;
    gate_limits.prove_time = limits.hello;
    gate_limits.max_workers = std::max<std::size_t>(limits.max_connections, 1);
    gate_limits.accept_pause = limits.accept_pause;
    // At least four ticks per log window and one per second, so a count is not left long after its
    // window: a 2 s window asks for a tick every 500 ms.
    gate_limits.tick = std::min(std::chrono::milliseconds(1000), limits.log_window / 4);
    Shared* const raw = shared.get();
    net::GateHandlers handlers;
    handlers.judge = [raw](const net::Arrival& arrival) { return judge_hello(*raw, arrival); };
    // This handler owns a reference, so Shared stays alive while a phone is being served; the
    // other handlers make do with the raw pointer.
    handlers.serve = [shared](net::ProvenConnection& proven) {
        std::array<std::uint8_t, kHelloSize> hello{};
        // The gate has already read the hello off the socket, so it is copied from there.
        // judge_hello() passes only messages of exactly kHelloSize bytes, which keeps the copy in
        // range.
        std::copy_n(proven.first().begin(), kHelloSize, hello.begin());
        LanConnection connection(proven.take_fd(), proven.peer());
        serve_lan_hello(connection, hello, shared->pair, shared->app, shared->limits,
                        &shared->memory);
        crypto::secure_wipe(hello);
    };
    handlers.unproven_end = [raw](const std::string& peer, const std::string& address,
                                  net::UnprovenEnd) {
        raw->refusals.note(Refusals::kSentNothing, peer, address, LanClock::now());
    };
    handlers.on_tick = [raw] { raw->refusals.tick(LanClock::now()); };

    auto gate = net::ConnectionGate::bind(
        "0.0.0.0", port, net::FirstMessage{net::FirstMessage::Form::Exact, kHelloSize}, gate_limits,
        std::move(handlers));
    if (!gate) {
        // A non-zero code is a system error and is turned into words; otherwise the gate's own
        // text is logged.
        const std::string text =
            gate.error().code != 0 ? platform::os_error_text(gate.error().code) : gate.error().text;
        log_sync(shared->pair, lines::kLanCannotBind, port, text);
        return nullptr;
    }
    log_sync(shared->pair, lines::kLanListening, port);
    return std::unique_ptr<LanServer>(new LanServer(std::move(shared), std::move(gate).value()));
}

std::uint16_t LanServer::port() const noexcept {
    return m_gate->port();
}

void LanServer::run() {
    m_gate->run();
}

void LanServer::stop() {
    m_gate->stop();
}

PushMemory::Use LanServer::push_memory() const {
    return m_shared->memory.use();
}

void start_lan_pairing_server(const AppHandle& app, const PairState& pair) {
    std::shared_ptr<LanServer> server = LanServer::bind(app.lan_port, app, pair);
    if (!server) {
        return;
    }
    try {
        // The lambda's copy of the pointer keeps the server alive after this function returns, for
        // as long as run() goes on. If no thread can be started, the last reference goes here and
        // the program continues without the server.
        std::thread([server] { server->run(); }).detach();
    } catch (const std::system_error&) {
    }
}

}  // namespace qv::sync_host
