// The five requests of the browser extension: status, open, match, get and
// save.
#pragma once

#include "bridge/state.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace qv::bridge {

// Answers one parsed request line; every outcome is a reply object (keys
// in ascending order). Takes BridgeState and releases it before Session;
// Session is held only while the vault is read or changed, and the replies
// of "match" and "get" are made after it is let go. "save" copies
// ActivePath while Session is held.
nlohmann::json handle_bridge_request(BridgeServices& services, const nlohmann::json& request);

// Whether the host of `url` is `domain`, a subdomain of it, or a parent
// domain of it ("www." prefixes aside, letter case aside). An empty domain
// or host never matches.
bool url_matches_domain(std::string_view url, std::string_view domain);

// The text without any character of the Unicode White_Space property.
std::string strip_whitespace(std::string_view utf8);

}  // namespace qv::bridge
