#include "bridge/server.hpp"

#include "bridge/integration.hpp"
#include "bridge/requests.hpp"
#include "net/connection_gate.hpp"
#include "net/deadline_io.hpp"
#include "platform/files.hpp"
#include "records/wipe.hpp"
#include "vault/base/unicode.hpp"

#include <quorvane/crypto/random.hpp>
#include <quorvane/crypto/secret.hpp>

#include <openssl/crypto.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace qv::bridge {

namespace {

using net::deadline_in;
using net::IoError;
using net::TcpStream;
using nlohmann::json;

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
    Shared(BridgeServices s, BridgeLimits l, std::string t)
        : services(std::move(s)), limits(l), token(std::move(t)) {}
    ~Shared() { crypto::secure_wipe(token); }

    BridgeServices services;
    BridgeLimits limits;
    std::string token;
};

namespace {

// A client whose token line was right: its request line, the reply, the
// close. Both lines share one deadline from the moment it was accepted.
void serve_bridge_connection(BridgeServer::Shared& shared, net::ProvenConnection& proven) {
    const BridgeLimits& limits = shared.limits;
    const net::Deadline read_deadline = proven.accepted() + limits.read_time;
    TcpStream stream = proven.take_stream();
    const auto close_cleanly = [&] { stream.finish(kDrainBytes, deadline_in(kDrainTime)); };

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

// The token line, judged on the gate's thread. A wrong one gets no reply,
// but the request line after it is still read and dropped (never kept), so
// the client sees a plain close rather than a reset.
net::Verdict judge_token_line(const BridgeServer::Shared& shared, const net::Arrival& arrival) {
    net::Verdict verdict;
    if (!arrival.too_long && token_matches(arrival.bytes, shared.token)) {
        verdict.proven = true;
        return verdict;
    }
    verdict.drop_line = arrival.ended_by_lf || arrival.too_long;
    verdict.drop_max = 2 * static_cast<std::uint64_t>(shared.limits.request_line_max);
    return verdict;
}

}  // namespace

BridgeServer::BridgeServer(std::shared_ptr<Shared> shared,
                           std::shared_ptr<net::ConnectionGate> gate)
    : m_shared(std::move(shared)), m_gate(std::move(gate)) {}

std::unique_ptr<BridgeServer> BridgeServer::start(BridgeServices services, BridgeLimits limits) {
    auto token = crypto::random_token();
    if (!token) {
        return nullptr;
    }
    const auto shared =
        std::make_shared<Shared>(std::move(services), limits, std::move(token).value());

    net::GateLimits gate_limits;
    gate_limits.max_unproven = limits.max_unproven;
    gate_limits.prove_time = std::min(limits.prove_time, limits.read_time);
    gate_limits.max_workers = static_cast<std::size_t>(std::max(limits.max_connections, 1));
    gate_limits.accept_pause = kAcceptErrorPause;
    net::GateHandlers handlers;
    Shared* const raw = shared.get();
    handlers.judge = [raw](const net::Arrival& arrival) { return judge_token_line(*raw, arrival); };
    handlers.serve = [shared](net::ProvenConnection& proven) {
        serve_bridge_connection(*shared, proven);
    };
    auto gate = net::ConnectionGate::bind(
        "127.0.0.1", 0, net::FirstMessage{net::FirstMessage::Form::Line, limits.token_line_max},
        gate_limits, std::move(handlers));
    if (!gate) {
        return nullptr;
    }
    const std::uint16_t port = (*gate)->port();
    if (port == 0) {
        return nullptr;
    }

    std::string text = std::to_string(port) + "\n" + shared->token + "\n";
    // Written before the first connection can be served. The token is the
    // only credential of the bridge: the file is private to the user and
    // replaced whole, so the host never reads half of it.
    if (const auto path = app_data_path(shared->services.env, kDiscoveryFileName)) {
        (void)platform::write_file_atomic(*path, text, platform::kPrivateFileMode);
    }
    crypto::secure_wipe(text);

    std::shared_ptr<net::ConnectionGate> running = std::move(gate).value();
    std::unique_ptr<BridgeServer> server(new BridgeServer(shared, running));
    try {
        server->m_accept = std::thread([running] { running->run(); });
    } catch (const std::system_error&) {
        // Without its thread the listener closes with the gate, so clients
        // are refused rather than queued for ever.
        return nullptr;
    }
    return server;
}

BridgeServer::~BridgeServer() {
    if (!m_accept.joinable()) {
        return;
    }
    m_gate->stop();
    m_accept.join();
}

std::uint16_t BridgeServer::port() const {
    return m_gate->port();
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
