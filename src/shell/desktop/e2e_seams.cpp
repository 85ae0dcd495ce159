// Compiled into the test build only: what the end-to-end harness needs to
// reach that a person would reach through the tray or a native dialog.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSocketNotifier>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "shell/desktop/program.hpp"
#include "shell/desktop/webview_debugging.hpp"
#include "shell/framework/main_window.hpp"
#include "shell/framework/seams.hpp"
#include "sync_host/testing/lan_port.hpp"

namespace qv::shell {

namespace {

// What the commands' thread records and the harness's facilities read on
// the window's: the commands handled, those dropped and their times.
std::mutex& record_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& handled() {
    static std::vector<std::string> names;
    return names;
}

// The facilities that exist for the harness; the channel asks them first.
std::map<std::string, Facility, std::less<>>& test_facilities() {
    static std::map<std::string, Facility, std::less<>> facilities;
    return facilities;
}

void register_test_facility(std::string name, Facility facility) {
    test_facilities()[std::move(name)] = std::move(facility);
}

// What the next native dialogs answer, in order, instead of showing.
std::deque<QJsonValue>& dialog_answers() {
    static std::deque<QJsonValue> answers;
    return answers;
}

// Commands the harness has the program drop unanswered, as if the page had
// never sent them (a page that does not react to an event, say).
std::set<std::string>& dropped() {
    static std::set<std::string> names;
    return names;
}

// Commands from standard input, one JSON object {"cmd":..., "args":...} a
// line, for harnesses that drive the program without its page (the
// bridge's black-box tests). Each answer is one line on standard output,
// "qv-e2e " then {"ok":<result>} or {"err":<text>}. Two names reach the
// window: test.window (its state) and test.hide_window; test.handled lists
// the commands handled so far, the page's among them. The rest are
// commands, queued behind the page's and answered from the commands'
// thread; the harness waits for each answer before its next line.
void write_answer(const nlohmann::json& answer) {
    const std::string out = "qv-e2e " + answer.dump() + "\n";
    (void)!::write(STDOUT_FILENO, out.data(), out.size());
}

void answer_stdin_line(Application& app, const std::string& line) {
    const nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        write_answer({{"err", "bad line"}});
        return;
    }
    const std::string name = request["cmd"];
    MainWindow* w = app.window(kMainWindow);
    if (name == "test.window") {
        write_answer({{"ok", {{"visible", w->isVisible()}, {"minimized", w->isMinimized()}}}});
    } else if (name == "test.hide_window") {
        w->hide();
        write_answer({{"ok", nullptr}});
    } else if (name == "test.handled") {
        const std::lock_guard lock(record_mutex());
        write_answer({{"ok", handled()}});
    } else {
        std::string args = request.value("args", nlohmann::json::object()).dump();
        app.in_order([&app, name, args = std::move(args)] {
            const CommandAnswer got = app.run_command(name, args);
            if (got.ok) {
                write_answer({{"ok", nlohmann::json::parse(got.body, nullptr, false)}});
            } else {
                write_answer({{"err", got.body}});
            }
            if (got.done) {
                got.done();
            }
        });
    }
}

void install_stdin_commands(Application& app) {
    if (std::getenv("QV_E2E_STDIN_COMMANDS") == nullptr) {
        return;
    }
    auto* notifier =
        new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, QCoreApplication::instance());
    auto pending = std::make_shared<std::string>();
    QObject::connect(notifier, &QSocketNotifier::activated, [&app, notifier, pending] {
        char chunk[65536];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            notifier->setEnabled(false);
            return;
        }
        pending->append(chunk, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending->find('\n')) != std::string::npos;) {
            const std::string line = pending->substr(0, end);
            pending->erase(0, end + 1);
            answer_stdin_line(app, line);
        }
    });
}

// How long the last call of each command took in the handler, for the
// harness's figures beside what the page saw.
std::map<std::string, double>& handler_ms() {
    static std::map<std::string, double> times;
    return times;
}

}  // namespace

namespace seams {

const char* support_origin() {
    return std::getenv("QV_E2E_SUPPORT_ORIGIN");
}

const char* update_endpoint() {
    return std::getenv("QV_E2E_UPDATE_ENDPOINT");
}

const char* update_public_key() {
    return std::getenv("QV_E2E_UPDATE_PUBLIC_KEY");
}

const char* program_file() {
    return std::getenv("QV_E2E_PROGRAM_FILE");
}

const char* ca_file() {
    return std::getenv("QV_E2E_CA_FILE");
}

const Facility* facility(std::string_view name) {
    const auto it = test_facilities().find(name);
    return it == test_facilities().end() ? nullptr : &it->second;
}

std::optional<QJsonValue> dialog_answer() {
    if (dialog_answers().empty()) {
        return std::nullopt;
    }
    QJsonValue answer = dialog_answers().front();
    dialog_answers().pop_front();
    return answer;
}

}  // namespace seams

std::uint16_t lan_sync_port() {
    return sync_host::testing::test_lan_port();
}

// The harness reaches the page through the engine's debugging endpoint.
bool keeps_webview_debugging() {
    return true;
}

CommandHandler record_commands(CommandHandler handler) {
    return [handler = std::move(handler)](const std::string& name, const std::string& args) {
        {
            const std::lock_guard lock(record_mutex());
            handled().push_back(name);
            if (dropped().count(name) != 0) {
                return CommandAnswer{false, "dropped by the test harness", {}, {}};
            }
        }
        const auto start = std::chrono::steady_clock::now();
        CommandAnswer answer = handler(name, args);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        const std::lock_guard lock(record_mutex());
        handler_ms()[name] = ms;
        return answer;
    };
}

void install_e2e_seams(Application& app) {
    install_stdin_commands(app);
    register_test_facility(
        "test.tray_menu", [](Application& a, const QJsonObject& args, const Reply& reply) {
            reply.resolve(QJsonValue::Null);
            a.tray()->pick(args.value(QStringLiteral("id")).toString().toStdString());
        });
    register_test_facility(
        "test.drop_commands", [](Application&, const QJsonObject& args, const Reply& reply) {
            const std::lock_guard lock(record_mutex());
            dropped().clear();
            for (const QJsonValue& v : args.value(QStringLiteral("names")).toArray()) {
                dropped().insert(v.toString().toStdString());
            }
            reply.resolve(QJsonValue::Null);
        });
    register_test_facility("test.handled_commands",
                           [](Application&, const QJsonObject&, const Reply& reply) {
                               const std::lock_guard lock(record_mutex());
                               QJsonArray names;
                               for (const std::string& name : handled()) {
                                   names.append(QString::fromStdString(name));
                               }
                               reply.resolve(names);
                           });
    register_test_facility(
        "test.command_time", [](Application&, const QJsonObject& args, const Reply& reply) {
            const std::lock_guard lock(record_mutex());
            const auto it =
                handler_ms().find(args.value(QStringLiteral("name")).toString().toStdString());
            reply.resolve(it == handler_ms().end() ? QJsonValue() : QJsonValue(it->second));
        });
    register_test_facility(
        "test.dialog_answers", [](Application&, const QJsonObject& args, const Reply& reply) {
            dialog_answers().clear();
            for (const QJsonValue& v : args.value(QStringLiteral("answers")).toArray()) {
                dialog_answers().push_back(v);
            }
            reply.resolve(QJsonValue::Null);
        });
    register_test_facility("test.close_window",
                           [](Application& a, const QJsonObject&, const Reply& reply) {
                               reply.resolve(QJsonValue::Null);
                               a.window(kMainWindow)->close();
                           });
    // The sizes a person can give the window, for the screenshots; the
    // window's own minimum still holds.
    register_test_facility("test.resize_window",
                           [](Application& a, const QJsonObject& args, const Reply& reply) {
                               a.window(kMainWindow)
                                   ->resize(args.value(QStringLiteral("width")).toInt(),
                                            args.value(QStringLiteral("height")).toInt());
                               reply.resolve(QJsonValue::Null);
                           });
    register_test_facility("test.window",
                           [](Application& a, const QJsonObject&, const Reply& reply) {
                               const MainWindow* w = a.window(kMainWindow);
                               QJsonObject state;
                               state.insert(QStringLiteral("visible"), w->isVisible());
                               state.insert(QStringLiteral("minimized"), w->isMinimized());
                               state.insert(QStringLiteral("width"), w->width());
                               state.insert(QStringLiteral("height"), w->height());
                               state.insert(QStringLiteral("minWidth"), w->minimumWidth());
                               state.insert(QStringLiteral("minHeight"), w->minimumHeight());
                               state.insert(QStringLiteral("title"), w->windowTitle());
                               state.insert(QStringLiteral("trayAvailable"), Tray::available());
                               reply.resolve(state);
                           });
}

}  // namespace qv::shell
