#include "sync_host/lan_server.hpp"

namespace qv::sync_host {

// Not in this build yet: nothing listens, nothing answers and nothing is
// logged, so no line claims a server that is not there.
void lan_pairing_server(AppHandle app, PairState pair) {
    (void)app;
    (void)pair;
}

}  // namespace qv::sync_host
