// A relay as the desktop sees it: a WebSocket server on 127.0.0.1 only,
// plain or over TLS with the certificate it is given. It runs on the test's
// own thread, one call at a time, and every wait is bounded, so a test that
// goes wrong fails instead of hanging. The socket library stays in
// fake_relay.cpp, built once for every test that uses the relay.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::sync_host::testing {

inline constexpr std::chrono::seconds kRelayWait{20};

// How a read of the relay's side ended.
enum class PeerRead { Message, ClosedByMessage, Dropped, Waited };

struct PeerMessage {
    PeerRead end = PeerRead::Waited;
    bool text = false;
    std::vector<std::uint8_t> bytes;
};

// The relay's side of one connection.
class RelayPeer {
public:
    virtual ~RelayPeer() = default;
    virtual bool send_binary(const std::vector<std::uint8_t>& bytes) = 0;
    virtual bool send_text(const std::string& text) = 0;
    virtual bool ping(const std::string& payload) = 0;
    // The next message, or how the connection ended, within `wait`.
    virtual PeerMessage read(std::chrono::steady_clock::duration wait = kRelayWait) = 0;
    // Closes the socket, without a close message.
    virtual void drop() = 0;
    // The payloads of the pongs that arrived while reading.
    std::vector<std::string> pongs;

    // The next binary message, skipping nothing; empty with a failure when
    // the connection ended first.
    std::vector<std::uint8_t> read_binary() {
        PeerMessage message = read();
        EXPECT_EQ(message.end, PeerRead::Message);
        EXPECT_FALSE(message.text);
        return message.bytes;
    }
};

class FakeRelay final {
public:
    // Plain ws://, or wss:// with the certificate chain and key files.
    explicit FakeRelay(std::optional<std::pair<std::string, std::string>> tls = std::nullopt);
    ~FakeRelay();
    FakeRelay(const FakeRelay&) = delete;
    FakeRelay& operator=(const FakeRelay&) = delete;

    std::uint16_t port() const;
    std::string url(std::string_view host = "127.0.0.1") const;

    // The next connection, once its opening handshake has completed; none
    // when no connection came in time or a handshake failed.
    std::unique_ptr<RelayPeer> next(std::chrono::steady_clock::duration wait = kRelayWait);

    // Answers the next connection's opening request with a redirect.
    bool redirect_next(const std::string& location);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace qv::sync_host::testing
