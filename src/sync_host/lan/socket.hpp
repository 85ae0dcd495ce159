// The sockets of the local-network sync server: a listener on every IPv4
// interface and the connections it accepts, with reads and writes that give
// up at a deadline. Plain system sockets: the server needs the peer's port
// for its log lines and reads that return whatever has arrived.
#pragma once

#include <quorvane/result.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qv::sync_host {

using LanClock = std::chrono::steady_clock;
using LanDeadline = LanClock::time_point;

enum class LanIo {
    Ok,
    Closed,    // the peer ended the stream first
    TimedOut,  // the deadline passed first
    Failed,    // any other failure of the system
};

class LanConnection final {
public:
    explicit LanConnection(int fd, std::string peer) noexcept;
    LanConnection(LanConnection&& other) noexcept;
    LanConnection& operator=(LanConnection&&) = delete;
    LanConnection(const LanConnection&) = delete;
    LanConnection& operator=(const LanConnection&) = delete;
    ~LanConnection();  // closes

    // "a.b.c.d:port" of the remote end, "?" when it could not be read.
    const std::string& peer() const noexcept { return m_peer; }

    // Reads what has arrived, at most out.size() bytes, waiting for the
    // first until the deadline. `got` is the count (Ok only).
    LanIo read_some(std::span<std::uint8_t> out, LanDeadline deadline, std::size_t& got);
    // Reads exactly out.size() bytes before the deadline.
    LanIo read_exact(std::span<std::uint8_t> out, LanDeadline deadline);
    // Writes all the bytes; gives up when the peer takes none for `idle`.
    LanIo write_all(std::span<const std::uint8_t> bytes, std::chrono::milliseconds idle);

private:
    int m_fd;
    std::string m_peer;
};

class LanListener final {
public:
    // Listens on 0.0.0.0 and the port (0: the system picks one). Fails with
    // the system's error text.
    static Result<LanListener, std::string> bind(std::uint16_t port);

    LanListener(LanListener&& other) noexcept;
    LanListener& operator=(LanListener&&) = delete;
    LanListener(const LanListener&) = delete;
    LanListener& operator=(const LanListener&) = delete;
    ~LanListener();

    std::uint16_t port() const noexcept { return m_port; }

    // Waits for the next connection; false on an error of the system (the
    // listener stays usable).
    Result<LanConnection, int> accept();
    // Makes a thread blocked in accept() return with an error, and every
    // later accept() too; safe from another thread.
    void shut();

private:
    LanListener(int fd, std::uint16_t port) noexcept : m_fd(fd), m_port(port) {}

    int m_fd;
    std::uint16_t m_port;
};

}  // namespace qv::sync_host
