// Compiled into the test build only: what the end-to-end harness needs to
// reach that a person would reach through the tray or a native dialog.
#include <QJsonArray>
#include <QJsonObject>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "shell/desktop/program.hpp"
#include "shell/framework/main_window.hpp"

namespace qv::shell {

namespace {

std::vector<std::string>& handled() {
    static std::vector<std::string> names;
    return names;
}

// Commands the harness has the program drop unanswered, as if the page had
// never sent them (a page that does not react to an event, say).
std::set<std::string>& dropped() {
    static std::set<std::string> names;
    return names;
}

// How long the last call of each command took in the handler, for the
// harness's figures beside what the page saw.
std::map<std::string, double>& handler_ms() {
    static std::map<std::string, double> times;
    return times;
}

}  // namespace

CommandHandler record_commands(CommandHandler handler) {
    return [handler = std::move(handler)](const std::string& name, const std::string& args) {
        handled().push_back(name);
        if (dropped().count(name) != 0) {
            return CommandAnswer{false, "dropped by the test harness", {}};
        }
        const auto start = std::chrono::steady_clock::now();
        CommandAnswer answer = handler(name, args);
        handler_ms()[name] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        return answer;
    };
}

void install_e2e_seams(Application& app) {
    app.register_test_facility(
        "test.tray_menu", [](Application& a, const QJsonObject& args, const Reply& reply) {
            reply.resolve(QJsonValue::Null);
            a.tray()->pick(args.value(QStringLiteral("id")).toString().toStdString());
        });
    app.register_test_facility(
        "test.drop_commands", [](Application&, const QJsonObject& args, const Reply& reply) {
            dropped().clear();
            for (const QJsonValue& v : args.value(QStringLiteral("names")).toArray()) {
                dropped().insert(v.toString().toStdString());
            }
            reply.resolve(QJsonValue::Null);
        });
    app.register_test_facility("test.handled_commands",
                               [](Application&, const QJsonObject&, const Reply& reply) {
                                   QJsonArray names;
                                   for (const std::string& name : handled()) {
                                       names.append(QString::fromStdString(name));
                                   }
                                   reply.resolve(names);
                               });
    app.register_test_facility(
        "test.command_time", [](Application&, const QJsonObject& args, const Reply& reply) {
            const auto it =
                handler_ms().find(args.value(QStringLiteral("name")).toString().toStdString());
            reply.resolve(it == handler_ms().end() ? QJsonValue() : QJsonValue(it->second));
        });
    app.register_test_facility(
        "test.dialog_answers", [](Application& a, const QJsonObject& args, const Reply& reply) {
            std::vector<QJsonValue> answers;
            for (const QJsonValue& v : args.value(QStringLiteral("answers")).toArray()) {
                answers.push_back(v);
            }
            a.script_dialog_answers(std::move(answers));
            reply.resolve(QJsonValue::Null);
        });
    app.register_test_facility("test.close_window",
                               [](Application& a, const QJsonObject&, const Reply& reply) {
                                   reply.resolve(QJsonValue::Null);
                                   a.window(kMainWindow)->close();
                               });
    app.register_test_facility("test.window",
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
