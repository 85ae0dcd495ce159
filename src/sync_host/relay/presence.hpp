// Relay presence: for each paired device with a rendezvous id, one thread
// that keeps a connection parked at the relay for that device's phone.
#pragma once

#include "sync_host/app_handle.hpp"
#include "sync_host/pairing/pair_state.hpp"
#include "sync_host/relay/client.hpp"
#include "sync_host/relay/session.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace qv::sync_host {

// Pause after a failed connection attempt.
inline constexpr std::chrono::seconds kRelayRetryDelay{5};
// Pause after a failed park message, and after a parked connection that
// ended without a hello soon after parking (a relay that accepts and closes
// at once would otherwise be called in a tight loop).
inline constexpr std::chrono::seconds kRelayParkRetryDelay{3};
// A parked connection that ends sooner than this without a hello counts as
// closed at once.
inline constexpr std::chrono::seconds kRelayQuickEnd{1};
// Pause after a hello the desktop turned away, doubled with every refusal
// in a row up to the longest; a relay that answers every park with a bad
// hello would otherwise get a new connection, often with a TLS handshake,
// as fast as it can refuse. A hello that is served starts it over.
inline constexpr std::chrono::milliseconds kRelayRefusalPause{1'000};
inline constexpr std::chrono::seconds kRelayRefusalPauseMax{30};
// Whatever a pass ends with, the next connection attempt starts at least
// this long after the one before.
inline constexpr std::chrono::seconds kRelayAttemptSpacing{1};

struct PresenceOptions {
    // Read afresh on every pass.
    std::function<std::string()> relay_url;
    RelayLimits limits;
    std::function<void(std::chrono::milliseconds)> sleep;
    // The clock the pauses are measured on.
    std::function<std::chrono::steady_clock::time_point()> now;
};

// relay_url(), the client's limits, a real sleep and the steady clock.
PresenceOptions default_presence_options();

// The state of a presence thread; none when the rendezvous id does not
// decode to 32 bytes.
std::optional<PresenceTarget> make_presence_target(const AppHandle& app, const PairState& pair,
                                                   std::string device_id,
                                                   std::string_view rendezvous_hex);

// The thread body: passes of membership check, connect, park, one exchange
// and drop, until a pass finds the device gone.
void relay_presence_loop(PresenceTarget target, const PresenceOptions& options);

// Starts the device's presence thread, which ends at its first pass after
// the device has left the list; starts nothing when the rendezvous id does
// not decode to 32 bytes, or when the handle starts no threads. Called at
// start-up for every stored device with a rendezvous id and at each pairing,
// never with a lock held.
void spawn_relay_presence(const AppHandle& app, const PairState& pair, std::string device_id,
                          std::string rendezvous_hex);

}  // namespace qv::sync_host
