#include "sync_host/own_files.hpp"

#include "platform/files.hpp"

#include <system_error>

namespace qv::sync_host {

namespace fs = std::filesystem;

Result<void, std::string> replace_own_file(const fs::path& path, std::string_view text) {
    // A temporary may only be removed while its writer cannot be at work:
    // another copy of the program writes the same file under the same lock.
    auto lock = platform::FileLock::take(platform::lock_path_for(path));
    if (!lock) {
        return lock.failure();
    }
    platform::remove_temp_leftovers(path);
    return platform::write_file_atomic(path, text, platform::kPrivateFileMode);
}

bool holds_temp_named(const fs::path& dir, std::string_view prefix) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().native().starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

void remove_own_leftovers(const fs::path& path) {
    // The lock is taken, and its file made, only when there is something to
    // remove.
    std::string prefix = ".";
    prefix += path.filename().string();
    prefix += ".tmp-";
    if (!holds_temp_named(path.parent_path(), prefix)) {
        return;
    }
    if (const auto lock = platform::FileLock::take(platform::lock_path_for(path)); lock) {
        platform::remove_temp_leftovers(path);
    }
}

}  // namespace qv::sync_host
