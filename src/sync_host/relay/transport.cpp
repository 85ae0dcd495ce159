#include "sync_host/relay/transport.hpp"

#include <boost/asio/ssl.hpp>
#include <boost/beast/core/basic_stream.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <limits>
#include <optional>

namespace qv::sync_host::relay_connection {

namespace {

// Presence threads are never joined, so one may still be inside the TLS
// library when the process exits; the library must not free its state at
// exit under it (the system reclaims it anyway). This has to come before
// the library's first use, hence at start-up.
[[maybe_unused]] const bool kNoCleanupAtExit =
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

}  // namespace

// One context for every TLS client connection of the process, made at the
// first one and never destroyed: presence threads are never joined, and the
// socket library's TLS set-up is torn down at exit under any context made
// after that. Each connection sets its own host name check.
ssl::context& shared_tls_context() {
    static ssl::context* const context = [] {
        auto* made = new ssl::context(ssl::context::tls_client);
        // The system's trusted roots (SSL_CERT_FILE and SSL_CERT_DIR
        // override them, as for every program using the library).
        error_code ignored;
        made->set_default_verify_paths(ignored);
        SSL_CTX_set_min_proto_version(made->native_handle(), TLS1_2_VERSION);
        return made;
    }();
    return *context;
}

struct Transport::Impl {
    // Sets no rate at all; it only notes when bytes last moved, which the
    // watchdog of a connection reads.
    class ActivityPolicy final {
    public:
        Clock::time_point last_activity = Clock::now();

    private:
        friend class beast::rate_policy_access;
        std::size_t available_read_bytes() const noexcept {
            return std::numeric_limits<std::size_t>::max();
        }
        std::size_t available_write_bytes() const noexcept {
            return std::numeric_limits<std::size_t>::max();
        }
        void transfer_read_bytes(std::size_t n) noexcept {
            if (n > 0) {
                last_activity = Clock::now();
            }
        }
        void transfer_write_bytes(std::size_t n) noexcept {
            if (n > 0) {
                last_activity = Clock::now();
            }
        }
        void on_timer() noexcept {}
    };

    using Tcp = beast::basic_stream<tcp, asio::any_io_executor, ActivityPolicy>;

    // Exactly one of the two is set, for the life of the transport.
    std::optional<Tcp> plain;
    std::optional<beast::ssl_stream<Tcp>> tls;

    Tcp& lowest() { return tls ? tls->next_layer() : *plain; }
    const Tcp& lowest() const { return tls ? tls->next_layer() : *plain; }

    // Runs `operation` on the outermost stream, whichever of the two it is.
    template <class Operation>
    void on_stream(Operation&& operation) {
        if (tls) {
            operation(*tls);
        } else {
            operation(*plain);
        }
    }
};

Transport::Transport(asio::io_context& ioc, ssl::context* tls) : m_impl(std::make_unique<Impl>()) {
    if (tls) {
        m_impl->tls.emplace(ioc, *tls);
    } else {
        m_impl->plain.emplace(ioc);
    }
}

Transport::Transport(tcp::socket&& accepted, ssl::context* tls) : m_impl(std::make_unique<Impl>()) {
    if (tls) {
        m_impl->tls.emplace(std::move(accepted), *tls);
    } else {
        m_impl->plain.emplace(std::move(accepted));
    }
}

Transport::~Transport() = default;

Transport::executor_type Transport::get_executor() noexcept {
    return m_impl->lowest().get_executor();
}

bool Transport::tls() const noexcept {
    return m_impl->tls.has_value();
}

void Transport::async_connect(const std::vector<tcp::endpoint>& endpoints, Done done) {
    m_impl->lowest().async_connect(
        endpoints,
        [done = std::move(done)](const error_code& ec, const tcp::endpoint&) { done(ec); });
}

bool Transport::expect_peer(const std::string& host, bool is_ip_literal) {
    auto& tls = *m_impl->tls;
    if (!is_ip_literal && SSL_set_tlsext_host_name(tls.native_handle(), host.c_str()) != 1) {
        return false;
    }
    tls.set_verify_mode(ssl::verify_peer);
    // Checks a DNS name against the certificate's names, an IP literal
    // against its IP addresses.
    tls.set_verify_callback(ssl::host_name_verification(host));
    return true;
}

void Transport::async_handshake(ssl::stream_base::handshake_type role, Done done) {
    m_impl->tls->async_handshake(role, std::move(done));
}

void Transport::close() noexcept {
    m_impl->lowest().close();
}

Clock::time_point Transport::last_activity() const noexcept {
    return m_impl->lowest().rate_policy().last_activity;
}

void Transport::restart_idle() noexcept {
    m_impl->lowest().rate_policy().last_activity = Clock::now();
}

void Transport::read_some(std::vector<asio::mutable_buffer> buffers, Moved done) {
    m_impl->on_stream([&](auto& stream) { stream.async_read_some(buffers, std::move(done)); });
}

void Transport::write_some(std::vector<asio::const_buffer> buffers, Moved done) {
    m_impl->on_stream([&](auto& stream) { stream.async_write_some(buffers, std::move(done)); });
}

void Transport::teardown(beast::role_type role, Done done) {
    m_impl->on_stream([&](auto& stream) {
        using beast::websocket::async_teardown;
        async_teardown(role, stream, std::move(done));
    });
}

}  // namespace qv::sync_host::relay_connection
