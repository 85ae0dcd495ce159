#include <QCoreApplication>
#include <QMetaObject>

#include "shell/desktop/program.hpp"
#include "shell/framework/main_window.hpp"

namespace qv::shell {

namespace {

LockHook& lock_hook() {
    static LockHook hook;
    return hook;
}

}  // namespace

void set_tray_lock_hook(LockHook hook) {
    lock_hook() = std::move(hook);
}

void on_window_event(MainWindow& window, WindowEvent& event) {
    if (event.kind != WindowEvent::Kind::CloseRequested) {
        return;
    }
    // Without a tray a hidden window could never come back, so it is only
    // minimised there.
    if (Tray::available()) {
        window.hide();
    } else {
        window.showMinimized();
    }
    event.prevent_close();
}

void show_main_window(Application& app) {
    MainWindow* window = app.window(kMainWindow);
    if (window == nullptr) {
        return;
    }
    window->show();
    if (window->isMinimized()) {
        window->showNormal();
    }
    window->raise();
    window->activateWindow();
}

void on_tray_menu_event(Application& app, const std::string& id) {
    if (id == "tray_show") {
        show_main_window(app);
    } else if (id == "tray_lock") {
        // Behind the commands already queued, so that an unlock the page
        // sent before it cannot open the vault again after it; the page
        // hears of the lock once it holds.
        app.in_order([&app] {
            if (lock_hook()) {
                lock_hook()(app);
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&app] { app.emit_event("tray-lock", "null"); },
                Qt::QueuedConnection);
        });
    } else if (id == "tray_quit") {
        app.exit(0);
    }
}

void on_tray_icon_event(Application& app, const TrayIconEvent& event) {
    if (event.kind == TrayIconEvent::Kind::Click && event.button == TrayIconEvent::Button::Left &&
        event.state == TrayIconEvent::State::Released) {
        show_main_window(app);
    }
}

}  // namespace qv::shell
