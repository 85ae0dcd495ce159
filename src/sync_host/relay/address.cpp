/*
 * Takes a relay URL apart into TLS flag, host, port and target, and decides which addresses may be
 * contacted. relay_address_for parses first and then applies the plaintext rule; redirect_target
 * sends an absolute location back through it, so a redirect meets the same rules as the first
 * address. Nothing here resolves a name or keeps state between calls, and a refusal comes back as
 * a text.
 */
#include "sync_host/relay/address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace qv::sync_host {

namespace {

// Folds only the first argument, so the second must already be lower case. The sizes are compared
// first because std::equal reads as many characters of the second as the first has.
bool equals_lower(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

bool is_ipv6_literal(const std::string& host) {
    in6_addr address{};
    return ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

// What may follow the host: printable ASCII without spaces, so the request
// line the target goes into stays one line.
bool is_target_char(char c) {
    return c > 0x20 && c < 0x7f && c != '#';
}

}  // namespace

std::string RelayAddress::host_header() const {
    std::string text = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    // The scheme's own port is left out: wss on 443 gives "host", wss on 80 gives "host:80".
    if (port != (tls ? 443 : 80)) {
        text += ':';
        text += std::to_string(port);
    }
    return text;
}

std::string RelayAddress::url() const {
    return std::string(tls ? "wss://" : "ws://") + host_header() + (target == "/" ? "" : target);
}

Result<RelayAddress, std::string> parse_relay_address(std::string_view url) {
    RelayAddress address;
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) {
        return fail("not a ws:// or wss:// address");
    }
    const std::string_view scheme = url.substr(0, scheme_end);
    if (equals_lower(scheme, "wss")) {
        address.tls = true;
    } else if (!equals_lower(scheme, "ws")) {
        return fail("not a ws:// or wss:// address");
    }
    std::string_view rest = url.substr(scheme_end + 3);
    // Without a path, find_first_of gives npos and the minimum brings it back to the end. For
    // "host:81/a?b" the authority is "host:81" and the target "/a?b".
    const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view target = rest.substr(authority_end);
    if (authority.find('@') != std::string_view::npos) {
        return fail("the relay address has a user part");
    }

    std::string_view port_text;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return fail("the relay address has a bad host");
        }
        address.host = std::string(authority.substr(1, close - 1));
        if (!is_ipv6_literal(address.host)) {
            return fail("the relay address has a bad host");
        }
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return fail("the relay address has a bad host");
            }
            port_text = after.substr(1);
            if (port_text.empty()) {
                return fail("the relay address has a bad port");
            }
        }
    } else {
        // An IPv6 address without brackets fails below: "::1" is cut at its first colon and leaves
        // an empty host, and "fe80::1" leaves ":1" as the port, which is no number.
        const std::size_t colon = authority.find(':');
        address.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            port_text = authority.substr(colon + 1);
            if (port_text.empty()) {
                return fail("the relay address has a bad port");
            }
        }
        if (address.host.empty() ||
            !std::all_of(address.host.begin(), address.host.end(), is_name_char)) {
            return fail("the relay address has a bad host");
        }
    }

    address.port = address.tls ? 443 : 80;
    if (!port_text.empty()) {
        unsigned value = 0;
        const auto [end, error] =
            std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
        // The conversion must use up the whole text: "80x" stops early, a sign is no digit, and
        // too large a number reports an error. Zero and 65536 convert well and are refused by the
        // range, which also keeps the cast to 16 bits lossless.
        if (error != std::errc() || end != port_text.data() + port_text.size() || value == 0 ||
            value > 65535) {
            return fail("the relay address has a bad port");
        }
        address.port = static_cast<std::uint16_t>(value);
    }

    if (target.find('#') != std::string_view::npos) {
        return fail("the relay address has a fragment");
    }
    if (!std::all_of(target.begin(), target.end(), is_target_char)) {
        return fail("the relay address has a bad path");
    }
    // "?x=1" becomes "/?x=1" and an empty target "/", so the result starts with a slash in either
    // case.
    address.target.clear();
    if (target.empty() || target.front() != '/') {
        address.target = '/';
    }
    address.target += target;
    return address;
}

bool is_loopback_host(std::string_view host) {
    if (!host.empty() && host.back() == '.') {
        host.remove_suffix(1);
    }
    if (equals_lower(host, "localhost")) {
        return true;
    }
    const std::string text(host);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        return IN6_IS_ADDR_LOOPBACK(&v6);
    }
    // Any other name counts as remote, even one that would resolve to a loopback address.
    return false;
}

Result<RelayAddress, std::string> relay_address_for(std::string_view url) {
    auto address = parse_relay_address(url);
    if (!address) {
        return address;
    }
    if (!address->tls && !is_loopback_host(address->host)) {
        return fail("plaintext ws:// refused for a relay that is not on this computer");
    }
    return address;
}

Result<RelayAddress, std::string> redirect_target(const RelayAddress& from,
                                                  std::string_view location) {
    // "//other/x" names another host, not a path; it goes on to relay_address_for, which refuses
    // it for lack of a scheme.
    if (!location.empty() && location.front() == '/' &&
        (location.size() < 2 || location[1] != '/')) {
        if (!std::all_of(location.begin(), location.end(), is_target_char)) {
            return fail("the relay redirected to a bad path");
        }
        // Host, port and TLS stay those of `from`, so an allowed `from` gives an allowed result
        // without a new check.
        RelayAddress next = from;
        next.target = std::string(location);
        return next;
    }
    auto next = relay_address_for(location);
    if (!next) {
        return fail("the relay redirected to an address refused here (" + next.error() + ")");
    }
    // The step up from ws to wss passes. After wss even a loopback ws address is refused, although
    // relay_address_for allows it.
    if (from.tls && !next->tls) {
        return fail("the relay redirected from wss:// to plaintext ws://");
    }
    return next;
}

}  // namespace qv::sync_host
