/*
 * Turns TCP descriptors into objects that close themselves, and bounds each transfer by polling
 * before a non-blocking call. LanListener::bind makes the listening socket, accept() wraps each
 * new descriptor in a LanConnection together with its peer text, and that connection's reads and
 * writes wait in wait_for before they touch the socket. Moving either class leaves -1 in the
 * source, so a descriptor has one owner and is closed once.
 */
#include "sync_host/lan/socket.hpp"

#include "platform/files.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>

namespace qv::sync_host {

namespace {

constexpr int kBacklog = 128;

std::string peer_text(const sockaddr_in& address) {
    char ip[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address.sin_addr, ip, sizeof ip) == nullptr) {
        return "?";
    }
    return std::string(ip) + ":" + std::to_string(ntohs(address.sin_port));
}

// Waits until the socket is ready for `events` or the deadline passes.
LanIo wait_for(int fd, short events, LanDeadline deadline) {
    // Each round works out anew what is left, so neither a signal (EINTR) nor the 60 s cap on one
    // poll changes the total: a wait of 150 s becomes polls of 60, 60 and about 30 s. A deadline
    // already past gives TimedOut without polling, even when bytes are ready.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - LanClock::now());
        if (left.count() <= 0) {
            return LanIo::TimedOut;
        }
        pollfd p{fd, events, 0};
        // Rounded up, so a wait never ends a moment before its deadline.
        const int ms = static_cast<int>(std::min<std::int64_t>(left.count() + 1, 60'000));
        const int ready = ::poll(&p, 1, ms);
        // An error or hang-up on the socket also counts as ready; the recv or send that follows
        // finds out which it is.
        if (ready > 0) {
            return LanIo::Ok;
        }
        if (ready < 0 && errno != EINTR) {
            return LanIo::Failed;
        }
    }
}

}  // namespace

LanConnection::LanConnection(int fd, std::string peer) noexcept
    : m_fd(fd), m_peer(std::move(peer)) {}

LanConnection::LanConnection(LanConnection&& other) noexcept
    : m_fd(other.m_fd), m_peer(std::move(other.m_peer)) {
    other.m_fd = -1;
}

LanConnection::~LanConnection() {
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
    }
}

LanIo LanConnection::read_some(std::span<std::uint8_t> out, LanDeadline deadline,
                               std::size_t& got) {
    got = 0;
    for (;;) {
        if (const LanIo ready = wait_for(m_fd, POLLIN, deadline); ready != LanIo::Ok) {
            return ready;
        }
        // The descriptor itself is blocking. Without MSG_DONTWAIT a readiness that proved false
        // would block here past the deadline; with it the call gives EAGAIN and the loop waits
        // again.
        const ssize_t n = ::recv(m_fd, out.data(), out.size(), MSG_DONTWAIT);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return LanIo::Ok;
        }
        // Zero means the peer ended its stream. An empty `out` would give zero as well, so callers
        // pass at least one byte of room.
        if (n == 0) {
            return LanIo::Closed;
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return LanIo::Failed;
        }
    }
}

LanIo LanConnection::read_exact(std::span<std::uint8_t> out, LanDeadline deadline) {
    std::size_t have = 0;
    while (have < out.size()) {
        std::size_t got = 0;
        if (const LanIo io = read_some(out.subspan(have), deadline, got); io != LanIo::Ok) {
            return io;
        }
        have += got;
    }
    return LanIo::Ok;
}

LanIo LanConnection::write_all(std::span<const std::uint8_t> bytes,
                               std::chrono::milliseconds idle) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // The deadline is set afresh each round, so `idle` bounds one stall and not the whole
        // transfer: with 20 s, a peer that takes some bytes every 15 s is served to the end.
        if (const LanIo ready = wait_for(m_fd, POLLOUT, LanClock::now() + idle);
            ready != LanIo::Ok) {
            return ready;
        }
        // MSG_NOSIGNAL turns a write to a closed peer into an error here instead of a SIGPIPE,
        // which by default ends the process.
        const ssize_t n =
            ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return LanIo::Failed;
        }
    }
    return LanIo::Ok;
}

Result<LanListener, std::string> LanListener::bind(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return fail(platform::os_error_text(errno));
    }
    // A restart binds again at once; a second live listener still fails.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, kBacklog) != 0) {
        // Kept before close(), which may overwrite errno.
        const int error = errno;
        ::close(fd);
        return fail(platform::os_error_text(error));
    }
    // Reads the bound address back, since for port 0 only the system knows which port it chose.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return LanListener(fd, ntohs(address.sin_port));
}

LanListener::LanListener(LanListener&& other) noexcept : m_fd(other.m_fd), m_port(other.m_port) {
    other.m_fd = -1;
}

LanListener::~LanListener() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// The descriptor stays open until the destructor, so its number cannot be reused while another
// thread is still in accept().
void LanListener::shut() {
    ::shutdown(m_fd, SHUT_RDWR);
}

Result<LanConnection, int> LanListener::accept() {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (fd < 0) {
        return fail(errno);
    }
    const bool known = length >= sizeof address && address.sin_family == AF_INET;
    return LanConnection(fd, known ? peer_text(address) : std::string("?"));
}

}  // namespace qv::sync_host
