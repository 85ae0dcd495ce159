/*
 * Opens a relay connection over plain TCP through the shared connection template.
 */
#include "sync_host/relay/connection.hpp"

namespace qv::sync_host {

RelayOpened open_plain_relay(const RelayAddress& address, const RelayLimits& limits) {
    return relay_connection::open_at<false>(address, limits);
}

}  // namespace qv::sync_host
