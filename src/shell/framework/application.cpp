#include "shell/framework/application.hpp"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>

#include <cstdio>

#include "platform/data_dir.hpp"
#include "platform/files.hpp"
#include "shell/core/cached_answers.hpp"
#include "shell/core/command_queue.hpp"
#include "shell/core/facility_grant.hpp"
#include "shell/core/url_scope.hpp"
#include "shell/framework/channel.hpp"
#include "shell/framework/main_window.hpp"
#include "shell/framework/scheme_handler.hpp"
#include "shell/framework/tray.hpp"

namespace qv::shell {

namespace {

QString compact(const QJsonValue& value) {
    // QJsonDocument holds only objects and arrays; a scalar is written
    // inside a one-element array and taken back out.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

QIcon icon_from(const WindowIcon& rgba) {
    const QImage image(rgba.data(), kIconSize, kIconSize, kIconSize * 4, QImage::Format_RGBA8888);
    return QIcon(QPixmap::fromImage(image.copy()));
}

void register_app_scheme() {
    QWebEngineUrlScheme scheme(QByteArray(kAppScheme.data(), kAppScheme.size()));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    // Secure so the page is a secure context; local so no web page can load
    // it, and local access so our page may load its own files (which are
    // local too); CORS so the module script and style sheet, fetched in CORS
    // mode, load. The page's policy and settings keep it away from file:.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::LocalAccessAllowed | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void register_core_facilities(Application& app) {
    app.register_facility(
        "event.listen", [](Application& a, const QJsonObject& args, const Reply& reply) {
            const QString event = args.value(QStringLiteral("event")).toString();
            if (event.isEmpty()) {
                reply.reject(QStringLiteral("event.listen needs the name of an event."));
                return;
            }
            reply.resolve(a.listen(event.toStdString()));
        });
    app.register_facility("event.unlisten",
                          [](Application& a, const QJsonObject& args, const Reply& reply) {
                              a.unlisten(args.value(QStringLiteral("id")).toInt());
                              reply.resolve(QJsonValue::Null);
                          });
    app.register_facility("window.title",
                          [](Application& a, const QJsonObject&, const Reply& reply) {
                              MainWindow* window = a.window(kMainWindow);
                              reply.resolve(window ? window->windowTitle() : QString());
                          });
}

}  // namespace

Reply::Reply(CommandChannel* channel, int id)
    : m_channel(channel), m_id(id), m_answered(std::make_shared<bool>(false)) {}

void Reply::resolve(const QJsonValue& value) const {
    if (!*m_answered) {
        *m_answered = true;
        m_channel->send_reply(m_id, true, compact(value));
    }
}

void Reply::resolve_json(std::string_view json, std::shared_ptr<const std::string> bytes) const {
    if (*m_answered) {
        return;
    }
    *m_answered = true;
    m_channel->send_answer(m_id, json, std::move(bytes));
}

void Reply::reject(const QString& text) const {
    if (!*m_answered) {
        *m_answered = true;
        m_channel->send_reply(m_id, false, text);
    }
}

Application::Application(const AppContext& context, StateRegistry& states,
                         CachedAnswers& cached_answers, CommandHandler handler,
                         std::vector<WindowEventHandler> window_handlers)
    : m_context(context),
      m_states(states),
      m_cached_answers(cached_answers),
      m_handler(std::move(handler)),
      m_commands(std::make_unique<CommandQueue>()),
      m_window_handlers(std::move(window_handlers)) {
    register_core_facilities(*this);
}

Application::~Application() {
    // The commands still queued are run (a save the page asked for is made),
    // and their answers go nowhere.
    m_commands.reset();
    close_windows();
}

void Application::close_windows() {
    m_tray.reset();
    m_windows.clear();
    m_channel = nullptr;
}

MainWindow* Application::window(std::string_view label) const {
    for (const auto& w : m_windows) {
        if (w->label() == label) {
            return w.get();
        }
    }
    return nullptr;
}

void Application::emit_event(std::string_view name, std::string_view payload_json) {
    if (m_channel == nullptr) {
        return;
    }
    for (const auto& [id, event] : m_listeners) {
        if (event == name) {
            m_channel->send_event(
                QString::fromUtf8(name.data(), static_cast<int>(name.size())),
                QString::fromUtf8(payload_json.data(), static_cast<int>(payload_json.size())));
            return;
        }
    }
}

void Application::exit(int code) {
    QApplication::exit(code);
}

std::optional<std::filesystem::path> Application::data_folder() const {
    auto folder = platform::data_dir();
    if (!folder) {
        return std::nullopt;
    }
    return std::move(folder).value();
}

void Application::register_facility(std::string name, Facility facility) {
    m_facilities[std::move(name)] = std::move(facility);
}

const Facility* Application::facility(std::string_view name) const {
    const auto it = m_facilities.find(name);
    return it == m_facilities.end() ? nullptr : &it->second;
}

CommandAnswer Application::run_command(const std::string& name, const std::string& args_json) {
    if (!m_handler) {
        m_unhandled = not_found_text(name);
        return {false, m_unhandled, {}, {}};
    }
    return m_handler(name, args_json);
}

void Application::in_order(std::function<void()> job) {
    // Once the queue has ended (the application is going), nothing more
    // runs: what lets go of an answer late may still ask.
    if (m_commands) {
        m_commands->post(std::move(job));
    }
}

void Application::set_tray(std::unique_ptr<Tray> tray) {
    m_tray = std::move(tray);
}

void Application::add_window(std::unique_ptr<MainWindow> window) {
    if (m_channel == nullptr) {
        m_channel = &window->channel();
    }
    m_windows.push_back(std::move(window));
}

void Application::notify_window_event(MainWindow& window, WindowEvent& event) {
    for (const WindowEventHandler& handler : m_window_handlers) {
        handler(window, event);
    }
}

int Application::listen(std::string event) {
    const int id = m_next_listener++;
    m_listeners.emplace(id, std::move(event));
    return id;
}

void Application::unlisten(int id) {
    m_listeners.erase(id);
}

AppBuilder::AppBuilder() : m_states(new StateRegistry) {}

AppBuilder::~AppBuilder() = default;

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
    m_plugins.push_back(std::move(plugin));
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
    m_setup = std::move(hook);
    return *this;
}

AppBuilder& AppBuilder::start_data(StartData data) {
    m_start_data = std::move(data);
    return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
    m_window_handlers.push_back(std::move(handler));
    return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
    m_handler = std::move(handler);
    return *this;
}

Result<int, std::string> AppBuilder::run(AppContext context, int argc, char** argv) {
    register_app_scheme();
    // QApplication keeps a reference to the count for its whole life.
    static int s_argc = 0;
    s_argc = argc;
    QApplication qapp(s_argc, argv);
    QApplication::setApplicationName(QString::fromStdString(context.product_name));
    QApplication::setApplicationVersion(QString::fromStdString(context.version_text));
    // The installed launcher entry is named after the identifier: desktops
    // tie the window to it (its name and icon in the task list) by this.
    QApplication::setDesktopFileName(QString::fromStdString(context.identifier));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(icon_from(context.window_icon));

    const AppContext ctx = std::move(context);
    // Declared in the order they must outlive each other: the pages (inside
    // the application's windows) go first, then the profile, then the
    // scheme handler the profile serves through, then the answers it serves.
    CachedAnswers cached_answers;
    AssetSchemeHandler scheme_handler(ctx, cached_answers, m_start_data);
    std::unique_ptr<QWebEngineProfile> profile;
    Application app(ctx, *m_states, cached_answers, m_handler, m_window_handlers);

    for (const auto& plugin : m_plugins) {
        plugin->init(app);
    }

    const std::optional<std::filesystem::path> folder = app.data_folder();
    if (folder && platform::create_private_dirs(*folder).ok()) {
        profile = std::make_unique<QWebEngineProfile>(QStringLiteral("webview"));
        const QString storage = QString::fromStdString((*folder / "webview").string());
        profile->setPersistentStoragePath(storage);
        profile->setCachePath(storage);
    } else {
        std::fprintf(stderr, "no data folder: the page's settings last only until exit\n");
        profile = std::make_unique<QWebEngineProfile>();
    }
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->installUrlSchemeHandler(QByteArray(kAppScheme.data(), kAppScheme.size()),
                                     &scheme_handler);

    app.add_window(std::make_unique<MainWindow>(app, ctx.window, profile.get()));
    app.window(ctx.window.label)->show();

    if (m_setup) {
        Result<void, std::string> set_up = m_setup(app);
        if (!set_up) {
            return fail("set-up failed: " + set_up.error());
        }
    }
    return QApplication::exec();
}

}  // namespace qv::shell
