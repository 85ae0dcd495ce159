// Our small application framework on Qt: the application handle that
// commands, handlers and threads hold, and the builder that assembles it.
// Only this folder and the program itself see Qt.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quorvane/result.hpp>

#include "shell/core/app_context.hpp"
#include "shell/core/command_handler.hpp"
#include "shell/core/command_queue.hpp"
#include "shell/core/state_registry.hpp"

class QApplication;
class QWebEngineProfile;

namespace qv::shell {

// The exit code of a program that cannot go on: a failed start-up, or a
// page that cannot be shown.
inline constexpr int kFatalExit = 101;

class Application;
class CommandChannel;
class CachedAnswers;
class MainWindow;
class Tray;

// Answers one page call exactly once; copies share the call, and the first
// answer wins.
class Reply final {
public:
    Reply(CommandChannel* channel, int id);
    void resolve(const QJsonValue& value) const;
    // `bytes` are the text `json` lies in, which a large answer is held in
    // as it is.
    void resolve_json(std::string_view json, std::shared_ptr<const std::string> bytes) const;
    void reject(const QString& text) const;

private:
    CommandChannel* m_channel;
    int m_id;
    std::shared_ptr<bool> m_answered;
};

// A framework facility the page may call by name, when the grant allows it.
using Facility = std::function<void(Application& app, const QJsonObject& args, const Reply& reply)>;

struct WindowEvent {
    enum class Kind { CloseRequested, Other };
    Kind kind = Kind::Other;
    bool close_prevented = false;
    void prevent_close() { close_prevented = true; }
};

using SetupHook = std::function<Result<void, std::string>(Application&)>;
using WindowEventHandler = std::function<void(MainWindow&, WindowEvent&)>;

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    // Called once, after the application handle exists and before any
    // window; registers the plugin's facilities.
    virtual void init(Application& app) = 0;
};

// A facility's text argument; empty when it is absent or not a text.
inline QString text_arg(const QJsonObject& args, const char* key) {
    return args.value(QLatin1String(key)).toString();
}

class Application final {
public:
    Application(const AppContext& context, StateRegistry& states, CachedAnswers& cached_answers,
                CommandHandler handler, std::vector<WindowEventHandler> window_handlers);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    const AppContext& context() const { return m_context; }
    // Large answers waiting for the page to fetch them.
    CachedAnswers& cached_answers() const { return m_cached_answers; }

    template <class T>
    T& state() const {
        return m_states.get<T>();
    }

    // nullptr when no window carries the label.
    MainWindow* window(std::string_view label) const;

    // Delivers an event to the page's listeners of that name; the payload is
    // a JSON text. Without a listener nothing is sent.
    void emit_event(std::string_view name, std::string_view payload_json);

    // Ends the event loop; run() then returns `code`.
    void exit(int code);

    std::optional<std::filesystem::path> data_folder() const;

    void register_facility(std::string name, Facility facility);
    const Facility* facility(std::string_view name) const;

    // Runs one command of the page's; only ever called from a job of
    // in_order, so that commands run one at a time and in order.
    CommandAnswer run_command(const std::string& name, const std::string& args_json);
    // Queues the job behind every command and job queued before it, to run
    // off the window's thread. A job that must reach the window or the page
    // goes back to the event loop for it.
    void in_order(std::function<void()> job);
    // The same queue, for work let go of on any thread, even after the
    // application: from the queue's end on, what it posts is dropped.
    CommandQueue::Handle in_order_handle() const { return m_commands->handle(); }

    // The tray, once the set-up hook has built it.
    void set_tray(std::unique_ptr<Tray> tray);
    Tray* tray() const { return m_tray.get(); }

    // Framework internals, used by the builder and the channel.
    void add_window(std::unique_ptr<MainWindow> window);
    void notify_window_event(MainWindow& window, WindowEvent& event);
    void set_channel(CommandChannel* channel) { m_channel = channel; }
    int listen(std::string event);
    void unlisten(int id);
    void close_windows();

private:
    const AppContext& m_context;
    StateRegistry& m_states;
    CachedAnswers& m_cached_answers;
    CommandHandler m_handler;
    std::string m_unhandled;  // the answer when there is no handler
    // Ended first when the application goes, before the windows its jobs
    // answer through.
    std::unique_ptr<CommandQueue> m_commands;
    std::vector<WindowEventHandler> m_window_handlers;
    std::vector<std::unique_ptr<MainWindow>> m_windows;
    std::unique_ptr<Tray> m_tray;
    CommandChannel* m_channel = nullptr;
    std::map<std::string, Facility, std::less<>> m_facilities;
    std::map<int, std::string> m_listeners;
    int m_next_listener = 1;
};

class AppBuilder final {
public:
    AppBuilder();
    ~AppBuilder();

    AppBuilder& plugin(std::unique_ptr<Plugin> plugin);

    template <class T, class... Args>
    AppBuilder& manage(Args&&... args) {
        m_states->place<T>(std::forward<Args>(args)...);
        return *this;
    }
    // A state placed before; it lives as long as the process.
    template <class T>
    T& state() const {
        return m_states->get<T>();
    }

    AppBuilder& setup(SetupHook hook);
    // What the start page carries to the page (see inject_start_data); made
    // on the window's thread whenever the page is loaded.
    AppBuilder& start_data(StartData data);
    AppBuilder& on_window_event(WindowEventHandler handler);
    AppBuilder& invoke_handler(CommandHandler handler);

    // Creates the windows of the context, calls the set-up hook and runs the
    // event loop on this thread. Answers the exit code once the application
    // ends, or why it could not be built or set up.
    Result<int, std::string> run(AppContext context, int argc, char** argv);

private:
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    // Never freed: threads that outlive the event loop may still hold the
    // states, and the process ends without shut-down work.
    StateRegistry* m_states;
    SetupHook m_setup;
    StartData m_start_data;
    std::vector<WindowEventHandler> m_window_handlers;
    CommandHandler m_handler;
};

}  // namespace qv::shell
