// The desktop program on our framework: start, set-up, window and tray
// handlers, and the hooks the later subsystems plug into.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <quorvane/result.hpp>

#include "shell/core/command_handler.hpp"
#include "shell/framework/application.hpp"
#include "shell/framework/tray.hpp"

namespace qv::shell {

// Assembles the application and runs it; answers the exit code. Fatal
// start-up failures end the process with 101 from inside.
int run(int argc, char** argv);

Result<void, std::string> setup(Application& app);

void on_window_event(MainWindow& window, WindowEvent& event);
void show_main_window(Application& app);
void on_tray_menu_event(Application& app, const std::string& id);
void on_tray_icon_event(Application& app, const TrayIconEvent& event);

// What "Lock vault" in the tray does inside the program before it tells the
// page, so that a page that does not answer cannot keep the vault open. It
// runs in the order of the page's commands, off the window's thread.
using LockHook = std::function<void(Application&)>;
void set_tray_lock_hook(LockHook hook);

// Hooks of the subsystems that start beside the window; the sync host's
// does nothing until it arrives.
bool read_integration_flag(Application& app);
void start_bridge_server(Application& app);
void register_native_host(Application& app);
void start_sync_host(Application& app);

// The test build's seams of the program itself (the shell's are in
// framework/seams.hpp): in desktop the handler unchanged, no seams and the
// LAN sync port; in desktop-e2e the recorded handler, the harness's
// facilities and QV_TEST_LAN_PORT.
CommandHandler record_commands(CommandHandler handler);
void install_e2e_seams(Application& app);
std::uint16_t lan_sync_port();

}  // namespace qv::shell
