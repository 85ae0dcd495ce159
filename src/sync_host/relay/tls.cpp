#include "sync_host/relay/connection.hpp"

#include <openssl/crypto.h>

namespace qv::sync_host {

namespace relay_connection {

namespace {

// Presence threads are never joined, so one may still be inside the TLS
// library when the process exits; the library must not free its state at
// exit under it (the system reclaims it anyway). This has to come before
// the library's first use, hence at start-up.
[[maybe_unused]] const bool kNoCleanupAtExit =
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

}  // namespace

// One context for every TLS connection of the process, made at the first
// one and never destroyed: presence threads are never joined, and the
// socket library's TLS set-up is torn down at exit under any context made
// after that. Each connection sets its own host name check.
ssl::context& shared_tls_context() {
    static ssl::context* const context = [] {
        auto* made = new ssl::context(ssl::context::tls_client);
        // The system's trusted roots (SSL_CERT_FILE and SSL_CERT_DIR
        // override them, as for every program using the library).
        error_code ignored;
        made->set_default_verify_paths(ignored);
        SSL_CTX_set_min_proto_version(made->native_handle(), TLS1_2_VERSION);
        return made;
    }();
    return *context;
}

}  // namespace relay_connection

RelayOpened open_tls_relay(const RelayAddress& address, const RelayLimits& limits) {
    return relay_connection::open_at<true>(address, limits);
}

void prepare_relay_client() {
    (void)relay_connection::shared_tls_context();
}

}  // namespace qv::sync_host
