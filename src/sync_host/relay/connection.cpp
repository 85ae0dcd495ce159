/*
 * Runs a WebSocket client link on the calling thread, with one class for plain and TLS streams
 * alike. open_at builds the connection, whose open resolves, connects, does the TLS handshake
 * where needed and then the WebSocket one; the result is a link, a redirect or an error text. Each
 * network step goes through run, which drives the connection's own io_context until that operation
 * and its watchdog timer have both ended. Calls on one link share that context and timer, so they
 * must not overlap.
 */
#include "sync_host/relay/open.hpp"
#include "sync_host/relay/transport.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace qv::sync_host {

namespace relay_connection {

namespace {

namespace websocket = beast::websocket;

bool is_ip_literal(const std::string& host) {
    error_code ec;
    (void)asio::ip::make_address(host, ec);
    return !ec;
}

bool is_redirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

class Connection final : public RelayLink {
public:
    Connection(const RelayLimits& limits, bool tls)
        : m_limits(limits), m_ws(m_ioc, tls ? &shared_tls_context() : nullptr) {}

    // Connects and runs both handshakes before the deadline.
    std::variant<std::monostate, RelayRedirect, std::string> open(const RelayAddress& address) {
        // One absolute time for all steps: with 30 s, a lookup that takes 10 s leaves 20 s for
        // connecting and both handshakes.
        const Clock::time_point deadline = Clock::now() + m_limits.connect;
        error_code ec;

        const bool ip_literal = is_ip_literal(address.host);
        std::vector<tcp::endpoint> endpoints;
        if (ip_literal) {
            // No loopback test on this path: connect_relay has already refused a plain address
            // whose literal is not loopback.
            endpoints.emplace_back(asio::ip::make_address(address.host), address.port);
        } else {
            tcp::resolver resolver(m_ioc);
            tcp::resolver::results_type found;
            // Closing the socket would not end a lookup, so this step brings its own way to
            // cancel.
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
                if (transport().tls() || entry.endpoint().address().is_loopback()) {
                    endpoints.push_back(entry.endpoint());
                }
            }
            if (endpoints.empty()) {
                return std::string("the relay's name gives no address allowed here");
            }
        }

        ec = run(deadline, {}, [&](auto done) {
            transport().async_connect(endpoints, [done](const error_code& e) { done(e, 0); });
        });
        if (ec) {
            return ec.message();
        }

        if (transport().tls()) {
            if (!transport().expect_peer(address.host, ip_literal)) {
                return std::string("could not set the relay's name for TLS");
            }
            ec = run(deadline, {}, [&](auto done) {
                transport().async_handshake(ssl::stream_base::client,
                                            [done](const error_code& e) { done(e, 0); });
            });
            if (ec) {
                return ec.message();
            }
        }

        // Each message goes out as one binary frame, and the read limit set here holds until
        // set_message_limit replaces it.
        m_ws.binary(true);
        m_ws.auto_fragment(false);
        m_ws.read_message_max(kRelayMessageMaxBeforeVault);
        websocket::response_type response;
        ec = run(deadline, {}, [&](auto done) {
            m_ws.async_handshake(response, address.host_header(), address.target,
                                 [done](const error_code& e) { done(e, 0); });
        });
        // A declined upgrade still fills the response, so its status and Location can be read. A
        // redirect without a Location falls through and is reported as the handshake's error.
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
        const std::array<asio::const_buffer, 2> buffers = {asio::buffer(head.data(), head.size()),
                                                           asio::buffer(body.data(), body.size())};
        // Both buffers form one message. Only the idle limit applies, so a long write may go on
        // for as long as bytes keep moving.
        const error_code ec = run(Clock::time_point::max(), m_limits.idle,
                                  [&](auto done) { m_ws.async_write(buffers, done); });
        return !ec;
    }

    // Text messages are skipped, and the next read starts with a new buffer and a new idle time.
    // An empty result means the read failed, be it a close, a time-out or a message above the
    // limit.
    std::optional<std::vector<std::uint8_t>> receive_message() override {
        for (;;) {
            beast::flat_buffer buffer;
            const error_code ec = run(Clock::time_point::max(), m_limits.idle,
                                      [&](auto done) { m_ws.async_read(buffer, done); });
            if (ec) {
                return std::nullopt;
            }
            if (m_ws.got_text()) {
                continue;
            }
            const auto data = buffer.cdata();
            const auto* bytes = static_cast<const std::uint8_t*>(data.data());
            return std::vector<std::uint8_t>(bytes, bytes + data.size());
        }
    }

    void set_message_limit(std::size_t bytes) override { m_ws.read_message_max(bytes); }

private:
    Transport& transport() { return m_ws.next_layer(); }

    // Runs one operation on this thread until it completes. It is ended by
    // closing the socket when the deadline passes, or, with an idle limit,
    // when no byte has moved for that long; the result is then a time-out.
    template <class Start, class Cancel>
    error_code run(Clock::time_point deadline, std::chrono::milliseconds idle, Start&& start,
                   Cancel&& cancel) {
        bool done = false;
        bool expired = false;
        error_code result;
        // Quiet time between operations must not count against this one.
        transport().restart_idle();
        // Worked out again at each use, as the last activity moves: with 70 s idle and a byte at
        // 50 s, the timer fires at 70 s, finds 120 s due and waits again.
        const auto due = [&] {
            return idle.count() > 0 ? std::min(deadline, transport().last_activity() + idle)
                                    : deadline;
        };
        // A std::function, so that it can hand itself to the next wait. It and the handler below
        // refer to locals, which stay alive because m_ioc.run returns only after both have
        // finished.
        std::function<void(const error_code&)> watch = [&](const error_code& ec) {
            // An error means the wait was cancelled; done covers a wait that had already expired
            // when the operation completed.
            if (ec || done) {
                return;
            }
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
            m_timer.cancel();
        });
        // An io_context that ran out of work stays stopped, and without this the next run would
        // return at once.
        m_ioc.restart();
        m_ioc.run();
        // The cancelled operation reports an error of its own, so the flag decides and gives the
        // time-out instead.
        if (expired) {
            return beast::error::timeout;
        }
        return result;
    }

    // A time-out in this form closes the connection, so the link cannot be used again.
    template <class Start>
    error_code run(Clock::time_point deadline, std::chrono::milliseconds idle, Start&& start) {
        return run(deadline, idle, std::forward<Start>(start), [this] { transport().close(); });
    }

    RelayLimits m_limits;
    // Declared before the stream and the timer, which are built on it and must be destroyed before
    // it.
    asio::io_context m_ioc{1};
    // Without compression, which is neither offered nor accepted: the
    // messages are sealed, and sealed bytes do not compress.
    websocket::stream<Transport, false> m_ws;
    asio::steady_timer m_timer{m_ioc};
};

// After a redirect or an error the connection is destroyed on return; only an open one is handed
// to the caller.
RelayOpened open_at(const RelayAddress& address, const RelayLimits& limits, bool tls) {
    auto connection = std::make_unique<Connection>(limits, tls);
    auto opened = connection->open(address);
    if (auto* redirect = std::get_if<RelayRedirect>(&opened)) {
        return std::move(*redirect);
    }
    if (auto* error = std::get_if<std::string>(&opened)) {
        return std::move(*error);
    }
    return std::unique_ptr<RelayLink>(std::move(connection));
}

}  // namespace

}  // namespace relay_connection

RelayOpened open_plain_relay(const RelayAddress& address, const RelayLimits& limits) {
    return relay_connection::open_at(address, limits, false);
}

RelayOpened open_tls_relay(const RelayAddress& address, const RelayLimits& limits) {
    return relay_connection::open_at(address, limits, true);
}

void prepare_relay_client() {
    (void)relay_connection::shared_tls_context();
}

}  // namespace qv::sync_host
