// Putting a verified update in place of the program's own file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include <quorvane/result.hpp>

namespace qv::shell {

// Replaces the program file at `program` (links followed to the real file)
// with `bytes`, which take its permission bits. The new file is written
// whole beside the old one and renamed over it, so the program file is at
// every moment either the old program or the whole new one. Only for bytes
// whose signature has passed.
Result<void, std::string> replace_program_file(const std::filesystem::path& program,
                                               std::span<const std::uint8_t> bytes);

}  // namespace qv::shell
