// How the sync host replaces the files of its own in the data folder (the
// paired devices, the trimmed log): whole, crash-safely, private to the
// user, and never leaving behind the temporary file of a write that was cut
// short, which may hold the pairing tokens.
#pragma once

#include <quorvane/result.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::sync_host {

// Replaces the file with the text (mode 0600) within a lock beside it that
// every copy of the program takes to write that file, after removing what
// a writer that died mid-write left there. Fails with the system's text.
Result<void, std::string> replace_own_file(const std::filesystem::path& path,
                                           std::string_view text);

// The same removal alone, within the same lock; for the start of the sync
// host.
void remove_own_leftovers(const std::filesystem::path& path);

// Whether the folder holds a file whose name begins with `prefix`.
bool holds_temp_named(const std::filesystem::path& dir, std::string_view prefix);

}  // namespace qv::sync_host
