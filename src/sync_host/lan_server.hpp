// The local-network sync server, on `lan_port` of every IPv4 interface.
#pragma once

#include "sync_host/app_handle.hpp"
#include "sync_host/pair_state.hpp"

namespace qv::sync_host {

// Thread body, started once by start_sync_host and never joined; returns
// only when the listener cannot be bound.
void lan_pairing_server(AppHandle app, PairState pair);

}  // namespace qv::sync_host
