// The browser bridge's managed state and what its parts take from the
// program around them.
#pragma once

#include "vault/base/env.hpp"
#include "vault/base/session.hpp"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace qv::bridge {

// Whether browser integration is on. Its lock is a leaf: it is held only to
// copy or store the flag, and released before Session is taken.
struct BridgeState final {
    std::mutex mutex;
    bool enabled = false;
};

bool integration_enabled(BridgeState& state);
void set_integration_enabled(BridgeState& state, bool enabled);

// Where registration looks and writes: the folder of the desktop program
// (its resource directory; the host program lies in its "resources"
// folder) and the user's home and configuration folders, under which each
// browser looks for native-messaging host manifests.
struct HostPlaces {
    std::filesystem::path resource_dir;
    std::optional<std::filesystem::path> home;
    std::optional<std::filesystem::path> config_home;  // $XDG_CONFIG_HOME when absolute

    // The running program's folder and this process's environment.
    static HostPlaces system();
};

// What the request handler and the server borrow for the life of the
// process.
struct BridgeServices {
    vault::Session& session;
    vault::ActivePath& active;
    BridgeState& state;
    const vault::Env& env;
    // Hands "show, unminimise, focus" of the main window to the main
    // thread's event loop and returns at once: it runs while Session is held,
    // and a command on the main thread may be waiting for Session.
    std::function<void()> show_main_window;
};

}  // namespace qv::bridge
