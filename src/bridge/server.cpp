#include "bridge/server.hpp"

#include "bridge/integration.hpp"
#include "bridge/requests.hpp"
#include "platform/deadline_io.hpp"
#include "platform/files.hpp"
#include "records/wipe.hpp"
#include "vault/core/storage.hpp"
#include "vault/core/unicode.hpp"

#include <quorvane/crypto/secret.hpp>

#include <openssl/crypto.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace qv::bridge {

namespace {

using nlohmann::json;
using platform::deadline_in;
using platform::IoError;
using platform::TcpStream;

// JSON nested deeper than this is refused before it is parsed.
constexpr int kMaxDepth = 127;
// After the reply, what the client may still send is read and dropped, up
// to this much, so the close is clean rather than a reset that could
// destroy the reply before the client has read it.
constexpr std::uint64_t kDrainBytes = 64 * 1024;
constexpr std::chrono::milliseconds kDrainTime{1000};
constexpr std::chrono::milliseconds kAcceptErrorPause{100};

bool depth_within_limit(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) {
                return false;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

bool token_matches(std::string_view line, std::string_view token) {
    if (!vault::is_valid_utf8(line)) {
        return false;
    }
    const std::string_view presented = vault::trim_unicode_space(line);
    return presented.size() == token.size() &&
           CRYPTO_memcmp(presented.data(), token.data(), token.size()) == 0;
}

}  // namespace

std::optional<json> parse_request_line(std::string_view line) {
    const std::string_view text = vault::trim_unicode_space(line);
    // The JSON reader would skip a byte-order mark, which is no JSON.
    if (text.starts_with("\xEF\xBB\xBF") || !depth_within_limit(text)) {
        return std::nullopt;
    }
    json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

struct BridgeServer::Shared {
    Shared(BridgeServices s, BridgeLimits l, std::string t, platform::TcpListener listening)
        : services(std::move(s)), limits(l), token(std::move(t)), listener(std::move(listening)) {}

    BridgeServices services;
    BridgeLimits limits;
    std::string token;
    platform::TcpListener listener;

    std::mutex mutex;
    std::condition_variable changed;
    int active = 0;
    bool stopping = false;

    bool take_slot() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stopping || active < limits.max_connections; });
        if (stopping) {
            return false;
        }
        ++active;
        return true;
    }
    void release_slot() {
        {
            const std::lock_guard lock(mutex);
            --active;
        }
        changed.notify_all();
    }
    bool is_stopping() {
        const std::lock_guard lock(mutex);
        return stopping;
    }
};

namespace {

void serve_bridge_connection(BridgeServer::Shared& shared, TcpStream& stream) {
    const BridgeLimits& limits = shared.limits;
    const platform::Deadline read_deadline = deadline_in(limits.read_time);
    const auto close_cleanly = [&] { stream.finish(kDrainBytes, deadline_in(kDrainTime)); };

    // Both lines are read before the token is judged. The first is capped
    // (a longer one is no token); after a wrong token the second is read and
    // dropped, never kept, so the client sees a plain close.
    auto token_line = stream.read_line(limits.token_line_max, read_deadline);
    bool authorised = false;
    bool more = true;
    if (token_line) {
        authorised = token_matches(token_line->text, shared.token);
        more = token_line->ended_by_lf;
    } else if (token_line.error().kind != IoError::Kind::TooLong ||
               !stream.discard_line(limits.request_line_max, read_deadline)) {
        return;
    }
    if (!authorised) {
        if (more && !stream.discard_line(limits.request_line_max, read_deadline)) {
            return;
        }
        close_cleanly();
        return;
    }

    json reply;
    auto request_line = stream.read_line(limits.request_line_max, read_deadline);
    if (!request_line) {
        if (request_line.error().kind != IoError::Kind::TooLong ||
            !stream.discard_line(std::numeric_limits<std::uint64_t>::max(), read_deadline)) {
            return;
        }
        reply = {{"error", "Bad request."}};
    } else {
        std::string& line = request_line->text;
        if (!vault::is_valid_utf8(line)) {
            crypto::secure_wipe(line);
            close_cleanly();
            return;
        }
        auto request = parse_request_line(line);
        crypto::secure_wipe(line);
        if (request) {
            reply = handle_bridge_request(shared.services, *request);
            // Requests carry passwords and card numbers, replies to "get" too.
            records::wipe_texts(*request);
        } else {
            reply = {{"error", "Bad request."}};
        }
    }
    std::string text = reply.dump(-1, ' ', false, json::error_handler_t::replace);
    records::wipe_texts(reply);
    text += '\n';
    const bool written = stream.write(text, deadline_in(limits.write_time)).ok();
    crypto::secure_wipe(text);
    if (written) {
        close_cleanly();
    }
}

void bridge_accept_loop(const std::shared_ptr<BridgeServer::Shared>& shared) {
    for (;;) {
        // At most max_connections threads at once; further clients wait in
        // the listen queue.
        if (!shared->take_slot()) {
            return;
        }
        std::optional<Result<TcpStream, IoError>> accepted;
        try {
            accepted.emplace(shared->listener.accept());
        } catch (const std::bad_alloc&) {
            // Treated like any other failure to accept.
        }
        if (!accepted || !*accepted) {
            shared->release_slot();
            if (shared->is_stopping()) {
                return;
            }
            // EMFILE and the like: pausing keeps the loop from spinning.
            std::this_thread::sleep_for(kAcceptErrorPause);
            continue;
        }
        try {
            std::thread([shared, stream = std::move(*accepted).value()]() mutable {
                // Nothing a client sends may end the program: a failure
                // inside (out of memory, say) closes this connection only.
                try {
                    serve_bridge_connection(*shared, stream);
                } catch (...) {
                }
                { TcpStream closed = std::move(stream); }
                shared->release_slot();
            }).detach();
        } catch (const std::system_error&) {
            // No thread for it: the client is closed on and the loop goes on.
            shared->release_slot();
            std::this_thread::sleep_for(kAcceptErrorPause);
        }
    }
}

}  // namespace

BridgeServer::BridgeServer(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

std::unique_ptr<BridgeServer> BridgeServer::start(BridgeServices services, BridgeLimits limits) {
    auto listener = platform::TcpListener::bind("127.0.0.1", 0);
    if (!listener) {
        return nullptr;
    }
    const std::uint16_t port = listener->port();
    auto uuid = vault::random_uuid();
    if (port == 0 || !uuid) {
        return nullptr;
    }
    std::string token = std::move(*uuid);
    std::erase(token, '-');

    std::string text = std::to_string(port) + "\n" + token + "\n";
    // Written before the first connection can be served. The token is the
    // only credential of the bridge: the file is private to the user and
    // replaced whole, so the host never reads half of it.
    if (const auto path = app_data_path(services.env, kDiscoveryFileName)) {
        (void)platform::write_file_atomic(*path, text, platform::kPrivateFileMode);
    }
    crypto::secure_wipe(text);

    auto shared = std::make_shared<Shared>(std::move(services), limits, std::move(token),
                                           std::move(listener).value());
    std::unique_ptr<BridgeServer> server(new BridgeServer(shared));
    try {
        server->m_accept = std::thread(bridge_accept_loop, shared);
    } catch (const std::system_error&) {
        // Without an accept thread the listener closes with `shared`, so
        // clients are refused rather than queued for ever.
        return nullptr;
    }
    return server;
}

BridgeServer::~BridgeServer() {
    if (!m_accept.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
    }
    m_shared->changed.notify_all();
    m_shared->listener.stop();
    m_accept.join();
    std::unique_lock lock(m_shared->mutex);
    m_shared->changed.wait(lock, [&] { return m_shared->active == 0; });
}

std::uint16_t BridgeServer::port() const {
    return m_shared->listener.port();
}

void BridgeServer::detach() {
    m_accept.detach();
}

void start_bridge_server(BridgeServices services) {
    if (auto server = BridgeServer::start(std::move(services))) {
        server->detach();
    }
}

}  // namespace qv::bridge
