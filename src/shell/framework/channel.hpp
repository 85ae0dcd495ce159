// The page's one way in: a call slot and two signals, JSON text both ways,
// published to our own page through a web channel.
#pragma once

#include <QObject>
#include <QString>

namespace qv::shell {

class Application;
class MainWindow;

class CommandChannel final : public QObject {
    Q_OBJECT
public:
    CommandChannel(Application& app, MainWindow& window);

    void send_reply(int id, bool ok, const QString& body) { emit reply(id, ok, body); }
    void send_event(const QString& name, const QString& payload) { emit event(name, payload); }

public slots:
    // `args` is the JSON text of the argument object. Every call answers
    // through `reply` with the same id, exactly once.
    void call(int id, const QString& name, const QString& args);

signals:
    // ok: `body` is the result's JSON text; otherwise the error text.
    void reply(int id, bool ok, const QString& body);
    void event(const QString& name, const QString& payload);

private:
    Application& m_app;
    MainWindow& m_window;
};

}  // namespace qv::shell
