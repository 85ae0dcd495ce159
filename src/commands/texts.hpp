// The command layer's own texts for the user. The bodies' texts live with
// the bodies; these are the framework's.
#pragma once

#include <string>
#include <string_view>

namespace qv::commands::texts {

// The answer to a name that matches no command (and no facility: the shell
// answers unknown facility names with the same text).
inline std::string not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found.";
}

// The answer to a call that threw (the shell's channel answers a facility
// that threw with the same text).
inline std::string command_failed(std::string_view what) {
    return "The command failed: " + std::string(what);
}

}  // namespace qv::commands::texts
