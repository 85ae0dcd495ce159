// Relay presence: for each paired device with a rendezvous id, one thread
// that keeps a connection parked at the relay for that device's phone.
#pragma once

#include "sync_host/app_handle.hpp"
#include "sync_host/pair_state.hpp"

#include <string>

namespace qv::sync_host {

// Starts the device's presence thread, which ends at its first pass after
// the device has left the list; starts nothing when the rendezvous id does
// not decode to 32 bytes, or when the handle starts no threads. Called at
// start-up for every stored device with a rendezvous id and at each pairing,
// never with a lock held.
void spawn_relay_presence(const AppHandle& app, const PairState& pair, std::string device_id,
                          std::string rendezvous_hex);

}  // namespace qv::sync_host
