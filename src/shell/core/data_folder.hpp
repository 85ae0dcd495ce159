// The per-user data folder. Kept to this one function so the platform
// layer can take it over without touching its callers.
#pragma once

#include <filesystem>
#include <optional>

namespace qv::shell {

// $XDG_DATA_HOME/com.quorvane.vault when that variable is an absolute path,
// else $HOME/.local/share/com.quorvane.vault; nothing when neither is set.
std::optional<std::filesystem::path> data_folder();

// Creates the folder (and its parents) when missing; the folder itself gets
// mode 0700. False when it cannot be made.
bool ensure_private_folder(const std::filesystem::path& folder);

}  // namespace qv::shell
