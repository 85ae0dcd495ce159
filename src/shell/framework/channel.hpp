// The page's one way in: a call slot and three signals, JSON text both ways,
// published to our own page through a web channel. A large answer does not
// travel inside the channel's own messages: the page gets a token and
// fetches the bytes from our scheme.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <string_view>

namespace qv::shell {

class Application;
class MainWindow;

class CommandChannel final : public QObject {
    Q_OBJECT
public:
    CommandChannel(Application& app, MainWindow& window);

    void send_reply(int id, bool ok, const QString& body) { emit reply(id, ok, body); }
    // A result's JSON text: held for the page to fetch when it is large and
    // there is room, otherwise sent as a reply. `bytes` are the text `json`
    // lies in, shared and wiped by their last holder, and held as they are.
    void send_answer(int id, std::string_view json, std::shared_ptr<const std::string> bytes);
    void send_event(const QString& name, const QString& payload) { emit event(name, payload); }

public slots:
    // `args` is the JSON text of the argument object. Every call answers
    // through `reply` with the same id, exactly once.
    void call(int id, const QString& name, const QString& args);

signals:
    // ok: `body` is the result's JSON text; otherwise the error text.
    void reply(int id, bool ok, const QString& body);
    // The result waits at the held-answer path under `token`, once.
    void held(int id, const QString& token);
    void event(const QString& name, const QString& payload);

private:
    Application& m_app;
    MainWindow& m_window;
};

}  // namespace qv::shell
