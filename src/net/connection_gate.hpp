// A listener that makes every new connection prove itself before it costs a
// thread: accepts and first messages are handled by one event loop, and
// only a connection whose first message was judged good is handed to a
// bounded set of threads that serve it with the blocking calls of
// deadline_io.hpp.
//
// Why: a server that gives each accepted connection a thread (or a slot of
// a capped number) can be starved by anyone who opens connections and sends
// nothing, or one byte a second. Here such a connection holds a descriptor
// and a few hundred bytes until its short deadline; when too many are open
// at once the oldest is closed first, so a newcomer that sends its first
// message at once (every honest client does) is always judged.
//
// The handlers below run on the gate's own thread, except `serve`; they
// must not block for long (no network I/O, no waiting).
#pragma once

#include "net/deadline_io.hpp"

#include <quorvane/result.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qv::net {

struct GateLimits {
    std::size_t max_unproven = 256;               // open at once; over it the oldest is closed
    std::chrono::milliseconds prove_time{2000};   // from accept to a complete first message
    std::size_t max_workers = 16;                 // threads serving proven connections
    std::size_t max_waiting = 1024;               // proven connections queued for a thread
    std::chrono::milliseconds accept_pause{100};  // after an accept error nothing can mend
    std::chrono::milliseconds tick{1000};         // period of the on_tick handler
};

// How the first message ends.
struct FirstMessage {
    enum class Form {
        Line,   // up to an LF (not kept) or the end of the stream; at most `size` bytes before it
        Exact,  // exactly `size` bytes
    };
    Form form = Form::Line;
    std::size_t size = 0;
};

// A first message as it arrived, for the judge.
struct Arrival {
    std::string_view bytes;
    bool ended_by_lf = false;    // Line: an LF ended it (otherwise the end of the stream did)
    bool too_long = false;       // Line: more than `size` bytes came before any LF
    const std::string& peer;     // "a.b.c.d:port", "?" when unknown
    const std::string& address;  // "a.b.c.d", empty when unknown
};

// The judge's answer. A refused connection stays unproven (it counts
// against max_unproven and may still be closed as the oldest) while the
// gate drops what it is told to, holds the reply back, sends it and closes
// cleanly, so that a reply is never destroyed by a reset.
struct Verdict {
    bool proven = false;
    // Refused only:
    bool drop_line = false;             // read and drop one more line first
    std::uint64_t drop_max = 0;         // most bytes dropped in all; beyond, plain close
    std::chrono::milliseconds hold{0};  // the reply waits this long (a back-off)
    std::string reply;                  // sent before the close; may be empty
};

enum class UnprovenEnd {
    TimedOut,  // the deadline passed before a complete first message
    Closed,    // the peer ended or broke the stream first
    Evicted,   // closed as the oldest unproven connection
};

// A connection whose first message was proven, as handed to `serve`. The
// socket is closed with it unless taken.
class ProvenConnection final {
public:
    ProvenConnection(int fd, std::string first, std::string pending, bool at_end, std::string peer,
                     IoClock::time_point accepted) noexcept;
    ProvenConnection(ProvenConnection&& other) noexcept;
    ProvenConnection& operator=(ProvenConnection&&) = delete;
    ProvenConnection(const ProvenConnection&) = delete;
    ProvenConnection& operator=(const ProvenConnection&) = delete;
    ~ProvenConnection();  // wipes the bytes, closes the socket unless taken

    // The first message (Line: without its LF).
    const std::string& first() const noexcept { return m_first; }
    const std::string& peer() const noexcept { return m_peer; }
    IoClock::time_point accepted() const noexcept { return m_accepted; }

    // The socket, for the caller to own from now on.
    int take_fd() noexcept;
    // The socket as a deadline-bound stream that reads first what arrived
    // after the first message.
    TcpStream take_stream();

private:
    int m_fd;
    std::string m_first;
    std::string m_pending;
    bool m_at_end;
    std::string m_peer;
    IoClock::time_point m_accepted;
};

struct GateHandlers {
    std::function<Verdict(const Arrival&)> judge;
    std::function<void(ProvenConnection&)> serve;  // on a worker thread
    // Optional: a connection ended before its first message was complete.
    std::function<void(const std::string& peer, const std::string& address, UnprovenEnd)>
        unproven_end;
    // Optional: called every GateLimits::tick.
    std::function<void()> on_tick;
};

class ConnectionGate final {
public:
    // Listens on `address` (an IPv4 or IPv6 literal) and `port` (0: the
    // system picks one), with the address reused at once after a restart.
    // IoError::code holds the system's error number.
    static Result<std::unique_ptr<ConnectionGate>, IoError> bind(std::string_view address,
                                                                 std::uint16_t port,
                                                                 FirstMessage first,
                                                                 GateLimits limits,
                                                                 GateHandlers handlers);
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    std::uint16_t port() const;

    // Serves on the calling thread until stop(); returns once every
    // connection it handed to a worker has been served.
    void run();
    // Closes the listener and every unproven connection and makes run()
    // return; proven connections still waiting for a thread are closed.
    // Safe from any thread, also before run().
    void stop();

    // Unproven connections open now; for the tests.
    std::size_t unproven_count() const;

    struct Impl;

private:
    explicit ConnectionGate(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace qv::net
