// Finding the running program: the bridge.txt files the host looks at, in
// order, and what it takes from them (the port on line 1, the token on
// line 2).
#pragma once

#include <quorvane/result.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::host {

// The program's own data folder, then the tester build's, each with its
// bridge.txt; built afresh for every message from the environment. Fails
// with "no app data dir" when no data home can be named.
Result<std::array<std::filesystem::path, 2>, std::string_view> bridge_file_candidates();

// The file's text, when it is a regular file of this user that no one else
// can write, holds valid UTF-8 and is no larger than any bridge.txt could
// be; "Quorvane Vault is not running." otherwise. Another user's file, or one
// others may write, could send the token and the browser's messages to a
// listener of their choosing.
Result<std::string, std::string_view> read_bridge_file(const std::filesystem::path& path);

struct BridgeAddress {
    std::uint16_t port = 0;
    std::string token;
};

// Line 1, trimmed, is the port: an optional "+", then decimal digits, at
// most 65535. Line 2, trimmed, is the token (empty when missing).
// "bad bridge file" when line 1 is missing, empty or not a port. The text
// must be valid UTF-8 (read_bridge_file checks it).
Result<BridgeAddress, std::string_view> parse_bridge_file(std::string_view text);

}  // namespace qv::host
