// One attempt at one relay address, over plain TCP or over TLS
// (connection.cpp, the only file with the socket library's WebSocket in it,
// beside transport.cpp with its TLS). Private to the sync host.
#pragma once

#include "sync_host/relay/address.hpp"
#include "sync_host/relay/client.hpp"
#include "sync_host/relay/session.hpp"

#include <memory>
#include <string>
#include <variant>

namespace qv::sync_host {

struct RelayRedirect {
    std::string location;
};

// What one address gave: a connection, a redirect or an error text.
using RelayOpened = std::variant<std::unique_ptr<RelayLink>, RelayRedirect, std::string>;

RelayOpened open_plain_relay(const RelayAddress& address, const RelayLimits& limits);
RelayOpened open_tls_relay(const RelayAddress& address, const RelayLimits& limits);

}  // namespace qv::sync_host
