// The relay connection over either kind of stream, as a template that
// plain.cpp and tls.cpp each build for their own kind. Private to the sync
// host, and the only header of ours with the socket library's WebSocket and
// TLS in it.
#pragma once

#include "sync_host/relay/open.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>

#include <array>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

namespace qv::sync_host::relay_connection {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// Sets no rate at all; it only notes when bytes last moved, which the
// watchdog of a connection reads.
class ActivityPolicy final {
public:
    Clock::time_point last_activity = Clock::now();

private:
    // Beast reaches the private hooks below through this class, so it fixes their names and
    // signatures.
    friend class beast::rate_policy_access;
    // The largest value means no limit, so the policy never holds a read back.
    std::size_t available_read_bytes() const noexcept {
        return std::numeric_limits<std::size_t>::max();
    }
    std::size_t available_write_bytes() const noexcept {
        return std::numeric_limits<std::size_t>::max();
    }
    // A transfer of zero bytes, as after an error, is not activity and must not extend the idle
    // limit.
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
    // A policy with a rate would refill its allowance here; this one has none.
    void on_timer() noexcept {}
};

using Tcp = beast::basic_stream<tcp, asio::any_io_executor, ActivityPolicy>;

// The TLS context every connection of the process shares (tls.cpp).
ssl::context& shared_tls_context();

// Decides whether a lookup is needed and, for TLS, whether a server name is sent.
inline bool is_ip_literal(const std::string& host) {
    error_code ec;
    (void)asio::ip::make_address(host, ec);
    return !ec;
}

inline bool is_redirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Tls is fixed at compile time and picks the layers under the WebSocket stream; lowest reaches the
// socket, of the same type in both. open has to succeed before anything is sent or received, and
// one call must end before the next begins, since they share one timer and event loop.
template <bool Tls>
class Connection final : public RelayLink {
public:
    using Ws =
        std::conditional_t<Tls, websocket::stream<beast::ssl_stream<Tcp>>, websocket::stream<Tcp>>;

    explicit Connection(const RelayLimits& limits) : m_limits(limits) {}

    // Connects and runs both handshakes before the deadline.
    std::variant<std::monostate, RelayRedirect, std::string> open(const RelayAddress& address) {
        // The steps below share this end time and pass a zero idle limit, so a relay that keeps
        // sending bytes cannot stretch the opening.
        const Clock::time_point deadline = Clock::now() + m_limits.connect;
        error_code ec;

        std::vector<tcp::endpoint> endpoints;
        if (is_ip_literal(address.host)) {
            endpoints.emplace_back(asio::ip::make_address(address.host), address.port);
        } else {
            tcp::resolver resolver(m_ioc);
            tcp::resolver::results_type found;
            // The handler stores the endpoints before it calls done, and found outlives it because
            // run returns only when no handler is left.
            ec = run(
                deadline, {},
                [&](auto done) {
                    resolver.async_resolve(
                        address.host, std::to_string(address.port),
                        [&found, done](const error_code& e, tcp::resolver::results_type r) {
                            found = std::move(r);
                            done(e, 0);
                        });
                },
                [&] { resolver.cancel(); });
            if (ec) {
                return ec.message();
            }
            for (const auto& entry : found) {
                // A plain connection may only stay on this computer, whatever
                // the name resolves to.
                if (Tls || entry.endpoint().address().is_loopback()) {
                    endpoints.push_back(entry.endpoint());
                }
            }
            if (endpoints.empty()) {
                return std::string("the relay's name gives no address allowed here");
            }
        }

        // Beast tries the endpoints in turn until one accepts, all under the same deadline. Which
        // one it was is not needed, so the handler drops it.
        ec = run(deadline, {}, [&](auto done) {
            lowest().async_connect(
                endpoints, [done](const error_code& e, const tcp::endpoint&) { done(e, 0); });
        });
        if (ec) {
            return ec.message();
        }

        if constexpr (Tls) {
            auto& tls = m_ws.next_layer();
            // The server name extension carries host names only, so an IP literal is left out. It
            // has to be set before the handshake, as it travels in the client's first message.
            if (!is_ip_literal(address.host) &&
                SSL_set_tlsext_host_name(tls.native_handle(), address.host.c_str()) != 1) {
                return std::string("could not set the relay's name for TLS");
            }
            // With verify_peer, a certificate that fails the check ends the handshake; the mode
            // and the callback must both be set before it begins.
            tls.set_verify_mode(ssl::verify_peer);
            // Checks a DNS name against the certificate's names, an IP
            // literal against its IP addresses.
            tls.set_verify_callback(ssl::host_name_verification(address.host));
            ec = run(deadline, {}, [&](auto done) {
                tls.async_handshake(ssl::stream_base::client,
                                    [done](const error_code& e) { done(e, 0); });
            });
            if (ec) {
                return ec.message();
            }
        }

        m_ws.binary(true);
        m_ws.auto_fragment(false);
        m_ws.read_message_max(kRelayMessageMaxBeforeVault);
        websocket::response_type response;
        ec = run(deadline, {}, [&](auto done) {
            m_ws.async_handshake(response, address.host_header(), address.target,
                                 [done](const error_code& e) { done(e, 0); });
        });
        // Beast gives upgrade_declined for an answer other than 101, which has been parsed into
        // response by then. So a 302 with a Location becomes a RelayRedirect, while one without it
        // ends as an ordinary error.
        if (ec == websocket::error::upgrade_declined && is_redirect(response.result_int())) {
            const auto location = response.find(beast::http::field::location);
            if (location != response.end()) {
                return RelayRedirect{std::string(location->value())};
            }
        }
        if (ec) {
            return ec.message();
        }
        return std::monostate{};
    }

    bool send_binary(std::span<const std::uint8_t> head,
                     std::span<const std::uint8_t> body) override {
        // These buffers only point at the caller's bytes, which must stay valid until the write
        // ends; they do, as run blocks until then.
        const std::array<asio::const_buffer, 2> buffers = {asio::buffer(head.data(), head.size()),
                                                           asio::buffer(body.data(), body.size())};
        const error_code ec = run(Clock::time_point::max(), m_limits.idle,
                                  [&](auto done) { m_ws.async_write(buffers, done); });
        return !ec;
    }

    std::optional<std::vector<std::uint8_t>> receive_message() override {
        for (;;) {
            beast::flat_buffer buffer;
            // The far time point leaves the decision to the idle limit alone; an idle limit of
            // zero would wait without end.
            const error_code ec = run(Clock::time_point::max(), m_limits.idle,
                                      [&](auto done) { m_ws.async_read(buffer, done); });
            if (ec) {
                return std::nullopt;
            }
            if (m_ws.got_text()) {
                continue;
            }
            // A flat_buffer keeps its bytes in one piece, so one pointer and a length cover the
            // whole message.
            const auto data = buffer.cdata();
            const auto* bytes = static_cast<const std::uint8_t*>(data.data());
            return std::vector<std::uint8_t>(bytes, bytes + data.size());
        }
    }

    void set_message_limit(std::size_t bytes) override { m_ws.read_message_max(bytes); }

private:
    Tcp& lowest() { return beast::get_lowest_layer(m_ws); }

    // Static because it runs while m_ws is still being initialised. The two streams take different
    // constructor arguments, and if constexpr drops the call that does not fit.
    static Ws make_stream(asio::io_context& ioc) {
        if constexpr (Tls) {
            return Ws(ioc, shared_tls_context());
        } else {
            return Ws(ioc);
        }
    }

    // Runs one operation on this thread until it completes. It is ended by
    // closing the socket when the deadline passes, or, with an idle limit,
    // when no byte has moved for that long; the result is then a time-out.
    template <class Start, class Cancel>
    error_code run(Clock::time_point deadline, std::chrono::milliseconds idle, Start&& start,
                   Cancel&& cancel) {
        bool done = false;
        bool expired = false;
        error_code result;
        // The stamp may be left from an earlier operation; without this reset, a send after a
        // pause longer than the idle limit could time out at once.
        lowest().rate_policy().last_activity = Clock::now();
        const auto due = [&] {
            return idle.count() > 0
                       ? std::min(deadline, lowest().rate_policy().last_activity + idle)
                       : deadline;
        };
        std::function<void(const error_code&)> watch = [&](const error_code& ec) {
            if (ec || done) {
                return;
            }
            // The timer was set for an earlier due time. If bytes have moved since, due now lies
            // ahead and the wait is armed again instead of cancelling.
            if (Clock::now() >= due()) {
                expired = true;
                cancel();
                return;
            }
            m_timer.expires_at(due());
            m_timer.async_wait(watch);
        };
        m_timer.expires_at(due());
        m_timer.async_wait(watch);
        start([&](const error_code& ec, std::size_t) {
            done = true;
            result = ec;
            // Lets m_ioc.run return now rather than when the timer would have fired.
            m_timer.cancel();
        });
        m_ioc.restart();
        // Returns when neither the operation nor a wait is left. After a time-out that includes
        // the aborted operation's own handler, so nothing refers to these locals later.
        m_ioc.run();
        if (expired) {
            return beast::error::timeout;
        }
        return result;
    }

    // Closes the TCP socket directly, without a WebSocket or TLS closing exchange, which would
    // need the relay to answer.
    template <class Start>
    error_code run(Clock::time_point deadline, std::chrono::milliseconds idle, Start&& start) {
        return run(deadline, idle, std::forward<Start>(start), [this] { lowest().close(); });
    }

    RelayLimits m_limits;
    // The hint of 1 fits the single thread that runs it. m_ws and m_timer are built on this
    // context, so it must stay declared before them.
    asio::io_context m_ioc{1};
    Ws m_ws = make_stream(m_ioc);
    asio::steady_timer m_timer{m_ioc};
};

// The unique_ptr frees the connection, and with it the socket, when open gives a redirect or an
// error; after success ownership passes to the caller as a RelayLink.
template <bool Tls>
RelayOpened open_at(const RelayAddress& address, const RelayLimits& limits) {
    auto connection = std::make_unique<Connection<Tls>>(limits);
    auto opened = connection->open(address);
    if (auto* redirect = std::get_if<RelayRedirect>(&opened)) {
        return std::move(*redirect);
    }
    if (auto* error = std::get_if<std::string>(&opened)) {
        return std::move(*error);
    }
    return std::unique_ptr<RelayLink>(std::move(connection));
}

}  // namespace qv::sync_host::relay_connection
