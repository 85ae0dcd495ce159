// `profiles.json` and `paired_devices.json` as files. Their readers treat a
// file that cannot be read as an empty list, and the next change rewrites
// it; so that one bad record does not cost every other profile or pairing,
// a caller that is about to overwrite a file in the `unreadable` state first
// keeps its bytes with `keep_unreadable_copy` (and does not overwrite it when
// that fails).
#pragma once

#include "records/device.hpp"
#include "records/profile.hpp"

#include <quorvane/result.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qv::records {

enum class FileState {
    missing,     // nothing at the path
    unreadable,  // something is there but could not be read or parsed
    read,
};

template <class T>
struct ListFile {
    FileState state = FileState::missing;
    std::vector<T> records;  // empty unless `read`
};

ListFile<Profile> read_profile_file(const std::filesystem::path& path);
ListFile<Device> read_device_file(const std::filesystem::path& path);

// Copies the file at `path` to "<name>.unreadable-<unix_seconds>" beside it
// (with "-1", "-2", ... added when that name is taken) and returns the copy's
// path, or the system's error text.
qv::Result<std::filesystem::path, std::string> keep_unreadable_copy(
    const std::filesystem::path& path, std::uint64_t unix_seconds);

}  // namespace qv::records
