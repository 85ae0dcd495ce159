// The program's own process, for the page: a restart once an update is in
// place.
#pragma once

#include <memory>

#include "shell/framework/application.hpp"

namespace qv::shell {

// Registers "process.restart": starts the program anew with the arguments
// it was given, then ends this one.
std::unique_ptr<Plugin> process_plugin();

}  // namespace qv::shell
