/*
 * Checks a phone's hello, builds the header sent ahead of the vault, and reads the push that may
 * come back. The push reader is a state machine: a flag byte leads to eight length bytes and those
 * to the body, and the state alone decides how the next byte is read. A caller asks wanted() how
 * much to read, hands what arrived to feed(), and repeats until finished().
 */
#include "sync_host/lan/handshake.hpp"

#include <algorithm>

namespace qv::sync_host {

namespace {

constexpr std::array<std::uint8_t, 3> kHelloMagic = {'Q', 'V', '1'};

}  // namespace

std::optional<PairingToken> parse_hello(std::span<const std::uint8_t, kHelloSize> hello) {
    if (!std::equal(kHelloMagic.begin(), kHelloMagic.end(), hello.begin())) {
        return std::nullopt;
    }
    PairingToken token{};
    std::copy(hello.begin() + kHelloMagic.size(), hello.end(), token.begin());
    return token;
}

std::array<std::uint8_t, 9> vault_frame_header(std::uint64_t length) {
    std::array<std::uint8_t, 9> header{};
    header[0] = kSyncReplyVault;
    for (int i = 0; i < 8; ++i) {
        // The lowest byte goes last: for length 258, i = 0 puts 0x02 in header[8] and i = 1 puts
        // 0x01 in header[7].
        header[static_cast<std::size_t>(8 - i)] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    return header;
}

std::uint64_t PushReader::wanted() const noexcept {
    switch (m_state) {
        case State::Flag:
            return 1;
        case State::Length:
            return m_length_bytes.size() - m_length_have;
        case State::Body:
            return m_length - m_body.size();
        default:
            return 0;
    }
}

// Each turn of the loop handles one stage, so a single call can carry the flag, the length and
// part of the body. Bytes after a final state are left alone and not counted.
std::size_t PushReader::feed(std::span<const std::uint8_t> bytes) {
    std::size_t used = 0;
    while (used < bytes.size() && !finished()) {
        const auto rest = bytes.subspan(used);
        switch (m_state) {
            case State::Flag:
                m_state = rest[0] == kPushFollows ? State::Length : State::NoPush;
                ++used;
                break;
            case State::Length: {
                const std::size_t take =
                    std::min(rest.size(), m_length_bytes.size() - m_length_have);
                // The length may arrive split over calls: with 3 bytes held, at most 5 more are
                // taken here.
                std::copy_n(rest.begin(), take, m_length_bytes.begin() + m_length_have);
                m_length_have += take;
                used += take;
                if (m_length_have == m_length_bytes.size()) {
                    m_length = 0;
                    for (const std::uint8_t b : m_length_bytes) {
                        m_length = (m_length << 8) | b;
                    }
                    // Refused before a single body byte is read.
                    m_state = m_length == 0 || m_length > m_max ? State::OutOfRange : State::Body;
                }
                break;
            }
            case State::Body: {
                const std::size_t take =
                    static_cast<std::size_t>(std::min<std::uint64_t>(rest.size(), wanted()));
                m_body.insert(m_body.end(), rest.begin(),
                              rest.begin() + static_cast<std::ptrdiff_t>(take));
                used += take;
                if (m_body.size() == m_length) {
                    m_state = State::Complete;
                }
                break;
            }
            default:
                break;
        }
    }
    return used;
}

}  // namespace qv::sync_host
