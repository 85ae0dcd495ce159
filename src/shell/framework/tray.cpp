/*
 * Puts an icon with a menu into the system tray and passes the user's actions to the callbacks in
 * its config. build checks what it needs before creating anything, then fills the menu, wires the
 * icon and shows it last. A picked entry reaches on_menu through pick with the entry's id; a click
 * on the icon reaches on_icon as a TrayIconEvent. The application is held by reference and must
 * outlive the tray.
 */
#include "shell/framework/tray.hpp"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include "shell/framework/application.hpp"

namespace qv::shell {

Tray::Tray(Application& app, TrayConfig config) : m_app(app), m_config(std::move(config)) {}

// Defined here because the header only forward-declares QMenu and QSystemTrayIcon, and unique_ptr
// needs the full types to delete them. The icon goes before the menu it points to, as members are
// destroyed in reverse order; setContextMenu takes no ownership.
Tray::~Tray() = default;

bool Tray::available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

Result<std::unique_ptr<Tray>, std::string> Tray::build(Application& app, TrayConfig config) {
    const QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) {
        return fail(std::string("the tray needs the window icon, and there is none"));
    }
    if (config.menu.empty()) {
        return fail(std::string("the tray menu has no entries"));
    }
    // The constructor is private, which rules out make_unique. From here on `config` has been
    // moved from, so the entries are read through m_config.
    std::unique_ptr<Tray> tray(new Tray(app, std::move(config)));
    tray->m_menu = std::make_unique<QMenu>();
    for (const MenuEntry& entry : tray->m_config.menu) {
        QAction* action = tray->m_menu->addAction(QString::fromStdString(entry.text));
        const std::string id = entry.id;
        Tray* self = tray.get();
        // The lambda owns a copy of the id. The tray's address stays the same when the unique_ptr
        // is returned, and as the context object it ends the connection when destroyed.
        QObject::connect(action, &QAction::triggered, self, [self, id] { self->pick(id); });
    }
    tray->m_icon = std::make_unique<QSystemTrayIcon>(icon);
    tray->m_icon->setToolTip(QString::fromStdString(tray->m_config.tooltip));
    // The menu opens on a right click through the context menu, and on a
    // left click below, after the icon handler has run.
    tray->m_icon->setContextMenu(tray->m_menu.get());
    Tray* self = tray.get();
    QObject::connect(tray->m_icon.get(), &QSystemTrayIcon::activated, self,
                     [self](QSystemTrayIcon::ActivationReason reason) {
                         // Starts as a released left click, and each case sets only what differs:
                         // a double click therefore reports the left button, a middle click the
                         // kind Click. An unknown reason returns before the callback and the menu.
                         TrayIconEvent event;
                         switch (reason) {
                             case QSystemTrayIcon::Trigger:
                                 event.button = TrayIconEvent::Button::Left;
                                 break;
                             case QSystemTrayIcon::DoubleClick:
                                 event.kind = TrayIconEvent::Kind::DoubleClick;
                                 break;
                             case QSystemTrayIcon::MiddleClick:
                                 event.button = TrayIconEvent::Button::Middle;
                                 break;
                             case QSystemTrayIcon::Context:
                                 event.button = TrayIconEvent::Button::Right;
                                 break;
                             case QSystemTrayIcon::Unknown:
                                 return;
                         }
                         if (self->m_config.on_icon) {
                             self->m_config.on_icon(self->m_app, event);
                         }
                         // Only the left click opens the menu here; a right click already gets it
                         // from setContextMenu. The tray must still exist at this point, so
                         // on_icon must not destroy it.
                         if (reason == QSystemTrayIcon::Trigger) {
                             self->m_menu->popup(QCursor::pos());
                         }
                     });
    tray->m_icon->show();
    return tray;
}

void Tray::pick(const std::string& id) {
    // The id is passed on without a check against the menu; with no callback set, a pick does
    // nothing.
    if (m_config.on_menu) {
        m_config.on_menu(m_app, id);
    }
}

}  // namespace qv::shell
