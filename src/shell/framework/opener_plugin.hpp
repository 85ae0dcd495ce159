// Opens an address in the system's browser, for the page's links out.
#pragma once

#include <memory>

#include "shell/framework/application.hpp"

namespace qv::shell {

// Registers "opener.open_url" {url}: opens the address when it lies within
// the opener's scope, and refuses it otherwise.
std::unique_ptr<Plugin> opener_plugin();

}  // namespace qv::shell
