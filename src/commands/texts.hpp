// The command layer's own texts for the user. The bodies' texts live with
// the bodies; these are the framework's, and the interim answers of the
// commands whose subsystems are not in this build yet.
#pragma once

#include <string>
#include <string_view>

namespace qv::commands::texts {

inline constexpr std::string_view kPhoneSyncUnavailable = "Phone sync is not available yet.";

// The answer to a name that matches no command (and no facility: the shell
// answers unknown facility names with the same text).
inline std::string not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found.";
}

}  // namespace qv::commands::texts
