#include "bridge/integration.hpp"

#include "platform/files.hpp"
#include "vault/base/unicode.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace qv::bridge {

namespace fs = std::filesystem;

namespace {

// The flag file holds one byte; anything much longer is "any other text"
// (on) without being read whole.
constexpr std::uint64_t kMaxFlagFileBytes = 4096;

std::optional<fs::path> absolute_env_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return fs::path(value);
}

// Invalid UTF-8 in a path (the host program's folder) comes out as U+FFFD,
// as the manifests are text.
std::string pretty(const nlohmann::json& object) {
    return object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json manifest_body(std::string_view host_path) {
    return {
        {"description", "Quorvane Vault native messaging host"},
        {"name", "com.quorvane.vault"},
        {"path", std::string(host_path)},
        {"type", "stdio"},
    };
}

// Registration runs at every start, and every write is flushed to disk: a
// manifest that already holds its bytes is left as it is.
bool holds(const fs::path& file, std::string_view bytes) {
    const auto current = platform::read_regular_file(file, bytes.size());
    return current && current->size() == bytes.size() &&
           std::equal(current->begin(), current->end(), bytes.begin(),
                      [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

bool write_manifest(const fs::path& file, const std::string& bytes, unsigned mode) {
    return holds(file, bytes) || platform::write_file_atomic(file, bytes, mode).ok();
}

// Writes a copy of a manifest in one browser's folder (the stand-in for
// pointing that browser's host key at it). Browsers read it as the user, and
// it holds nothing secret.
void write_browser_copy(const fs::path& file, const std::string& bytes) {
    if (!platform::create_private_dirs(file.parent_path())) {
        return;
    }
    (void)write_manifest(file, bytes, platform::kUserFileMode & ~0022u);
}

}  // namespace

bool integration_enabled(BridgeState& state) {
    const std::lock_guard lock(state.mutex);
    return state.enabled;
}

void set_integration_enabled(BridgeState& state, bool enabled) {
    const std::lock_guard lock(state.mutex);
    state.enabled = enabled;
}

HostPlaces HostPlaces::system() {
    HostPlaces places;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        places.resource_dir = exe.parent_path();
    }
    places.home = absolute_env_path("HOME");
    places.config_home = absolute_env_path("XDG_CONFIG_HOME");
    return places;
}

std::optional<fs::path> app_data_path(const vault::Env& env, std::string_view name) {
    const auto& dir = env.data_dir();
    if (!dir) {
        return std::nullopt;
    }
    (void)platform::create_private_dirs(*dir);
    return *dir / fs::path(std::string(name));
}

bool read_integration_flag(const vault::Env& env) {
    const auto path = app_data_path(env, kFlagFileName);
    if (!path) {
        return true;
    }
    const auto bytes = platform::read_regular_file(*path, kMaxFlagFileBytes);
    if (!bytes) {
        return true;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!vault::is_valid_utf8(text)) {
        return true;
    }
    return vault::trim_unicode_space(text) != "0";
}

bool bridge_status(BridgeState& state) {
    return integration_enabled(state);
}

void bridge_set_enabled(const vault::Env& env, const HostPlaces& places, BridgeState& state,
                        bool enabled) {
    // The state changes first: a flag file that cannot be written only
    // makes the next start fall back to the file's old content.
    set_integration_enabled(state, enabled);
    if (const auto path = app_data_path(env, kFlagFileName)) {
        (void)platform::write_file_atomic(*path, std::string_view(enabled ? "1" : "0"));
    }
    if (enabled) {
        register_native_host(env, places);
        return;
    }
    // Unregistering does not depend on the host program being there.
    for (const BrowserManifest& browser : browser_manifest_files(places)) {
        (void)platform::remove_file(browser.path);
    }
}

std::vector<std::string> extension_origins(const std::vector<std::string>& ids) {
    std::vector<std::string> origins;
    origins.reserve(ids.size());
    for (const std::string& id : ids) {
        origins.push_back("chrome-extension://" + id + "/");
    }
    return origins;
}

std::string chromium_manifest(std::string_view host_path, const std::vector<std::string>& ids) {
    nlohmann::json object = manifest_body(host_path);
    object["allowed_origins"] = extension_origins(ids);
    return pretty(object);
}

std::string firefox_manifest(std::string_view host_path, std::string_view addon_id) {
    nlohmann::json object = manifest_body(host_path);
    object["allowed_extensions"] = nlohmann::json::array({std::string(addon_id)});
    return pretty(object);
}

const std::vector<std::string>& chromium_extension_ids() {
    static const std::vector<std::string> ids{QV_CHROMIUM_EXTENSION_ID_1,
                                              QV_CHROMIUM_EXTENSION_ID_2};
    return ids;
}

std::string_view firefox_addon_id() {
    return QV_FIREFOX_ADDON_ID;
}

std::vector<BrowserManifest> browser_manifest_files(const HostPlaces& places) {
    std::vector<BrowserManifest> files;
    std::optional<fs::path> config = places.config_home;
    if (!config && places.home) {
        config = *places.home / ".config";
    }
    if (config) {
        for (const char* browser :
             {"google-chrome", "microsoft-edge", "BraveSoftware/Brave-Browser", "chromium"}) {
            files.push_back(
                {*config / browser / "NativeMessagingHosts" / std::string(kChromiumManifestName),
                 false});
        }
    }
    if (places.home) {
        // Firefox looks the file up by the host's name, so its copy is named
        // like the Chromium one while holding the Firefox content.
        files.push_back({*places.home / ".mozilla" / "native-messaging-hosts" /
                             std::string(kChromiumManifestName),
                         true});
    }
    return files;
}

void register_native_host(const vault::Env& env, const HostPlaces& places) {
    if (places.resource_dir.empty()) {
        return;
    }
    const fs::path host = places.resource_dir / "resources" / std::string(kHostProgramName);
    if (!platform::path_exists(host)) {
        return;
    }
    const std::string host_path = host.string();
    const std::vector<BrowserManifest> browsers = browser_manifest_files(places);

    // Each family's browser copies are written only when the data-folder
    // manifest was.
    const auto register_family = [&](std::string_view name, const std::string& bytes,
                                     bool firefox) {
        const auto path = app_data_path(env, name);
        if (!path || !write_manifest(*path, bytes, platform::kPrivateFileMode)) {
            return;
        }
        for (const BrowserManifest& browser : browsers) {
            if (browser.firefox == firefox) {
                write_browser_copy(browser.path, bytes);
            }
        }
    };
    register_family(kChromiumManifestName, chromium_manifest(host_path, chromium_extension_ids()),
                    false);
    register_family(kFirefoxManifestName, firefox_manifest(host_path, firefox_addon_id()), true);
    // The external-extension entries have no per-user form on this system:
    // browsers here read them only from system folders.
}

}  // namespace qv::bridge
