// A plain-socket client of the bridge for the tests: sends bytes, reads
// until the server closes, and tells a clean close from a reset.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace qv::bridge::testing {

struct Exchange {
    std::string received;
    bool clean_close = false;  // the server ended the stream, no reset
};

inline int connect_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline Exchange read_to_end(int fd) {
    Exchange result;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            result.clean_close = n == 0;
            return result;
        }
        result.received.append(chunk, static_cast<std::size_t>(n));
    }
}

// Sends everything; with `end_stream` the sending side is closed after it.
inline Exchange converse(std::uint16_t port, const std::string& sent, bool end_stream = false) {
    const int fd = connect_loopback(port);
    if (fd < 0) {
        return {};
    }
    std::size_t at = 0;
    while (at < sent.size()) {
        const ssize_t n = ::send(fd, sent.data() + at, sent.size() - at, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        at += static_cast<std::size_t>(n);
    }
    if (end_stream) {
        ::shutdown(fd, SHUT_WR);
    }
    Exchange result = read_to_end(fd);
    ::close(fd);
    return result;
}

}  // namespace qv::bridge::testing
