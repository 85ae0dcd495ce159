// Starting the phone sync host with the program.
#pragma once

#include "sync_host/app_handle.hpp"
#include "sync_host/pairing/pair_state.hpp"

#include <filesystem>
#include <optional>

namespace qv::sync_host {

// Called once by set-up. Creates the data folder (0700) and remembers it in
// the state, loads the paired devices (a missing or unreadable file gives
// none and is left as it is), logs the start line and the relay line, starts
// a relay presence thread for every device with a rendezvous id and the
// local-network server thread. Without a folder the sync host runs on the
// in-memory list alone and logs nothing. Reports nothing to its caller.
void start_sync_host(const AppHandle& app, const PairState& managed,
                     const std::optional<std::filesystem::path>& data_folder);

}  // namespace qv::sync_host
