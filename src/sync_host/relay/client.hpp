// The WebSocket client of the relay presence threads, over plain TCP for a
// relay on this computer and over TLS for every other one. Each connection
// runs its own small event loop on the calling thread, one operation at a
// time, so every call blocks like a plain socket call but ends at its
// deadline; there is no shared runtime and no background thread.
#pragma once

#include "sync_host/relay/session.hpp"

#include <quorvane/result.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace qv::sync_host {

struct RelayLimits {
    // For resolving, connecting and both handshakes of one address; each
    // redirect starts again.
    std::chrono::milliseconds connect{30'000};
    // A read waits at most this long for bytes from the relay (any byte,
    // keep-alives and pings too, starts the wait again); a write gives up
    // when the relay takes no bytes for this long.
    std::chrono::milliseconds idle{70'000};
    // Redirects of the opening handshake followed.
    int max_redirects = 3;
};

// Makes the TLS set-up that every connection of the process shares; called
// on the starting thread before any presence thread runs, so that no thread
// makes it while the process exits.
void prepare_relay_client();

// Opens a WebSocket connection to the relay address (relay_address_for
// says which are allowed). A wss relay must show a certificate that the
// system's trusted roots vouch for, for the host name or address of the URL,
// over TLS 1.2 or later. The error is a text for the log line.
Result<std::unique_ptr<RelayLink>, std::string> connect_relay(std::string_view url,
                                                              const RelayLimits& limits = {});

}  // namespace qv::sync_host
