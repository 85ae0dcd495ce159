// The integration switch and the registration of the native-messaging host
// with the browsers.
//
// On this system a browser finds a native-messaging host by a manifest file
// in a per-user folder of its own, so writing that file is the
// registration and deleting it the unregistration. The two manifests are
// written to the data folder first; each browser's file is a byte-for-byte
// copy of the one for its family. Nothing is started as a subprocess.
#pragma once

#include "bridge/state.hpp"
#include "vault/base/env.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::bridge {

inline constexpr std::string_view kFlagFileName = "browser-integration.on";
inline constexpr std::string_view kChromiumManifestName = "com.quorvane.vault.json";
inline constexpr std::string_view kFirefoxManifestName = "com.quorvane.vault.firefox.json";
inline constexpr std::string_view kHostProgramName = "quorvane-vault-host";

// The data folder's file of that name, the folder created (0700) when
// missing; nothing when the folder cannot be named.
std::optional<std::filesystem::path> app_data_path(const vault::Env& env, std::string_view name);

// Integration is on unless the flag file's text, trimmed of white space at
// both ends, is exactly "0"; a missing, unreadable, non-UTF-8 or empty file
// means on.
bool read_integration_flag(const vault::Env& env);

// The commands. bridge_set_enabled stores the flag, writes the flag file
// ("1" or "0") and registers or unregisters; it never fails.
bool bridge_status(BridgeState& state);
void bridge_set_enabled(const vault::Env& env, const HostPlaces& places, BridgeState& state,
                        bool enabled);

// Writes both manifests and every browser's copy, when the host program is
// present; failures pass silently.
void register_native_host(const vault::Env& env, const HostPlaces& places);

// The manifests' exact bytes: pretty JSON, keys in ascending order, two
// spaces, no line break after the last "}".
std::string chromium_manifest(std::string_view host_path, const std::vector<std::string>& ids);
std::string firefox_manifest(std::string_view host_path, std::string_view addon_id);

// "chrome-extension://<id>/" for each id, in order.
std::vector<std::string> extension_origins(const std::vector<std::string>& ids);

// The extension ids compiled into the program.
const std::vector<std::string>& chromium_extension_ids();
std::string_view firefox_addon_id();

// Each browser's manifest file, in the order they are written and deleted:
// Chrome, Edge, Brave, Chromium (the Chromium-family manifest) and Firefox
// (its own). Empty when neither the home nor the configuration folder is
// known.
struct BrowserManifest {
    std::filesystem::path path;
    bool firefox = false;
};
std::vector<BrowserManifest> browser_manifest_files(const HostPlaces& places);

}  // namespace qv::bridge
