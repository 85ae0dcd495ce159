// HTTP for the page, to the addresses of its scope only (the support
// service), with the answer read within bounds.
#pragma once

#include <memory>

#include "shell/framework/application.hpp"

namespace qv::shell {

// Registers "http.fetch" {url, method, headers, body}: answers {status, url,
// headers, body}; an address outside the scope, before the request or at a
// redirect, is refused.
std::unique_ptr<Plugin> http_plugin();

}  // namespace qv::shell
