/*
 * Gives ordinary-looking blocking socket calls a deadline by starting an asynchronous operation
 * and a timer on the stream's own event loop and running that loop on the calling thread until
 * both have finished. Line reads, discards and the final drain pass through one receive buffer,
 * while exact reads empty that buffer and then read straight into the caller's memory. Once the
 * peer's end has been seen it is remembered, and later reads end without touching the socket. The
 * listener accepts synchronously and builds each accepted socket on the new stream's loop, so the
 * two share nothing afterwards.
 */
#include "net/deadline_io.hpp"

#include "net/asio_listen.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace qv::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// An end of stream gets no code, because its value belongs to the library's own error category and
// would read as an unrelated system error number. A timeout reported by the kernel, such as an
// unanswered connect, has the same error as a passed deadline and so also becomes TimedOut.
IoError io_error(const error_code& ec) {
    if (ec == asio::error::timed_out) {
        return {IoError::Kind::TimedOut, "The operation timed out.", ec.value()};
    }
    if (ec == asio::error::eof) {
        return {IoError::Kind::Closed, "The connection was closed."};
    }
    return {IoError::Kind::Failed, ec.message(), ec.value()};
}

// Sockets are not handed to the processes that the program (or the
// webview) starts.
void set_cloexec(int fd) {
    // The current flags are read first so that setting one keeps the others; a failure leaves the
    // descriptor as it was and is not reported.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// Every step after the parse runs only while no error is set, so the caller gets the first
// failure. The address must be a literal: nothing here resolves names.
error_code listen_on(tcp::acceptor& acceptor, std::string_view address, std::uint16_t port) {
    error_code ec;
    const auto ip = asio::ip::make_address(std::string(address), ec);
    if (ec) {
        return ec;
    }
    const tcp::endpoint endpoint(ip, port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        set_cloexec(acceptor.native_handle());
        // Must come before bind(), which is where the system checks whether the address may be
        // reused.
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    }
    if (!ec) {
        acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    return ec;
}

namespace {

IoError too_long() {
    return {IoError::Kind::TooLong, "The line is too long."};
}

}  // namespace

// The loop is declared first because the socket, timer and resolver are built on it and must be
// destroyed before it. Unread bytes are those in [head, tail), with head <= tail <= 8192.
struct TcpStream::Impl {
    asio::io_context ioc{1};
    tcp::socket socket{ioc};
    asio::steady_timer timer{ioc};
    tcp::resolver resolver{ioc};
    std::array<char, 8192> buffer{};
    std::size_t head = 0;  // first unread byte of `buffer`
    std::size_t tail = 0;  // one past the last byte read into `buffer`
    // The peer's end of the stream is final; a read after it would wait for
    // an edge of readiness that never comes again.
    bool at_end = false;

    // Runs one asynchronous operation on this thread until it completes or
    // the deadline passes; in the second case `cancel` aborts it and the
    // result is timed_out. `start` receives the completion handler.
    template <class Start, class Cancel>
    error_code run(Deadline deadline, std::size_t& transferred, Start&& start, Cancel&& cancel) {
        // A deadline already past fails without starting the operation, even if data is waiting.
        if (IoClock::now() >= deadline) {
            return asio::error::timed_out;
        }
        bool expired = false;
        error_code result = asio::error::would_block;
        timer.expires_at(deadline);
        // Cancelling the timer also runs this handler, but with an error, so only a real expiry
        // cancels the operation.
        timer.async_wait([&](const error_code& ec) {
            if (!ec) {
                expired = true;
                cancel();
            }
        });
        start([&](const error_code& ec, std::size_t n) {
            result = ec;
            transferred = n;
            timer.cancel();
        });
        // A loop that ran out of work stays stopped, and without restart() the next run() would
        // return at once. run() comes back only after both handlers have finished, which is why
        // they may hold references to this call's locals.
        ioc.restart();
        ioc.run();
        // Both conditions are needed: an operation can complete just as the timer fires, and then
        // its own result is kept instead of a timeout.
        if (expired && result == asio::error::operation_aborted) {
            return asio::error::timed_out;
        }
        return result;
    }

    template <class Start>
    error_code run(Deadline deadline, std::size_t& transferred, Start&& start) {
        return run(deadline, transferred, std::forward<Start>(start), [this] {
            error_code ignored;
            socket.cancel(ignored);
        });
    }

    // Refills the empty buffer; 0 bytes with no error means the stream ended.
    error_code fill(Deadline deadline) {
        // Only valid when head == tail, since any unread bytes would be forgotten here.
        head = tail = 0;
        if (at_end) {
            return {};
        }
        std::size_t n = 0;
        const error_code ec = run(deadline, n, [&](auto handler) {
            socket.async_read_some(asio::buffer(buffer), std::move(handler));
        });
        if (ec == asio::error::eof) {
            at_end = true;
            return {};
        }
        if (!ec) {
            tail = n;
        }
        return ec;
    }

    // Walks one line through the buffer, handing each piece to `take`;
    // returns whether an LF ended it, or the error. More than `max_bytes`
    // before the LF stops at TooLong with the LF still unread.
    template <class Take>
    Result<bool, IoError> walk_line(std::uint64_t max_bytes, Deadline deadline, Take&& take) {
        std::uint64_t seen = 0;
        for (;;) {
            if (head == tail) {
                if (const error_code ec = fill(deadline)) {
                    return fail(io_error(ec));
                }
                if (head == tail) {
                    // The stream ended without an LF. That is no error: the pieces already handed
                    // to `take` form the last, possibly empty, line.
                    return false;
                }
            }
            const char* begin = buffer.data() + head;
            const std::size_t available = tail - head;
            const void* lf = std::memchr(begin, '\n', available);
            const std::size_t piece =
                lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin)
                              : available;
            // seen never exceeds max_bytes, so the subtraction cannot wrap, whereas seen + piece
            // could for a huge limit. With max_bytes 10 and seen 8, a piece of 2 passes and a
            // piece of 3 is TooLong. The refused piece is skipped but not its LF, so a following
            // discard_line() stops at the end of this same line.
            if (piece > max_bytes - seen) {
                head += piece;
                return fail(too_long());
            }
            take(begin, piece);
            seen += piece;
            head += piece;
            if (lf != nullptr) {
                ++head;
                return true;
            }
        }
    }
};

// The special members are defined here because destroying the pointer needs the complete Impl. A
// moved-from stream holds none, so it may only be destroyed or assigned to.
TcpStream::TcpStream(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
TcpStream::TcpStream(TcpStream&&) noexcept = default;
TcpStream& TcpStream::operator=(TcpStream&&) noexcept = default;
TcpStream::~TcpStream() = default;

Result<TcpStream, IoError> TcpStream::connect(std::string_view host, std::uint16_t port,
                                              Deadline deadline) {
    auto impl = std::make_unique<Impl>();
    error_code ec;
    // A literal address parses here and skips the resolver; a parse error means that the host is
    // treated as a name.
    const auto address = asio::ip::make_address(std::string(host), ec);
    std::size_t unused = 0;
    if (!ec) {
        ec = impl->run(deadline, unused, [&](auto handler) {
            // run() expects a handler taking an error and a byte count, so the connect and resolve
            // handlers are adapted by passing 0.
            impl->socket.async_connect(tcp::endpoint(address, port),
                                       [handler](const error_code& e) mutable { handler(e, 0); });
        });
    } else {
        tcp::resolver::results_type endpoints;
        ec = impl->run(
            deadline, unused,
            [&](auto handler) {
                impl->resolver.async_resolve(
                    std::string(host), std::to_string(port),
                    [&endpoints, handler](const error_code& e,
                                          tcp::resolver::results_type r) mutable {
                        endpoints = std::move(r);
                        handler(e, 0);
                    });
            },
            [&] { impl->resolver.cancel(); });
        if (!ec) {
            // Tries the resolved addresses in order until one connects, under the same deadline
            // value that the lookup was given.
            ec = impl->run(deadline, unused, [&](auto handler) {
                asio::async_connect(impl->socket, endpoints,
                                    [handler](const error_code& e, const tcp::endpoint&) mutable {
                                        handler(e, 0);
                                    });
            });
        }
    }
    if (ec) {
        return fail(io_error(ec));
    }
    set_cloexec(impl->socket.native_handle());
    return TcpStream(std::move(impl));
}

TcpStream TcpStream::adopt(int fd, std::string_view pending, bool at_end) {
    auto impl = std::make_unique<Impl>();
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    // Assigning a descriptor requires its protocol, so the socket is asked for its family; if that
    // fails, IPv4 is assumed.
    const bool v6 = ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
                    local.ss_family == AF_INET6;
    error_code ec;
    impl->socket.assign(v6 ? tcp::v6() : tcp::v4(), fd, ec);
    // The descriptor belongs to this call from the start, so it is closed here when the socket
    // object did not take it.
    if (ec) {
        // Not a socket this stream can drive: every call on it fails.
        ::close(fd);
        impl->at_end = true;
        return TcpStream(std::move(impl));
    }
    // Pending bytes are copied to the front of the buffer as if just received, so the next read
    // returns them before touching the socket, even when at_end is set.
    const std::size_t n = std::min(pending.size(), impl->buffer.size());
    std::memcpy(impl->buffer.data(), pending.data(), n);
    impl->tail = n;
    impl->at_end = at_end;
    return TcpStream(std::move(impl));
}

Result<Line, IoError> TcpStream::read_line(std::size_t max_bytes, Deadline deadline) {
    Line line;
    auto ended = m_impl->walk_line(
        max_bytes, deadline, [&](const char* bytes, std::size_t n) { line.text.append(bytes, n); });
    // On an error the pieces collected so far are discarded with `line`.
    if (!ended) {
        return std::move(ended).failure();
    }
    line.ended_by_lf = *ended;
    return line;
}

Result<void, IoError> TcpStream::discard_line(std::uint64_t max_bytes, Deadline deadline) {
    // Nothing is stored, so the limit bounds only how much is read, not memory.
    auto ended = m_impl->walk_line(max_bytes, deadline, [](const char*, std::size_t) {});
    if (!ended) {
        return std::move(ended).failure();
    }
    return {};
}

Result<void, IoError> TcpStream::read_exact(std::span<std::uint8_t> out, Deadline deadline) {
    Impl& s = *m_impl;
    // For 10 bytes wanted with 4 buffered, 4 are copied and exactly 6 are read from the socket, so
    // nothing beyond the request is consumed. With 15 buffered the call succeeds without the
    // socket or the deadline, and 5 stay for the next read.
    const std::size_t buffered = std::min(out.size(), s.tail - s.head);
    std::memcpy(out.data(), s.buffer.data() + s.head, buffered);
    s.head += buffered;
    const auto rest = out.subspan(buffered);
    if (rest.empty()) {
        return {};
    }
    if (s.at_end) {
        return fail(io_error(asio::error::eof));
    }
    std::size_t n = 0;
    const error_code ec = s.run(deadline, n, [&](auto handler) {
        asio::async_read(s.socket, asio::buffer(rest.data(), rest.size()), std::move(handler));
    });
    if (ec == asio::error::eof) {
        s.at_end = true;
    }
    if (ec) {
        return fail(io_error(ec));
    }
    return {};
}

Result<void, IoError> TcpStream::write(std::span<const std::uint8_t> bytes, Deadline deadline) {
    Impl& s = *m_impl;
    std::size_t n = 0;
    // Partial sends are continued until all bytes are out. The count is not passed on, so after a
    // failure the caller cannot tell how much was sent.
    const error_code ec = s.run(deadline, n, [&](auto handler) {
        asio::async_write(s.socket, asio::buffer(bytes.data(), bytes.size()), std::move(handler));
    });
    if (ec == asio::error::eof) {
        s.at_end = true;
    }
    if (ec) {
        return fail(io_error(ec));
    }
    return {};
}

Result<void, IoError> TcpStream::write(std::string_view text, Deadline deadline) {
    return write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                 deadline);
}

void TcpStream::shutdown_send() {
    error_code ignored;
    m_impl->socket.shutdown(tcp::socket::shutdown_send, ignored);
}

void TcpStream::finish(std::uint64_t max_bytes, Deadline deadline) {
    shutdown_send();
    Impl& s = *m_impl;
    // Bytes already buffered count towards the limit.
    std::uint64_t dropped = s.tail - s.head;
    s.head = s.tail;
    // The limit is checked before each refill, so the total may pass it by up to one buffer: at 60
    // dropped of 100, one more read of up to 8192 bytes is still made.
    while (dropped <= max_bytes) {
        if (s.fill(deadline) || s.tail == 0) {
            break;
        }
        dropped += s.tail;
    }
    // The last refill left its bytes marked unread; clearing both positions keeps a later read
    // from returning them.
    s.head = s.tail = 0;
}

std::string TcpStream::peer_address() const {
    error_code ec;
    const auto endpoint = m_impl->socket.remote_endpoint(ec);
    return ec ? std::string() : endpoint.address().to_string();
}

// The loop exists only because an acceptor needs one; it is never run, as accept() blocks in the
// system call.
struct TcpListener::Impl {
    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
};

TcpListener::TcpListener(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
TcpListener::TcpListener(TcpListener&&) noexcept = default;
TcpListener& TcpListener::operator=(TcpListener&&) noexcept = default;
TcpListener::~TcpListener() = default;

Result<TcpListener, IoError> TcpListener::bind(std::string_view address, std::uint16_t port) {
    auto impl = std::make_unique<Impl>();
    if (const error_code ec = listen_on(impl->acceptor, address, port)) {
        return fail(io_error(ec));
    }
    return TcpListener(std::move(impl));
}

// Asks the system for the bound port, so after binding to 0 this gives the one it picked; 0 means
// that the query failed.
std::uint16_t TcpListener::port() const {
    error_code ec;
    const auto endpoint = m_impl->acceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

Result<TcpStream, IoError> TcpListener::accept() {
    // The stream is made before accepting so that the new socket is tied to its own loop from the
    // beginning and can move to another thread independently of the listener.
    auto stream = std::make_unique<TcpStream::Impl>();
    error_code ec;
    m_impl->acceptor.accept(stream->socket, ec);
    if (ec) {
        return fail(io_error(ec));
    }
    set_cloexec(stream->socket.native_handle());
    return TcpStream(std::move(stream));
}

void TcpListener::stop() {
    // shutdown() on the listening socket wakes a blocked accept() without
    // closing the descriptor under it.
    ::shutdown(m_impl->acceptor.native_handle(), SHUT_RDWR);
}

// An ignored signal stays ignored across exec, so programs started afterwards inherit this setting
// unless it is reset.
void ignore_sigpipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace qv::net
