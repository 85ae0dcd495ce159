/*
 * Splits URLs into parts, and from these decides which addresses the scope patterns permit and
 * whether a page is the program's own. scope_allows parses the address once and tries the patterns
 * on it. pattern_matches reads a pattern that names a host with the same parse_url, so both sides
 * are normalised alike: lower-case scheme and host, no default port, a path that starts with a
 * slash. An address that does not parse is refused.
 */
#include "shell/core/url_scope.hpp"

#include <algorithm>
#include <charconv>

namespace qv::shell {

namespace {

char lower(char c) {
    // ASCII only, so the locale has no say in how schemes and hosts compare.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string to_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool valid_scheme(std::string_view s) {
    if (s.empty() || !is_alpha(s.front())) {
        return false;
    }
    return std::all_of(s.begin(), s.end(), [](char c) {
        return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
    });
}

bool valid_host(std::string_view h) {
    if (h.empty()) {
        return false;
    }
    if (h.front() == '[') {
        return h.size() > 2 && h.back() == ']' &&
               std::all_of(h.begin() + 1, h.end() - 1, [](char c) {
                   return is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f') || c == ':' ||
                          c == '.';
               });
    }
    return std::all_of(h.begin(), h.end(), [](char c) {
        return is_alpha(c) || is_digit(c) || c == '.' || c == '-' || c == '_';
    });
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    return std::nullopt;
}

// Iterative glob with "*" as the only wildcard.
bool glob_matches(std::string_view glob, std::string_view text) {
    std::size_t g = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (g < glob.size() && glob[g] == '*') {
            // The star first matches nothing; on a later mismatch it takes one more character and
            // matching resumes after it. With "/a*c" and "/abcc" it grows from nothing to "b",
            // then to "bc", and the last "c" matches. It crosses slashes too.
            star = g++;
            resume = t;
        } else if (g < glob.size() && glob[g] == text[t]) {
            ++g;
            ++t;
        } else if (star != std::string_view::npos) {
            g = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the end of the glob match the empty remainder.
    while (g < glob.size() && glob[g] == '*') {
        ++g;
    }
    return g == glob.size();
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Spaces, control and non-ASCII characters are refused, and so is the backslash, which
        // some URL readers take for a slash and would then see another host.
        if (u <= 0x20 || u >= 0x7f || c == '\\') {
            return std::nullopt;
        }
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || !valid_scheme(text.substr(0, colon))) {
        return std::nullopt;
    }
    Url url;
    url.scheme = to_lower(text.substr(0, colon));
    std::string_view after = text.substr(colon + 1);
    // An address such as "mailto:a@b" keeps "a@b" in rest and has no host.
    if (after.substr(0, 2) != "//") {
        url.rest = std::string(after);
        return url;
    }
    url.hierarchical = true;
    after.remove_prefix(2);
    const std::size_t end = after.find_first_of("/?#");
    std::string_view authority = after.substr(0, end);
    std::string_view rest = end == std::string_view::npos ? std::string_view{} : after.substr(end);
    // The last "@" ends the user part, so "a@b@host" gives "host".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        url.has_userinfo = true;
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    const std::size_t last_colon = authority.rfind(':');
    const std::size_t bracket = authority.rfind(']');
    // A colon inside brackets belongs to an IPv6 address: "[::1]" has no port, "[::1]:8080" has
    // 8080.
    if (last_colon != std::string_view::npos &&
        (bracket == std::string_view::npos || last_colon > bracket)) {
        host = authority.substr(0, last_colon);
        port = authority.substr(last_colon + 1);
    }
    if (!valid_host(host)) {
        return std::nullopt;
    }
    url.host = to_lower(host);
    if (!port.empty()) {
        unsigned value = 0;
        const auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // from_chars stops at the first character that is no digit, so "80x" is caught by the
        // pointer test.
        if (ec != std::errc{} || ptr != port.data() + port.size() || value == 0 || value > 65535) {
            return std::nullopt;
        }
        if (default_port(url.scheme) != value) {
            url.port = static_cast<std::uint16_t>(value);
        }
    }
    url.rest = std::string(rest);
    if (url.rest.empty() || url.rest.front() != '/') {
        url.rest.insert(0, 1, '/');
    }
    return url;
}

bool pattern_matches(std::string_view pattern, const Url& url) {
    const std::size_t colon = pattern.find(':');
    if (colon == std::string_view::npos || to_lower(pattern.substr(0, colon)) != url.scheme) {
        return false;
    }
    const std::string_view after = pattern.substr(colon + 1);
    if (after.substr(0, 2) != "//") {
        return after == "*";
    }
    if (!url.hierarchical) {
        return false;
    }
    if (after == "//*") {
        return true;
    }
    // A pattern with a named host is parsed like a URL, so its host and port
    // are compared as parts, never as text that "host@evil" could extend.
    const std::optional<Url> want = parse_url(pattern);
    if (!want || url.has_userinfo || want->host != url.host || want->port != url.port) {
        return false;
    }
    // Query and fragment are part of rest: the path "/a" does not match "/a?x", while "/a*" does.
    return glob_matches(want->rest, url.rest);
}

bool scope_allows(std::span<const std::string> patterns, std::string_view text) {
    const std::optional<Url> url = parse_url(text);
    if (!url) {
        return false;
    }
    // With no patterns, nothing is allowed.
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return pattern_matches(p, *url); });
}

bool is_local_page(std::string_view window_label, std::string_view page_url) {
    if (window_label != kMainWindow) {
        return false;
    }
    const std::optional<Url> url = parse_url(page_url);
    // The path is left open: whatever page the app's host serves counts as local.
    return url && url->hierarchical && url->scheme == kAppScheme && url->host == kAppHost &&
           !url->port && !url->has_userinfo;
}

}  // namespace qv::shell
