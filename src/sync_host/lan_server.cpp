#include "sync_host/lan_server.hpp"

#include "platform/files.hpp"
#include "sync_host/handshake.hpp"
#include "sync_host/push.hpp"
#include "sync_host/sync_log.hpp"
#include "vault/core/storage.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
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

void send_status(LanConnection& connection, std::uint8_t status, const LanLimits& limits,
                 LanIo* result = nullptr) {
    const LanIo io = connection.write_all(std::span(&status, 1), limits.send_idle);
    if (result != nullptr) {
        *result = io;
    }
}

// After the vault went out: the phone's flag, length and body, every read
// bounded and the whole push too.
void receive_lan_push(LanConnection& connection, const TokenMatch& match, const AppHandle& app,
                      const LanLimits& limits) {
    const LanDeadline push_deadline = LanClock::now() + limits.push;
    PushReader reader;
    std::vector<std::uint8_t> piece(kPushPiece);
    while (!reader.finished()) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(reader.wanted(), piece.size()));
        const LanDeadline deadline = std::min(push_deadline, LanClock::now() + limits.read);
        std::size_t got = 0;
        if (connection.read_some(std::span(piece).first(want), deadline, got) != LanIo::Ok) {
            if (reader.state() == PushReader::State::Body) {
                append_sync_log(match.data_dir, kTag,
                                "phone began a push but the connection dropped");
            }
            return;
        }
        reader.feed(std::span(piece).first(got));
    }
    if (reader.state() != PushReader::State::Complete) {
        return;
    }
    append_sync_log(match.data_dir, kTag,
                    "received " + std::to_string(reader.length()) +
                        " bytes back from phone \xE2\x80\x94 merging");
    apply_phone_push(match.data_dir, app, reader.body());
}

}  // namespace

void serve_lan_connection(LanConnection& connection, const PairState& pair, const AppHandle& app,
                          const LanLimits& limits) {
    const std::string& peer = connection.peer();
    std::array<std::uint8_t, kHelloSize> hello{};
    if (connection.read_exact(hello, LanClock::now() + limits.hello) != LanIo::Ok) {
        log_sync(pair, kTag,
                 "phone " + peer + " connected but sent nothing" + std::string(kDash) + "ignored");
        return;
    }
    const auto token = parse_hello(hello);
    if (!token) {
        log_sync(pair, kTag,
                 "phone " + peer + " sent a bad handshake" + std::string(kDash) + "rejected");
        send_status(connection, kSyncReplyReject, limits);
        return;
    }

    TokenMatch match = lookup_pairing_token(pair, *token);
    switch (match.outcome) {
        case TokenOutcome::Unknown:
            log_sync(pair, kTag, "phone " + peer + " rejected" + std::string(kDash) + match.text);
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
    const auto header = vault_frame_header(file->size());
    if (connection.write_all(header, limits.send_idle) != LanIo::Ok ||
        connection.write_all(*file, limits.send_idle) != LanIo::Ok) {
        return;
    }
    log_sync(pair, kTag,
             "served vault to '" + match.text + "' (" + peer + ", " + std::to_string(file->size()) +
                 " bytes)");
    file.reset();
    receive_lan_push(connection, match, app, limits);
}

struct LanServer::Shared {
    Shared(AppHandle a, PairState p, LanLimits l)
        : app(std::move(a)), pair(std::move(p)), limits(l) {}

    AppHandle app;
    PairState pair;
    LanLimits limits;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t active = 0;
    bool stopped = false;
};

LanServer::LanServer(LanListener listener, AppHandle app, PairState pair, LanLimits limits)
    : m_listener(std::move(listener)),
      m_shared(std::make_shared<Shared>(std::move(app), std::move(pair), limits)) {}

LanServer::~LanServer() = default;

std::unique_ptr<LanServer> LanServer::bind(std::uint16_t port, AppHandle app, PairState pair,
                                           LanLimits limits) {
    auto listener = LanListener::bind(port);
    if (!listener) {
        log_sync(pair, kTag,
                 "could not bind port " + std::to_string(port) + " (" + listener.error() + ")" +
                     std::string(kDash) + "LAN pairing unavailable this run");
        return nullptr;
    }
    log_sync(pair, kTag, "pairing server listening on 0.0.0.0:" + std::to_string(port));
    return std::unique_ptr<LanServer>(
        new LanServer(std::move(listener).value(), std::move(app), std::move(pair), limits));
}

void LanServer::run() {
    const std::shared_ptr<Shared> shared = m_shared;
    for (;;) {
        {
            // At most max_connections threads: the next accept waits for one
            // of them to end, and the system queues the callers meanwhile.
            std::unique_lock lock(shared->mutex);
            shared->changed.wait(lock, [&] {
                return shared->stopped || shared->active < shared->limits.max_connections;
            });
            if (shared->stopped) {
                break;
            }
        }
        auto accepted = m_listener.accept();
        if (!accepted) {
            {
                const std::lock_guard lock(shared->mutex);
                if (shared->stopped) {
                    break;
                }
            }
            // EMFILE and its kind persist for a moment; without the pause the
            // loop would spin on them.
            std::this_thread::sleep_for(shared->limits.accept_pause);
            continue;
        }
        {
            const std::lock_guard lock(shared->mutex);
            ++shared->active;
        }
        try {
            std::thread([shared, connection = std::move(accepted).value()]() mutable {
                serve_lan_connection(connection, shared->pair, shared->app, shared->limits);
                {
                    const std::lock_guard lock(shared->mutex);
                    --shared->active;
                }
                shared->changed.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: this phone's connection is closed unanswered
            // and it tries again at its next sync.
            {
                const std::lock_guard lock(shared->mutex);
                --shared->active;
            }
            std::this_thread::sleep_for(shared->limits.accept_pause);
        }
    }
    std::unique_lock lock(shared->mutex);
    shared->changed.wait(lock, [&] { return shared->active == 0; });
}

void LanServer::stop() {
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->stopped = true;
    }
    m_shared->changed.notify_all();
    m_listener.shut();
}

void start_lan_pairing_server(const AppHandle& app, const PairState& pair) {
    std::shared_ptr<LanServer> server = LanServer::bind(app.lan_port, app, pair);
    if (!server) {
        return;
    }
    try {
        std::thread([server] { server->run(); }).detach();
    } catch (const std::system_error&) {
    }
}

}  // namespace qv::sync_host
