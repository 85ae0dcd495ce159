// One message to the running program and its reply: through one bridge.txt
// to one loopback connection.
#pragma once

#include <quorvane/result.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::host {

// How long the host waits for the program at each step. Without them a
// program that accepts and never answers would hold the browser's
// extension for ever. The receive allows for a request that waits while the
// program finishes a long command of its own.
struct Deadlines {
    std::chrono::milliseconds connect{3'000};
    std::chrono::milliseconds send{10'000};
    std::chrono::milliseconds receive{60'000};
};

// The longest reply taken from the program, its line feed not counted.
inline constexpr std::size_t kMaxReply = 16'777'216;

// Sends the token line, the message and a line feed to the program that
// `bridge_file` names, and returns its reply line without the white space
// at its end (empty when the program closed without one). Fails with the
// host's error text for the step that failed.
Result<std::string, std::string_view> forward_to_bridge(const std::filesystem::path& bridge_file,
                                                        std::string_view message,
                                                        const Deadlines& deadlines);

}  // namespace qv::host
