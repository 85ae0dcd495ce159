// One exchange with a phone through a parked relay connection: the hello,
// the status byte or the vault, and the phone's push, each one whole binary
// message. Written against RelayLink so that the same exchange runs over
// the WebSocket client and over the scripted links of the tests.
#pragma once

#include "sync_host/app_handle.hpp"
#include "sync_host/pairing/pair_state.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv::sync_host {

// The relay's keep-alive, a 4-byte binary message.
inline constexpr std::array<std::uint8_t, 4> kRelayKeepAlive = {'Q', 'V', 'K', 'A'};

// The largest message taken from the relay until the vault has been sent:
// a hello is 35 bytes.
inline constexpr std::size_t kRelayMessageMaxBeforeVault = 64 * 1024;
// After the vault: the phone's push flag and the largest push the
// local-network server takes.
inline constexpr std::size_t kRelayMessageMaxAfterVault = 64 * 1024 * 1024 + 1;

// A connection to the relay, used by one thread.
class RelayLink {
public:
    virtual ~RelayLink() = default;

    // Sends head then body as one binary message and flushes it; false when
    // that failed (the connection is then unusable).
    virtual bool send_binary(std::span<const std::uint8_t> head,
                             std::span<const std::uint8_t> body = {}) = 0;
    // The next binary message; nothing when the connection ended: a close
    // message, an error, a failed pong, the idle limit, or a message over
    // the limit. Text messages are skipped, pings answered with a pong of
    // the same payload.
    virtual std::optional<std::vector<std::uint8_t>> receive_message() = 0;
    // The largest message receive_message takes from now on.
    virtual void set_message_limit(std::size_t bytes) = 0;
};

// The next binary message that is not a keep-alive.
std::optional<std::vector<std::uint8_t>> receive_relay_binary(RelayLink& link);

// What a presence thread owns.
struct PresenceTarget {
    AppHandle app;
    PairState pair;
    std::string device_id;
    std::string rv_label;
    std::array<std::uint8_t, kTokenSize> rendezvous{};
    bool reported_unreachable = false;
};

enum class RelaySessionEnd {
    NoHello,  // the connection ended while parked
    Refused,  // a hello arrived and was answered with a refusal
    Served,   // a hello arrived and was served the vault or the wipe
};

// Runs one exchange on a parked connection; every outcome after the hello
// is one line of the sync log.
RelaySessionEnd serve_relay_session(RelayLink& link, const PresenceTarget& target);

}  // namespace qv::sync_host
