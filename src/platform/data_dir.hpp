// The per-user data folder, where the program keeps its vaults, profiles
// and settings. The desktop program and the native-messaging host find it
// by the same rule.
#pragma once

#include <quorvane/result.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::platform {

// The folder's own name under the user's data home.
inline constexpr std::string_view kAppFolderName = "com.quorvane.vault";

// The answer when no data home can be named.
inline constexpr std::string_view kUnknownPathText = "unknown path";

// $XDG_DATA_HOME/<name> when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/<name> when HOME is; otherwise "unknown path". Nothing
// on disk is looked at or created.
Result<std::filesystem::path, std::string> data_dir_for(
    std::optional<std::string_view> xdg_data_home, std::optional<std::string_view> home,
    std::string_view folder_name = kAppFolderName);

// The same rule over this process's environment.
Result<std::filesystem::path, std::string> data_dir(std::string_view folder_name = kAppFolderName);

}  // namespace qv::platform
