/*
 * Works out the data folder from the environment and creates it, when missing, with mode 0700.
 */
#include "shell/core/data_folder.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

namespace qv::shell {

std::optional<std::filesystem::path> data_folder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative or empty value is passed over, and HOME decides.
    if (xdg != nullptr && xdg[0] == '/') {
        return std::filesystem::path(xdg) / "com.quorvane.vault";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(home) / ".local" / "share" / "com.quorvane.vault";
}

bool ensure_private_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) {
        return true;
    }
    std::filesystem::create_directories(folder.parent_path(), ec);
    // A failed mkdir still counts as success when the folder is there by now, as when another
    // process made it first.
    if (::mkdir(folder.c_str(), 0700) != 0 && !std::filesystem::is_directory(folder, ec)) {
        return false;
    }
    return true;
}

}  // namespace qv::shell
