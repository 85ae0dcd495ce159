// The byte stream beneath a relay WebSocket: plain TCP, or TLS over it,
// chosen when the stream is made. The socket library's WebSocket operations
// are templates over the stream beneath them and its TLS operations
// templates over every handler they complete; over this one type the
// WebSocket is built once, and each read or write reaches TCP or TLS through
// one function of transport.cpp, where TCP and TLS are built once, for one
// handler type. Each read or write moves its handler to the heap, which
// costs little beside the bytes it moves. Private to the sync host and its
// tests.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/beast/core/role.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace boost::asio::ssl {
class context;
}

namespace qv::sync_host::relay_connection {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// The TLS context every client connection of the process shares.
ssl::context& shared_tls_context();

// Not final: the socket library tells an executor from a stream by deriving
// from the type.
class Transport {
public:
    using executor_type = asio::any_io_executor;
    using Done = std::function<void(const error_code&)>;
    using Moved = std::function<void(const error_code&, std::size_t)>;

    // A connection still to be made; TLS over it with a context.
    Transport(asio::io_context& ioc, ssl::context* tls);
    // A connection accepted; TLS over it with a context.
    Transport(tcp::socket&& accepted, ssl::context* tls);
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    executor_type get_executor() noexcept;
    bool tls() const noexcept;

    void async_connect(const std::vector<tcp::endpoint>& endpoints, Done done);
    // Before a client's handshake: the certificate must be valid for
    // `host` (a DNS name, or an IP literal checked against the
    // certificate's addresses); a DNS name is sent as the server name.
    // False when the name could not be set.
    bool expect_peer(const std::string& host, bool is_ip_literal);
    void async_handshake(ssl::stream_base::handshake_type role, Done done);
    // Ends whatever is pending on the socket with an error.
    void close() noexcept;

    // When a byte last moved on the socket, either way; `restart_idle`
    // counts from now.
    Clock::time_point last_activity() const noexcept;
    void restart_idle() noexcept;

    template <class MutableBuffers, class Handler>
    void async_read_some(const MutableBuffers& buffers, Handler&& handler) {
        read_some(std::vector<asio::mutable_buffer>(asio::buffer_sequence_begin(buffers),
                                                    asio::buffer_sequence_end(buffers)),
                  erase<Moved>(std::forward<Handler>(handler)));
    }

    template <class ConstBuffers, class Handler>
    void async_write_some(const ConstBuffers& buffers, Handler&& handler) {
        write_some(std::vector<asio::const_buffer>(asio::buffer_sequence_begin(buffers),
                                                   asio::buffer_sequence_end(buffers)),
                   erase<Moved>(std::forward<Handler>(handler)));
    }

    // How the WebSocket ends the stream after the closing handshake: found
    // by argument-dependent lookup.
    template <class Handler>
    friend void async_teardown(beast::role_type role, Transport& transport, Handler&& handler) {
        transport.teardown(role, erase<Done>(std::forward<Handler>(handler)));
    }
    friend void beast_close_socket(Transport& transport) { transport.close(); }

private:
    // The socket library's handlers may be move-only; the function needs a
    // copy, so it holds the one handler by a shared pointer.
    template <class Function, class Handler>
    static Function erase(Handler&& handler) {
        auto held = std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(handler));
        return [held](const auto&... result) { (*held)(result...); };
    }

    void read_some(std::vector<asio::mutable_buffer> buffers, Moved done);
    void write_some(std::vector<asio::const_buffer> buffers, Moved done);
    void teardown(beast::role_type role, Done done);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace qv::sync_host::relay_connection
