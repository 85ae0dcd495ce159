// The exchange a phone runs with the desktop, as bytes: its hello, the
// desktop's status byte and the vault frame that follows it, and the push
// the phone may send back. Pure functions and a push reader that takes the
// bytes as they arrive, shared by the local-network server and the relay.
#pragma once

#include "sync_host/pairing/pair_state.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qv::sync_host {

inline constexpr std::size_t kHelloSize = 35;
// The largest push taken; 0 bytes is no push either.
inline constexpr std::uint64_t kMaxLanPush = 67'108'864;

using PairingToken = std::array<std::uint8_t, kTokenSize>;

inline constexpr std::uint8_t kSyncReplyReject = 0x00;
inline constexpr std::uint8_t kSyncReplyVault = 0x01;
inline constexpr std::uint8_t kSyncReplyWipe = 0x02;
inline constexpr std::uint8_t kPushFollows = 0x01;

// The token of a hello that starts with "QV1"; none for any other start.
std::optional<PairingToken> parse_hello(std::span<const std::uint8_t, kHelloSize> hello);

// What precedes the vault bytes: kSyncReplyVault and the length, 8 bytes
// big-endian.
std::array<std::uint8_t, 9> vault_frame_header(std::uint64_t length);

// Reads the phone's answer after the vault: the push flag, the length and
// the body. Takes bytes in pieces of any size; the body grows with the bytes
// that arrived, never by the length the peer announced.
class PushReader final {
public:
    enum class State {
        Flag,        // waiting for the push flag
        Length,      // waiting for the 8 length bytes
        Body,        // waiting for the pushed bytes
        Complete,    // the whole push is here
        NoPush,      // the flag said no push
        OutOfRange,  // the announced length is 0 or over the bound
    };

    explicit PushReader(std::uint64_t max_push = kMaxLanPush) : m_max(max_push) {}

    // Consumes what it can of the bytes; answers how many it took. Takes
    // nothing once the state is final.
    std::size_t feed(std::span<const std::uint8_t> bytes);

    State state() const noexcept { return m_state; }
    bool finished() const noexcept {
        return m_state == State::Complete || m_state == State::NoPush ||
               m_state == State::OutOfRange;
    }
    // How many more bytes the current stage needs (0 once finished).
    std::uint64_t wanted() const noexcept;
    // The announced length, once read.
    std::uint64_t length() const noexcept { return m_length; }

    // The pushed bytes, once Complete.
    std::vector<std::uint8_t>& body() noexcept { return m_body; }

private:
    std::uint64_t m_max;
    State m_state = State::Flag;
    std::array<std::uint8_t, 8> m_length_bytes{};
    std::size_t m_length_have = 0;
    std::uint64_t m_length = 0;
    std::vector<std::uint8_t> m_body;
};

}  // namespace qv::sync_host
