// The tray icon and its menu.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <quorvane/result.hpp>

class QIcon;
class QMenu;
class QSystemTrayIcon;

namespace qv::shell {

class Application;

struct MenuEntry {
    std::string id;
    std::string text;
};

struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    enum class Button { Left, Right, Middle };
    enum class State { Pressed, Released };
    Kind kind = Kind::Click;
    Button button = Button::Left;
    State state = State::Released;
};

struct TrayConfig {
    std::string tooltip;
    std::vector<MenuEntry> menu;
    std::function<void(Application&, const std::string& id)> on_menu;
    std::function<void(Application&, const TrayIconEvent&)> on_icon;
};

class Tray final : public QObject {
    Q_OBJECT
public:
    // Fails when the window icon is missing or the menu has no entries.
    static Result<std::unique_ptr<Tray>, std::string> build(Application& app, TrayConfig config);
    ~Tray() override;

    // False on a bare X server: the icon exists but nobody shows it.
    static bool available();

    // What the menu entry does when picked; the test build calls it directly.
    void pick(const std::string& id);

private:
    Tray(Application& app, TrayConfig config);

    Application& m_app;
    TrayConfig m_config;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

}  // namespace qv::shell
