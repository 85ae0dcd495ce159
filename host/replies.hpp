// What the host answers the browser when the running program cannot be
// reached. The texts are the product's own and reach the extension as they
// stand.
#pragma once

#include <string>
#include <string_view>

namespace qv::host {

inline constexpr std::string_view kNoAppDataDir = "no app data dir";
inline constexpr std::string_view kNotRunning = "Quorvane Vault is not running.";
inline constexpr std::string_view kBadBridgeFile = "bad bridge file";
inline constexpr std::string_view kLostConnection = "Lost connection to Quorvane Vault.";
inline constexpr std::string_view kNoResponse = "No response from Quorvane Vault.";

// {"ok":false,"error":<text>}: compact, `ok` first, no white space.
std::string error_reply(std::string_view text);

}  // namespace qv::host
