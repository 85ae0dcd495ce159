/*
 * Plays the relay's side of a WebSocket connection for tests, over plain TCP or TLS on the
 * loopback address. FakeRelay accepts a connection, reads its opening HTTP request and either
 * upgrades it into a RelayPeer or answers with a redirect. Each operation starts one asynchronous
 * call and then drives the shared io_context on the calling thread until its handler has run or
 * the wait is over. Peers keep a reference to that io_context, so the FakeRelay must outlive them.
 */
#include "fake_relay.hpp"

#include "sync_host/relay/transport.hpp"

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <type_traits>

namespace qv::sync_host::testing {

namespace {

namespace relay_net {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using relay_connection::Transport;
// Without compression, as the program's side.
using Ws = websocket::stream<Transport, false>;
}  // namespace relay_net

// Runs the io_context until `done`, at most `wait`; then closes (or, for
// an acceptor, cancels) `io` so that what is pending ends, and runs that
// out. False when it waited.
template <class Io>
bool run_bounded(relay_net::asio::io_context& ioc, Io& io, const bool& done,
                 std::chrono::steady_clock::duration wait = kRelayWait) {
    // An io_context that ran out of work stays stopped, and would run no handler for this call
    // without a restart.
    ioc.restart();
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!done && std::chrono::steady_clock::now() < until) {
        // Zero means that the time is up or that no work is left; either way `done` can no longer
        // come true by waiting.
        if (ioc.run_one_until(until) == 0) {
            break;
        }
    }
    if (done) {
        return true;
    }
    // The handlers write to locals of the calling function by reference, so returning with one
    // still pending would let it write to a dead stack frame. Closing makes the operation complete
    // with an error, and the run below delivers it. The result stays false even if that sets
    // `done`.
    relay_net::error_code ignored;
    if constexpr (std::is_same_v<Io, relay_net::tcp::acceptor>) {
        io.cancel(ignored);
    } else {
        io.close();
    }
    ioc.restart();
    ioc.run();
    return false;
}

// One upgraded connection, owned by the test that got it from next(). Since a timeout in any
// operation closes the transport, a peer is of no further use after one.
class RelayPeerOn final : public RelayPeer {
public:
    RelayPeerOn(relay_net::asio::io_context& ioc, std::unique_ptr<relay_net::Ws> ws)
        : m_ioc(ioc), m_ws(std::move(ws)) {
        // Beast calls this only while a read is in progress, so a pong shows up in `pongs` during
        // a later read(), not when ping() returns. The callback holds `this`, so the object must
        // stay where it was built.
        m_ws->control_callback(
            [this](relay_net::websocket::frame_type kind, relay_net::beast::string_view payload) {
                if (kind == relay_net::websocket::frame_type::pong) {
                    pongs.emplace_back(payload);
                }
            });
    }
    ~RelayPeerOn() override { drop(); }

    bool send_binary(const std::vector<std::uint8_t>& bytes) override {
        // The message type is a setting of the stream that lasts across writes, so both senders
        // set it each time.
        m_ws->binary(true);
        return write(relay_net::asio::buffer(bytes));
    }
    bool send_text(const std::string& text) override {
        m_ws->text(true);
        return write(relay_net::asio::buffer(text));
    }
    // True means that the ping was written, not that it was answered. The payload ends at its
    // first zero byte, and Beast throws when it is longer than the 125 bytes a control frame can
    // carry.
    bool ping(const std::string& payload) override {
        bool done = false;
        relay_net::error_code result;
        m_ws->async_ping(relay_net::websocket::ping_data(payload.c_str()),
                         [&](const relay_net::error_code& ec) {
                             result = ec;
                             done = true;
                         });
        return run_bounded(m_ioc, transport(), done) && !result;
    }
    PeerMessage read(std::chrono::steady_clock::duration wait) override {
        PeerMessage message;
        bool done = false;
        relay_net::error_code result;
        relay_net::beast::flat_buffer buffer;
        m_ws->async_read(buffer, [&](const relay_net::error_code& ec, std::size_t) {
            result = ec;
            done = true;
        });
        // Waiting in vain costs the connection: a read given 200 ms of silence returns Waited with
        // the transport already closed.
        if (!run_bounded(m_ioc, transport(), done, wait)) {
            message.end = PeerRead::Waited;
            return message;
        }
        // Beast reports this error only after a proper closing handshake; an end of stream or a
        // reset without one counts as Dropped.
        if (result == relay_net::websocket::error::closed) {
            message.end = PeerRead::ClosedByMessage;
        } else if (result) {
            message.end = PeerRead::Dropped;
        } else {
            message.end = PeerRead::Message;
            message.text = m_ws->got_text();
            const auto data = buffer.cdata();
            const auto* bytes = static_cast<const std::uint8_t*>(data.data());
            message.bytes.assign(bytes, bytes + data.size());
        }
        return message;
    }
    // No close message goes out first, so the other side sees the connection cut off.
    void drop() override { transport().close(); }

private:
    relay_net::Transport& transport() { return m_ws->next_layer(); }

    template <class Buffer>
    bool write(const Buffer& buffer) {
        bool done = false;
        relay_net::error_code result;
        m_ws->async_write(buffer, [&](const relay_net::error_code& ec, std::size_t) {
            result = ec;
            done = true;
        });
        return run_bounded(m_ioc, transport(), done) && !result;
    }

    relay_net::asio::io_context& m_ioc;
    std::unique_ptr<relay_net::Ws> m_ws;
};

}  // namespace

// Holds the listening socket and the connection being opened. Port 0 lets the system choose a free
// port, so several relays can run side by side; port() reads back the chosen one.
struct FakeRelay::Impl {
    // Plain ws://, or wss:// with the certificate chain and key files.
    explicit Impl(const std::optional<std::pair<std::string, std::string>>& tls)
        : m_acceptor(m_ioc, {relay_net::asio::ip::make_address("127.0.0.1"), 0}) {
        if (tls) {
            m_tls = std::make_unique<relay_net::asio::ssl::context>(
                relay_net::asio::ssl::context::tls_server);
            // Both calls throw when a file cannot be loaded, so a FakeRelay with unusable TLS
            // files is never constructed.
            m_tls->use_certificate_chain_file(tls->first);
            m_tls->use_private_key_file(tls->second, relay_net::asio::ssl::context::pem);
        }
    }

    std::uint16_t port() const { return m_acceptor.local_endpoint().port(); }
    std::string url(std::string_view host = "127.0.0.1") const {
        return std::string(m_tls ? "wss://" : "ws://") + std::string(host) + ":" +
               std::to_string(port());
    }

    // The next connection, once its opening handshake has completed; none
    // when no connection came in time or a handshake failed.
    std::unique_ptr<RelayPeer> next(std::chrono::steady_clock::duration wait = kRelayWait) {
        auto request = accept_request(wait);
        if (!request) {
            return nullptr;
        }
        return upgrade(*request);
    }

    // Answers the next connection's opening request with a redirect.
    bool redirect_next(const std::string& location) {
        auto request = accept_request(kRelayWait);
        if (!request) {
            return false;
        }
        // 11 is Beast's notation for HTTP/1.1. The answer is written straight to the transport,
        // beneath a WebSocket stream that never completes its handshake.
        relay_net::http::response<relay_net::http::empty_body> response{
            relay_net::http::status::found, 11};
        response.set(relay_net::http::field::location, location);
        response.keep_alive(false);
        // Sets the length header for the empty body, so the client knows where the response ends.
        response.prepare_payload();
        bool done = false;
        relay_net::error_code result;
        relay_net::http::async_write(m_ws->next_layer(), response,
                                     [&](const relay_net::error_code& ec, std::size_t) {
                                         result = ec;
                                         done = true;
                                     });
        const bool sent = run_bounded(m_ioc, m_ws->next_layer(), done) && !result;
        m_ws->next_layer().close();
        return sent;
    }

    using Request = relay_net::http::request<relay_net::http::string_body>;

    std::optional<Request> accept_request(std::chrono::steady_clock::duration wait) {
        relay_net::tcp::socket socket(m_ioc);
        bool done = false;
        relay_net::error_code result;
        m_acceptor.async_accept(socket, [&](const relay_net::error_code& ec) {
            result = ec;
            done = true;
        });
        if (!run_bounded(m_ioc, m_acceptor, done, wait) || result) {
            return std::nullopt;
        }
        // The TLS context pointer is null for a plain relay. Assigning here also destroys a stream
        // left by an earlier redirect or failed handshake.
        m_ws = std::make_unique<relay_net::Ws>(std::move(socket), m_tls.get());
        relay_net::Transport& transport = m_ws->next_layer();
        if (m_tls) {
            done = false;
            transport.async_handshake(relay_net::asio::ssl::stream_base::server,
                                      [&](const relay_net::error_code& ec) {
                                          result = ec;
                                          done = true;
                                      });
            if (!run_bounded(m_ioc, transport, done) || result) {
                return std::nullopt;
            }
        }
        // The request is read here rather than by the WebSocket stream, so that the caller can
        // still choose between upgrade and redirect.
        Request request;
        done = false;
        relay_net::http::async_read(transport, m_buffer, request,
                                    [&](const relay_net::error_code& ec, std::size_t) {
                                        result = ec;
                                        done = true;
                                    });
        if (!run_bounded(m_ioc, transport, done) || result) {
            return std::nullopt;
        }
        return request;
    }

    std::unique_ptr<RelayPeer> upgrade(const Request& request) {
        // The pushes the tests send are larger than the default limit.
        m_ws->read_message_max(128 * 1024 * 1024);
        bool done = false;
        relay_net::error_code result;
        // Takes the request already parsed, since its bytes are gone from the socket and the
        // stream could not read them again.
        m_ws->async_accept(request, [&](const relay_net::error_code& ec) {
            result = ec;
            done = true;
        });
        if (!run_bounded(m_ioc, m_ws->next_layer(), done) || result) {
            return nullptr;
        }
        // Drops what was read beyond the request, which would otherwise be parsed as the start of
        // the next connection's. The move leaves m_ws empty, ready for that connection.
        m_buffer.clear();
        return std::make_unique<RelayPeerOn>(m_ioc, std::move(m_ws));
    }

    // Declared first and so destroyed last, after the acceptor and stream that use it. Likewise
    // m_ws goes before the TLS context it was made with.
    relay_net::asio::io_context m_ioc{1};
    relay_net::tcp::acceptor m_acceptor;
    std::unique_ptr<relay_net::asio::ssl::context> m_tls;
    std::unique_ptr<relay_net::Ws> m_ws;
    relay_net::beast::flat_buffer m_buffer;
};

// The acceptor listens from here on, so a client may connect before next() is called and waits in
// the system's queue.
FakeRelay::FakeRelay(std::optional<std::pair<std::string, std::string>> tls)
    : m_impl(std::make_unique<Impl>(tls)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
FakeRelay::~FakeRelay() = default;

std::uint16_t FakeRelay::port() const {
    return m_impl->port();
}
std::string FakeRelay::url(std::string_view host) const {
    return m_impl->url(host);
}
std::unique_ptr<RelayPeer> FakeRelay::next(std::chrono::steady_clock::duration wait) {
    return m_impl->next(wait);
}
bool FakeRelay::redirect_next(const std::string& location) {
    return m_impl->redirect_next(location);
}

}  // namespace qv::sync_host::testing
