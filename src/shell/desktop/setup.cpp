#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/integration.hpp"
#include "bridge/server.hpp"
#include "shell/desktop/program.hpp"
#include "sync_host/sync_host.hpp"
#include "vault/base/env.hpp"
#include "vault/base/session.hpp"

namespace qv::shell {

bool read_integration_flag(Application& app) {
    return bridge::read_integration_flag(app.state<vault::Env>());
}

void start_bridge_server(Application& app) {
    // Called from a connection thread that holds Session: queued to the
    // event loop, never waited for.
    auto show_window = [&app] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&app] { show_main_window(app); }, Qt::QueuedConnection);
    };
    bridge::start_bridge_server(bridge::BridgeServices{
        app.state<vault::Session>(), app.state<vault::ActivePath>(),
        app.state<bridge::BridgeState>(), app.state<vault::Env>(), std::move(show_window)});
}

void register_native_host(Application& app) {
    bridge::register_native_host(app.state<vault::Env>(), app.state<bridge::HostPlaces>());
}

void start_sync_host(Application& app) {
    sync_host::AppHandle& handle = app.state<sync_host::AppHandle>();
    handle.session = &app.state<vault::Session>();
    // Sync threads tell the page through the event loop, which alone may
    // touch the window.
    handle.send_event = [&app](std::string_view event) {
        QCoreApplication* loop = QCoreApplication::instance();
        if (loop == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(
            loop, [&app, name = std::string(event)] { app.emit_event(name, "null"); },
            Qt::QueuedConnection);
    };
    handle.lan_port = lan_sync_port();
    sync_host::start_sync_host(handle, app.state<sync_host::PairState>(), app.data_folder());
}

namespace {

// The tray, built once everything beside the window has started; a tray
// that cannot be built ends start-up, as a failed set-up does.
void build_tray(Application& app) {
    TrayConfig tray;
    tray.tooltip = "Quorvane Vault";
    tray.menu = {
        {"tray_show", "Open Quorvane Vault"}, {"tray_lock", "Lock vault"}, {"tray_quit", "Quit"}};
    tray.on_menu = on_tray_menu_event;
    tray.on_icon = on_tray_icon_event;
    auto built = Tray::build(app, std::move(tray));
    if (!built) {
        std::fprintf(stderr, "set-up failed: %s\n", built.error().c_str());
        std::fflush(stderr);
        std::_Exit(kFatalExit);
    }
    app.set_tray(std::move(built).value());
    if (!Tray::available()) {
        std::fprintf(stderr,
                     "no system tray here: closing the window minimises it instead of hiding it\n");
    }
}

}  // namespace

Result<void, std::string> setup(Application& app) {
    // What starts beside the window runs on the commands' thread, ahead of
    // every command, so the window's thread draws the first screen without
    // waiting on sockets and disk, and no command sees the states before
    // they are set. The steps keep their order, and the tray follows them.
    app.in_order([&app] {
        bridge::set_integration_enabled(app.state<bridge::BridgeState>(),
                                        read_integration_flag(app));
        start_bridge_server(app);
        // Registration follows a second reading, not the stored flag.
        if (read_integration_flag(app)) {
            register_native_host(app);
        }
        start_sync_host(app);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&app] { build_tray(app); }, Qt::QueuedConnection);
    });
    install_e2e_seams(app);
    return {};
}

}  // namespace qv::shell
