#include "shell/framework/process_plugin.hpp"

#include <QCoreApplication>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include "shell/framework/updater_plugin.hpp"

namespace qv::shell {

namespace {

class ProcessPlugin final : public Plugin {
public:
    std::string_view name() const override { return "process"; }
    void init(Application& app) override {
        // Named now: once an update has replaced the file, the running
        // program's own name for itself is gone.
        const QString program = program_file();
        app.register_facility(
            "process.restart", [program](Application& a, const QJsonObject&, const Reply& reply) {
                if (!QProcess::startDetached(program, QCoreApplication::arguments().mid(1))) {
                    reply.reject(QStringLiteral("Could not restart the program."));
                    return;
                }
                reply.resolve(QJsonValue::Null);
                QTimer::singleShot(0, [&a] { a.exit(0); });
            });
    }
};

}  // namespace

std::unique_ptr<Plugin> process_plugin() {
    return std::make_unique<ProcessPlugin>();
}

}  // namespace qv::shell
