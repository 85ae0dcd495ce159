/*
 * Opens a relay link by trying an address, following each redirect to a freshly checked one, and
 * stopping at the first link, error or refused redirect. The stream kind is chosen anew for each
 * address, since a redirect may lead from ws to wss.
 */
#include "sync_host/relay/client.hpp"

#include "sync_host/relay/address.hpp"
#include "sync_host/relay/open.hpp"

#include <string>
#include <utility>
#include <variant>

namespace qv::sync_host {

Result<std::unique_ptr<RelayLink>, std::string> connect_relay(std::string_view url,
                                                              const RelayLimits& limits) {
    auto address = relay_address_for(url);
    if (!address) {
        return address.failure();
    }
    RelayAddress at = std::move(address).value();
    for (int redirects = 0;; ++redirects) {
        auto opened = at.tls ? open_tls_relay(at, limits) : open_plain_relay(at, limits);
        if (auto* link = std::get_if<std::unique_ptr<RelayLink>>(&opened)) {
            return std::move(*link);
        }
        if (auto* error = std::get_if<std::string>(&opened)) {
            return fail(std::move(*error));
        }
        // Tested before following, so a limit of 3 allows four openings, and a redirect from the
        // fourth is the error.
        if (redirects == limits.max_redirects) {
            return fail("the relay redirected more than " + std::to_string(limits.max_redirects) +
                        " times");
        }
        auto next = redirect_target(at, std::get<RelayRedirect>(opened).location);
        if (!next) {
            return next.failure();
        }
        at = std::move(next).value();
    }
}

}  // namespace qv::sync_host
