// How the duplicate finder tells which site a login belongs to.
#pragma once

#include <string>
#include <string_view>

namespace qv::vault {

// The host of a login's address, lower-cased: what lies after the scheme and
// any user information and before the path and port, without leading
// "www." prefixes.
std::string login_host(std::string_view url);

// The registrable part of that host, the text logins are grouped by: the
// last two labels, or three under a country's second-level ending; a host
// of fewer than three labels is its own key. Empty for an address without a
// host.
std::string domain_key(std::string_view url);

}  // namespace qv::vault
