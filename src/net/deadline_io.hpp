// Blocking TCP calls that give up at a deadline.
//
// Every call below blocks the calling thread, as a plain socket call would,
// but ends with Kind::TimedOut once its deadline has passed. The blocking
// API of the socket library cannot time out (it swallows SO_RCVTIMEO), so
// each TcpStream owns a small event loop of its own and runs it on the
// calling thread for the length of one call: there is no shared runtime, no
// pool and no background thread.
//
// Rules for callers:
//  - A TcpStream is used by one thread at a time; it may be moved to another
//    thread between calls (the accept thread hands it to a connection
//    thread, for one).
//  - A deadline is a point in time, so one deadline can cover several calls
//    ("both lines within 10 s"); deadline_in() makes one from a duration.
//  - After a TimedOut or Failed result the stream's position is undefined:
//    close it. After TooLong the bytes read so far are gone and the stream
//    stands inside the over-long line; discard_line() skips the rest of it.
//  - Writes never raise SIGPIPE (they are sent with MSG_NOSIGNAL); a peer
//    that has gone is an ordinary Failed result. Programs that also write
//    to pipes call ignore_sigpipe() first thing in main.
//  - Nothing here logs, and error texts never hold the bytes that moved.
#pragma once

#include <quorvane/result.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace qv::net {

using IoClock = std::chrono::steady_clock;
using Deadline = IoClock::time_point;

inline Deadline deadline_in(IoClock::duration duration) {
    return IoClock::now() + duration;
}

struct IoError {
    enum class Kind {
        TimedOut,  // the deadline passed first
        Closed,    // the peer ended the stream before the bytes asked for came
        TooLong,   // more bytes than the caller's cap arrived before the LF or the end
        Failed,    // any other system failure: refused, reset, unreachable...
    };
    Kind kind;
    std::string text;  // the system's description, for a message to the user
    int code = 0;      // the system's error number, when there is one
};

// One line as it arrived: the bytes before the LF (the LF itself is not
// kept; a CR before it is, the caller trims). `ended_by_lf` is false when
// the stream ended first; `text` then holds what came before the end,
// possibly nothing.
struct Line {
    std::string text;
    bool ended_by_lf = false;
};

class TcpListener;

class TcpStream final {
public:
    // Connects to `host` (an IPv4 or IPv6 literal, or a name to resolve)
    // on `port`; resolving and connecting both count against the deadline.
    static Result<TcpStream, IoError> connect(std::string_view host, std::uint16_t port,
                                              Deadline deadline);

    // Takes over a connected socket whose first bytes someone else has
    // read: `pending` is what arrived after them, read first; `at_end` says
    // the peer has already ended its side.
    static TcpStream adopt(int fd, std::string_view pending, bool at_end);

    TcpStream(TcpStream&&) noexcept;
    TcpStream& operator=(TcpStream&&) noexcept;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    ~TcpStream();  // closes the socket

    // Reads up to and including the next LF, or up to the end of the stream.
    // At most `max_bytes` bytes may come before the LF; one more is TooLong.
    // Bytes after the LF stay buffered for the next read.
    Result<Line, IoError> read_line(std::size_t max_bytes, Deadline deadline);

    // Reads and drops bytes up to and including the next LF, or up to the
    // end of the stream, holding no more than one buffer of them at a time.
    // More than `max_bytes` before the LF is TooLong.
    Result<void, IoError> discard_line(std::uint64_t max_bytes, Deadline deadline);

    // Reads exactly out.size() bytes; an end of the stream before that is
    // Closed (what arrived is then in `out`, undefined beyond).
    Result<void, IoError> read_exact(std::span<std::uint8_t> out, Deadline deadline);

    // Writes all of `bytes`.
    Result<void, IoError> write(std::span<const std::uint8_t> bytes, Deadline deadline);
    Result<void, IoError> write(std::string_view text, Deadline deadline);

    // Ends the sending side (the peer reads the end of the stream), then
    // reads and drops what the peer still sends until it ends its side too,
    // at most `max_bytes` or until the deadline. Closing a socket with
    // unread bytes makes the system reset the connection, which can destroy
    // a reply the peer has not read yet; this closes it cleanly instead.
    void finish(std::uint64_t max_bytes, Deadline deadline);

    // Ends the sending side only.
    void shutdown_send();

    // The peer's address as text ("127.0.0.1"), empty when unknown.
    std::string peer_address() const;

    struct Impl;

private:
    explicit TcpStream(std::unique_ptr<Impl> impl);
    friend class TcpListener;

    std::unique_ptr<Impl> m_impl;
};

class TcpListener final {
public:
    // Listens on `address` (an IPv4 or IPv6 literal; "127.0.0.1" for the
    // loopback only, "0.0.0.0" for every IPv4 interface) and `port` (0: the
    // system picks a free one). The address is reused at once after a
    // restart (SO_REUSEADDR).
    static Result<TcpListener, IoError> bind(std::string_view address, std::uint16_t port);

    TcpListener(TcpListener&&) noexcept;
    TcpListener& operator=(TcpListener&&) noexcept;
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;
    ~TcpListener();

    std::uint16_t port() const;

    // Waits, without a deadline, for the next connection. The stream comes
    // with its own event loop, ready to be moved to a thread of its own.
    // Errors (EMFILE, a connection reset while queued) leave the listener
    // usable; the caller decides how long to pause.
    Result<TcpStream, IoError> accept();

    // Makes a thread blocked in accept() return with an error, and every
    // later accept() too. Safe to call from another thread; the listener
    // itself is destroyed by its owner once no thread is inside accept().
    void stop();

    struct Impl;

private:
    explicit TcpListener(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> m_impl;
};

// Sets SIGPIPE to be ignored for the whole process, so that a write to a
// pipe or socket whose reader has gone fails with EPIPE instead of ending
// the program.
void ignore_sigpipe();

}  // namespace qv::net
