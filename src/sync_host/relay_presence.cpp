#include "sync_host/relay_presence.hpp"

namespace qv::sync_host {

// Not in this build yet: no thread, no connection, no log line.
void spawn_relay_presence(const AppHandle& app, const PairState& pair, std::string device_id,
                          std::string rendezvous_hex) {
    (void)app;
    (void)pair;
    (void)device_id;
    (void)rendezvous_hex;
}

}  // namespace qv::sync_host
