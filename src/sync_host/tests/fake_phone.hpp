// A phone as the desktop sees it on the network: a TCP client on 127.0.0.1
// that sends the exchange's bytes and reads the desktop's. Every wait of
// its own is bounded, so a test that goes wrong fails instead of hanging.
// The benchmarks use it too.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "sync_host/lan/handshake.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::sync_host::testing {

class FakePhone final {
public:
    explicit FakePhone(std::uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval wait{30, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected =
            ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
        m_local_port = ntohs(local.sin_port);
    }
    ~FakePhone() { close(); }
    FakePhone(const FakePhone&) = delete;
    FakePhone& operator=(const FakePhone&) = delete;

    bool connected() const { return m_connected; }

    // "127.0.0.1:<port>" as the desktop writes this phone in its log.
    std::string peer_text() const { return "127.0.0.1:" + std::to_string(m_local_port); }

    bool send(const std::vector<std::uint8_t>& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Exactly n bytes, or none when the stream ends or stalls first.
    std::optional<std::vector<std::uint8_t>> read(std::size_t n) {
        std::vector<std::uint8_t> bytes(n);
        std::size_t have = 0;
        while (have < n) {
            const ssize_t got = ::recv(m_fd, bytes.data() + have, n - have, 0);
            if (got <= 0) {
                return std::nullopt;
            }
            have += static_cast<std::size_t>(got);
        }
        return bytes;
    }

    // Everything until the desktop closes the connection.
    std::vector<std::uint8_t> read_to_end() {
        std::vector<std::uint8_t> bytes;
        std::uint8_t buffer[65536];
        for (;;) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return bytes;
            }
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
    }

    // Says hello with the token and takes the vault that follows; none when
    // the desktop answers anything else.
    std::optional<std::vector<std::uint8_t>> take_vault(const PairingToken& token) {
        std::vector<std::uint8_t> hello = {'Q', 'V', '1'};
        hello.insert(hello.end(), token.begin(), token.end());
        if (!send(hello)) {
            return std::nullopt;
        }
        const auto header = read(9);
        if (!header || (*header)[0] != kSyncReplyVault) {
            return std::nullopt;
        }
        std::uint64_t length = 0;
        for (std::size_t i = 1; i < 9; ++i) {
            length = (length << 8) | (*header)[i];
        }
        return read(static_cast<std::size_t>(length));
    }

    // Whether the desktop has closed its side (a read gives the end).
    bool closed_by_desktop() {
        std::uint8_t byte = 0;
        return ::recv(m_fd, &byte, 1, 0) == 0;
    }

    // Whether a read would return at once (bytes or the end have come),
    // without waiting.
    bool readable_now() const {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

    void close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    std::uint16_t m_local_port = 0;
};

inline std::vector<std::uint8_t> be64(std::uint64_t n) {
    std::vector<std::uint8_t> bytes;
    for (int i = 7; i >= 0; --i) {
        bytes.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    }
    return bytes;
}

// A token that differs with the seed.
inline PairingToken token_of(std::uint8_t seed) {
    PairingToken token{};
    for (std::size_t i = 0; i < token.size(); ++i) {
        token[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return token;
}

inline std::vector<std::uint8_t> hello_of(const PairingToken& token,
                                          std::string_view magic = "QV1") {
    std::vector<std::uint8_t> hello(magic.begin(), magic.end());
    hello.insert(hello.end(), token.begin(), token.end());
    return hello;
}

inline std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

}  // namespace qv::sync_host::testing
