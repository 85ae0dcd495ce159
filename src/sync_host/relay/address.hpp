// The relay's address: a ws:// or wss:// URL taken apart, and what the
// presence threads allow it to be. The relay sees the pairing token and the
// vault file cross it, so plain ws:// is only for a relay on this computer.
#pragma once

#include <quorvane/result.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::sync_host {

struct RelayAddress {
    bool tls = false;  // wss
    std::string host;  // a name, an IPv4 literal, or an IPv6 literal without brackets
    std::uint16_t port = 0;
    std::string target;  // the path and query, "/" at least

    // "host" or "host:port" as the Host header wants it, brackets around IPv6.
    std::string host_header() const;
    // Back to a URL, for error texts.
    std::string url() const;
};

// Takes apart "ws://host[:port][/path][?query]" or the same with wss (the
// scheme in either case); the port defaults to 80 or 443. Refuses any other
// scheme, a user part, a fragment, an empty host or port, a port out of
// range, and bytes that cannot stand in a request line.
Result<RelayAddress, std::string> parse_relay_address(std::string_view url);

// 127.0.0.0/8, ::1 and "localhost" (either case, with or without a final dot).
bool is_loopback_host(std::string_view host);

// The address parsed and allowed: plain ws:// only to a loopback host.
Result<RelayAddress, std::string> relay_address_for(std::string_view url);

// Where a redirect of the opening handshake leads from `from`: an absolute
// ws or wss URL, or a path on the same relay. Never from wss to ws, and the
// rules of relay_address_for hold for the new address too.
Result<RelayAddress, std::string> redirect_target(const RelayAddress& from,
                                                  std::string_view location);

}  // namespace qv::sync_host
