// Which addresses the page may open or fetch, and whether a page is our
// own. URLs are parsed strictly (ASCII only, no backslashes, no blanks):
// the caller hands over its URL library's fully encoded form, so any text
// that parses differently in two places is refused rather than guessed at.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv::shell {

// The origin the embedded front end is served under.
inline constexpr std::string_view kAppScheme = "quorvane";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kMainWindow = "main";

struct Url {
    std::string scheme;         // lower case
    bool hierarchical = false;  // "scheme://authority..."
    bool has_userinfo = false;
    std::string host;                   // lower case; empty for non-hierarchical URLs
    std::optional<std::uint16_t> port;  // only when given and not the scheme's default
    std::string rest;                   // path, query and fragment ("/" when the path is empty)
};

std::optional<Url> parse_url(std::string_view text);

// One scope entry: "scheme:*" (anything of that scheme), "scheme://*" (any
// host), or "scheme://host[:port]/glob" where "*" in the glob matches any run
// of characters. An entry with a named host never matches a URL that
// carries user information.
bool pattern_matches(std::string_view pattern, const Url& url);

bool scope_allows(std::span<const std::string> patterns, std::string_view url);

// True only for the embedded front end's own origin shown in window "main".
bool is_local_page(std::string_view window_label, std::string_view page_url);

}  // namespace qv::shell
