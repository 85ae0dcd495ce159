/*
 * Judges each hello on the gate's thread and runs the exchange of a paired phone on one of the
 * gate's workers. LanServer::bind wires this up: judge_hello answers or delays refusals through
 * Refusals, and a proven connection goes to serve_lan_hello, which looks the token up again, sends
 * the vault and then takes the phone's push. Shared holds what both sides use; its Refusals has no
 * lock because one thread touches it, while PushMemory has one because the workers compete for it.
 * serve_lan_connection runs the same exchange on a connection whose hello is still unread.
 */
#include "sync_host/lan_server.hpp"

#include "platform/connection_gate.hpp"
#include "platform/files.hpp"
#include "sync_host/handshake.hpp"
#include "sync_host/push.hpp"
#include "sync_host/sync_log.hpp"
#include "vault/base/storage.hpp"

#include <quorvane/crypto/secret.hpp>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace qv::sync_host {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTag = tag::kLan;
// The largest piece of a push read at once.
constexpr std::size_t kPushPiece = 64 * 1024;

constexpr std::string_view kDash = " \xE2\x80\x94 ";

// A caller that passes no `result` is about to close the connection anyway, so a failed write
// changes nothing for it. Only the remote wipe needs to know.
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
    // m_bytes is set only after a successful take from a non-null m_memory, so a refused or
    // unbounded push gives nothing back and the pointer is not followed when null.
    ~HeldPush() {
        if (m_bytes > 0) {
            m_memory->give(m_bytes);
            ::malloc_trim(0);
        }
    }
    bool take(std::uint64_t bytes, LanDeadline deadline) {
        // With no PushMemory the push is unbounded and counts as granted at once.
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
    // Fixed once for the flag, the length, the wait for memory and the body, so time spent waiting
    // for other pushes comes out of the same 600 s.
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
            if (!held.take(reader.length(), push_deadline)) {
                append_sync_log(match.data_dir, kTag,
                                "phone began a push but the connection dropped");
                return;
            }
            // Accounted for already; reserving it keeps the growing body
            // from being copied and held twice.
            reader.body().reserve(static_cast<std::size_t>(reader.length()));
        }
        // Never more than the reader still wants, and at most one 64 KiB piece, so a long body is
        // fed in steps and no byte after the push is taken from the socket.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(reader.wanted(), piece.size()));
        // The earlier of the two limits wins: with the defaults a read begun 590 s into the push
        // may wait 10 s, not 20.
        const LanDeadline deadline = std::min(push_deadline, LanClock::now() + limits.read);
        std::size_t got = 0;
        if (connection.read_some(std::span(piece).first(want), deadline, got) != LanIo::Ok) {
            // A connection that ends before the body has begun leaves no line, since a phone may
            // have nothing to send back.
            if (reader.state() == PushReader::State::Body) {
                append_sync_log(match.data_dir, kTag,
                                "phone began a push but the connection dropped");
            }
            return;
        }
        reader.feed(std::span(piece).first(got));
    }
    // The reader can also finish without a complete push; then there is nothing to merge.
    if (reader.state() != PushReader::State::Complete) {
        return;
    }
    append_sync_log(match.data_dir, kTag,
                    "received " + std::to_string(reader.length()) +
                        " bytes back from phone \xE2\x80\x94 merging");
    apply_phone_push(match.data_dir, app, reader.body());
    // Swapping with an empty vector releases the storage, which clear() would keep. It has to be
    // free before `held` gives the bytes back and trims the heap.
    std::vector<std::uint8_t>().swap(reader.body());
}

// Everything after a complete hello.
void serve_lan_hello(LanConnection& connection, std::span<const std::uint8_t, kHelloSize> hello,
                     const PairState& pair, const AppHandle& app, const LanLimits& limits,
                     PushMemory* memory) {
    const std::string& peer = connection.peer();
    auto token = parse_hello(hello);
    if (!token) {
        log_sync(pair, kTag,
                 "phone " + peer + " sent a bad handshake" + std::string(kDash) + "rejected");
        send_status(connection, kSyncReplyReject, limits);
        return;
    }

    // Looked up here even when judge_hello has already found the token paired: the pairing may
    // have changed while the connection waited for a worker, so Unknown is still a possible
    // outcome. match.text is the reason for a rejection in that case, and the phone's label in the
    // log lines of the others.
    TokenMatch match = lookup_pairing_token(pair, *token);
    crypto::secure_wipe(*token);
    switch (match.outcome) {
        case TokenOutcome::Unknown:
            log_sync(pair, kTag, "phone " + peer + " rejected" + std::string(kDash) + match.text);
            send_status(connection, kSyncReplyReject, limits);
            return;
        case TokenOutcome::WipePending: {
            // Starts as Failed, so the wipe is logged as delivered only once the write has
            // reported Ok. Otherwise it is put back and no line is written.
            LanIo sent = LanIo::Failed;
            send_status(connection, kSyncReplyWipe, limits, &sent);
            if (sent != LanIo::Ok) {
                // Not delivered: the phone must get it on its next connection.
                restore_undelivered_wipe(pair, match);
                return;
            }
            log_sync(pair, kTag, "remote-wipe delivered to '" + match.text + "' (" + peer + ")");
            return;
        }
        case TokenOutcome::Accepted:
            break;
    }

    std::optional<std::vector<std::uint8_t>> file = read_served_vault(match.data_dir);
    if (!file) {
        log_sync(pair, kTag, "'" + match.text + "' asked to sync but no vault file exists yet");
        send_status(connection, kSyncReplyReject, limits);
        return;
    }
    // The frame header goes first and is made from the size of the copy in memory, so length and
    // bytes agree even if the file on disk changes during the sending. No separate send_status
    // precedes it.
    const auto header = vault_frame_header(file->size());
    if (connection.write_all(header, limits.send_idle) != LanIo::Ok ||
        connection.write_all(*file, limits.send_idle) != LanIo::Ok) {
        return;
    }
    log_sync(pair, kTag,
             "served vault to '" + match.text + "' (" + peer + ", " + std::to_string(file->size()) +
                 " bytes)");
    // The vault copy is dropped before the push, which may last ten minutes; otherwise each worker
    // would hold it all that time on top of the push body.
    file.reset();
    receive_lan_push(connection, match, app, limits, memory);
}

std::string sent_nothing_line(const std::string& peer) {
    return "phone " + peer + " connected but sent nothing" + std::string(kDash) + "ignored";
}

}  // namespace

// In a namespace with a name: LanServer::Shared holds one.
namespace lan_refusals {

// Refusals seen on the gate's thread, by address: the back-off of wrong
// tokens and the coalescing of their log lines. Touched by that one thread
// only.
class Refusals final {
public:
    enum Kind { kSentNothing, kBadHandshake, kUnknownToken, kKinds };

    Refusals(const PairState& pair, const LanLimits& limits) : m_pair(pair), m_limits(limits) {}

    // Logs the line of one refusal, or counts it for its window's end.
    void note(Kind kind, const std::string& peer, const std::string& address) {
        Window& w = state_of(address).windows[kind];
        const std::uint32_t budget = kind == kUnknownToken ? 1 : m_limits.quiet_lines;
        if (!w.open) {
            w = Window{true, LanClock::now(), 0, 0, false};
        }
        // After a window that had to be summarised, the next one opens with summary_only set and
        // writes no full lines, so an address that keeps on costs one line per window.
        if (!w.summary_only && w.full < budget) {
            ++w.full;
            log_sync(m_pair, kTag, full_line(kind, peer));
            return;
        }
        ++w.counted;
    }

    // How long the answer to this wrong token waits; negative: no answer
    // at all, the connection is just closed.
    std::chrono::milliseconds wrong_token_wait(const std::string& address) {
        const LanClock::time_point now = LanClock::now();
        Address& a = state_of(address);
        if (now - a.last_wrong > m_limits.log_window) {
            a.streak = 0;
            a.next_answer = now;
        }
        a.last_wrong = now;
        if (++a.streak <= m_limits.free_refusals) {
            return std::chrono::milliseconds(0);
        }
        // The cap at 16 keeps the shift in range however long the streak grows; refusal_delay_max
        // has normally taken over well before that.
        const std::uint32_t doublings =
            std::min<std::uint32_t>(a.streak - m_limits.free_refusals - 1, 16);
        const auto delay = std::min<std::chrono::milliseconds>(
            m_limits.refusal_delay * (1LL << doublings), m_limits.refusal_delay_max);
        // Answers queue behind the last one promised, so parallel connections gain nothing. If all
        // arrive at one moment, the 4th is answered at 250 ms, the 5th at 750 ms, the 6th at 1750
        // ms and the 11th at 31750 ms; the 12th would come at 39750 ms, past the bound of 32 s,
        // and gets -1.
        const LanClock::time_point answer_at = std::max(now, a.next_answer) + delay;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(answer_at - now);
        // Guesses in parallel would queue for ever: past a few of the
        // longest delays they get no answer.
        if (wait > 4 * m_limits.refusal_delay_max) {
            return std::chrono::milliseconds(-1);
        }
        // Moved only for an answer that will be given, so a dropped connection does not push the
        // queue further out. It has still lengthened the streak.
        a.next_answer = answer_at;
        return wait;
    }

    // Writes the counts of the windows that have ended.
    void tick() {
        const LanClock::time_point now = LanClock::now();
        for (auto it = m_addresses.begin(); it != m_addresses.end();) {
            bool open = false;
            for (int kind = 0; kind < kKinds; ++kind) {
                Window& w = it->second.windows[kind];
                if (w.open && now - w.start >= m_limits.log_window) {
                    if (w.counted > 0) {
                        log_sync(m_pair, kTag,
                                 summary_line(static_cast<Kind>(kind), it->first, w.counted));
                        // One line per window while the refusals go on.
                        w = Window{true, now, 0, 0, true};
                    } else {
                        // A window with nothing left to count closes, and the next refusal of this
                        // kind is written in full again.
                        w = Window{};
                    }
                }
                open = open || w.open;
            }
            // An entry goes only when it has no open window and its last wrong token is older than
            // log_window. Erasing it sooner would forget the streak and hand the address its free
            // refusals again.
            if (!open && now - it->second.last_wrong > m_limits.log_window) {
                it = m_addresses.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    // One kind of refusal from one address: `full` counts the lines written since `start`,
    // `counted` those held back for the summary.
    struct Window {
        bool open = false;
        LanClock::time_point start;
        std::uint32_t full = 0;
        std::uint32_t counted = 0;
        bool summary_only = false;
    };
    // The log windows are kept per kind, but the back-off is one for the address and moves only on
    // wrong tokens.
    struct Address {
        std::array<Window, kKinds> windows;
        std::uint32_t streak = 0;
        LanClock::time_point last_wrong;
        LanClock::time_point next_answer;
    };
    // Past this many addresses at once the others share one entry, so a
    // flood from many addresses costs bounded memory.
    static constexpr std::size_t kMaxAddresses = 1024;

    // An address already known keeps its own entry when the map is full. New ones then share one
    // entry, and with it one streak and one queue of answers, so they delay each other. The map
    // therefore holds at most 1025 entries.
    Address& state_of(const std::string& address) {
        if (const auto it = m_addresses.find(address); it != m_addresses.end()) {
            return it->second;
        }
        if (m_addresses.size() >= kMaxAddresses) {
            return m_addresses[kOtherAddresses];
        }
        return m_addresses[address.empty() ? std::string("?") : address];
    }

    static std::string full_line(Kind kind, const std::string& peer) {
        switch (kind) {
            case kSentNothing:
                return sent_nothing_line(peer);
            case kBadHandshake:
                return "phone " + peer + " sent a bad handshake" + std::string(kDash) + "rejected";
            default:
                return "phone " + peer + " rejected" + std::string(kDash) +
                       std::string(kUnknownTokenText);
        }
    }
    static std::string summary_line(Kind kind, const std::string& address, std::uint32_t n) {
        std::string line = "phone ";
        line += address;
        line += kind == kSentNothing    ? " connected but sent nothing "
                : kind == kBadHandshake ? " sent a bad handshake "
                                        : " rejected ";
        line += std::to_string(n);
        line += " more times this minute";
        line += kDash;
        line += kind == kSentNothing    ? std::string_view("ignored")
                : kind == kBadHandshake ? std::string_view("rejected")
                                        : kUnknownTokenText;
        return line;
    }

    static constexpr const char* kOtherAddresses = "other addresses";
    // Both refer to members of the LanServer::Shared that holds this object, so they live as long
    // as it does.
    const PairState& m_pair;
    const LanLimits& m_limits;
    std::map<std::string, Address> m_addresses;
};

}  // namespace lan_refusals

using lan_refusals::Refusals;

bool PushMemory::take(std::uint64_t bytes, LanDeadline deadline) {
    // A push larger than the limit counts as the whole limit. Unclamped it could never fit;
    // clamped it waits until nothing else is held.
    bytes = std::min(bytes, m_limit);
    std::unique_lock lock(m_mutex);
    ++m_use.waiting;
    // wait_until tests the condition once more at the deadline, so bytes freed at the last moment
    // are still granted. There is no queue: whichever waiter wakes and fits goes first, and a
    // small push may pass a large one.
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
        // The same clamp as in take(): with a limit of 256 MiB, a push of 300 MiB took 256 and
        // gives back 256. The bound by m_use.held keeps the unsigned count from wrapping below
        // zero.
        m_use.held -= std::min({bytes, m_limit, m_use.held});
    }
    // Waiters need different amounts, so all are woken: a single one might not fit while another
    // would.
    m_freed.notify_all();
}

PushMemory::Use PushMemory::use() const {
    const std::lock_guard lock(m_mutex);
    return m_use;
}

void serve_lan_connection(LanConnection& connection, const PairState& pair, const AppHandle& app,
                          const LanLimits& limits, PushMemory* memory) {
    std::array<std::uint8_t, kHelloSize> hello{};
    // A hello that arrives only in part ends here too, with the same line as none at all.
    if (connection.read_exact(hello, LanClock::now() + limits.hello) != LanIo::Ok) {
        log_sync(pair, kTag, sent_nothing_line(connection.peer()));
        return;
    }
    serve_lan_hello(connection, hello, pair, app, limits, memory);
    crypto::secure_wipe(hello);
}

// Built in place and never moved, because `refusals` keeps references to `pair` and `limits`.
// These two must stay declared before it, as members are constructed in the order of their
// declaration.
struct LanServer::Shared {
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
platform::Verdict judge_hello(LanServer::Shared& shared, const platform::Arrival& arrival) {
    platform::Verdict verdict;
    // Rejection is the default, so each early return below refuses unless the token has been found
    // paired.
    verdict.reply = std::string(1, static_cast<char>(kSyncReplyReject));
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(arrival.bytes.data()),
                                 arrival.bytes.size());
    if (bytes.size() != kHelloSize) {
        return verdict;
    }
    auto token = parse_hello(bytes.first<kHelloSize>());
    if (!token) {
        shared.refusals.note(Refusals::kBadHandshake, arrival.peer, arrival.address);
        return verdict;
    }
    // Only a yes or no is needed here. What the token leads to, the vault or a wipe, is settled by
    // the lookup on the worker, so the event loop neither reads the vault nor waits on the phone.
    const bool paired = is_paired_token(shared.pair, *token);
    crypto::secure_wipe(*token);
    if (paired) {
        verdict.proven = true;
        return verdict;
    }
    shared.refusals.note(Refusals::kUnknownToken, arrival.peer, arrival.address);
    // Asked once per wrong token, since each call lengthens the streak. The wait goes into `hold`
    // for the gate to keep; sleeping here would stop the hellos of all other phones.
    const auto wait = shared.refusals.wrong_token_wait(arrival.address);
    if (wait.count() < 0) {
        verdict.reply.clear();
    } else {
        verdict.hold = wait;
    }
    return verdict;
}

}  // namespace

LanServer::LanServer(std::shared_ptr<Shared> shared, std::unique_ptr<platform::ConnectionGate> gate)
    : m_shared(std::move(shared)), m_gate(std::move(gate)) {}

// Defined here, where Shared and ConnectionGate are complete types, as the deleter of the
// unique_ptr requires.
LanServer::~LanServer() = default;

std::unique_ptr<LanServer> LanServer::bind(std::uint16_t port, AppHandle app, PairState pair,
                                           LanLimits limits) {
    auto shared = std::make_shared<Shared>(std::move(app), std::move(pair), limits);
    platform::GateLimits gate_limits;
    gate_limits.max_unproven = limits.max_unproven;
    gate_limits.prove_time = limits.hello;
    // At least one worker, or with max_connections at 0 no proven phone would ever be served.
    gate_limits.max_workers = std::max<std::size_t>(limits.max_connections, 1);
    gate_limits.accept_pause = limits.accept_pause;
    // A quarter of the window, but at most a second: the default of 60 s gives 1 s, a window of
    // 200 ms gives 50 ms. Short windows thus still end close to their time.
    gate_limits.tick = std::min(std::chrono::milliseconds(1000), limits.log_window / 4);
    // The handlers for the gate's thread use this plain pointer, while the serve handler owns a
    // share, so Shared outlives an exchange running on a worker.
    Shared* const raw = shared.get();
    platform::GateHandlers handlers;
    handlers.judge = [raw](const platform::Arrival& arrival) { return judge_hello(*raw, arrival); };
    handlers.serve = [shared](platform::ProvenConnection& proven) {
        std::array<std::uint8_t, kHelloSize> hello{};
        // The gate has already read the hello from the socket, so it is copied from the proven
        // connection and not read again. judge_hello let through exactly kHelloSize bytes.
        std::copy_n(proven.first().begin(), kHelloSize, hello.begin());
        // take_fd() hands the descriptor over; from here the LanConnection closes it when the
        // handler returns.
        LanConnection connection(proven.take_fd(), proven.peer());
        serve_lan_hello(connection, hello, shared->pair, shared->app, shared->limits,
                        &shared->memory);
        crypto::secure_wipe(hello);
    };
    // The UnprovenEnd value is ignored: however the wait for a hello ended, it is noted as a phone
    // that sent nothing.
    handlers.unproven_end = [raw](const std::string& peer, const std::string& address,
                                  platform::UnprovenEnd) {
        raw->refusals.note(Refusals::kSentNothing, peer, address);
    };
    handlers.on_tick = [raw] { raw->refusals.tick(); };

    auto gate = platform::ConnectionGate::bind(
        "0.0.0.0", port, platform::FirstMessage{platform::FirstMessage::Form::Exact, kHelloSize},
        gate_limits, std::move(handlers));
    if (!gate) {
        // A code of 0 means the failure did not come from the system, and then the gate's own text
        // is the one to log.
        const std::string text =
            gate.error().code != 0 ? platform::os_error_text(gate.error().code) : gate.error().text;
        log_sync(shared->pair, kTag,
                 "could not bind port " + std::to_string(port) + " (" + text + ")" +
                     std::string(kDash) + "LAN pairing unavailable this run");
        return nullptr;
    }
    log_sync(shared->pair, kTag, "pairing server listening on 0.0.0.0:" + std::to_string(port));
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
    // Held by shared_ptr so that the thread's lambda can own the server after this function
    // returns.
    std::shared_ptr<LanServer> server = LanServer::bind(app.lan_port, app, pair);
    if (!server) {
        return;
    }
    // std::thread throws system_error when no thread can be had. The lambda's share is gone by
    // then and `server` is the last one, so the server is destroyed on return and the caller
    // carries on without it.
    try {
        std::thread([server] { server->run(); }).detach();
    } catch (const std::system_error&) {
    }
}

}  // namespace qv::sync_host
