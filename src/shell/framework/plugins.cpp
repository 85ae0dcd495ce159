/*
 * Gives the page its links out, dialogs, restart and HTTP, and holds the request helpers beneath
 * them. Each plugin registers named handlers in init; a handler reads its JSON arguments and
 * answers through a Reply, at once or from a later signal. Network requests run from url_in_scope
 * through program_request to read_bounded, whose shared BoundedState ties together the arriving
 * data, the size limit and any refusal until the reply finishes. The TLS settings are made once
 * and shared by the requests.
 */
#include "shell/framework/plugins.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>
#include <QTimer>

#include <cstdlib>

#include "shell/core/url_scope.hpp"
#include "shell/framework/main_window.hpp"
#include "shell/framework/seams.hpp"
#include "shell/framework/updater_plugin.hpp"

namespace qv::shell {

namespace {

// Support answers are small; a body beyond this is refused, not buffered.
constexpr qint64 kMaxResponseBytes = 8 * 1024 * 1024;
// In milliseconds, so 30 seconds. Qt counts the time in which no bytes move, so a slow but steady
// transfer may take longer.
constexpr int kTransferTimeoutMs = 30000;

// What one reply has gathered so far, shared by its signal handlers and by the refusing function
// that read_bounded returns.
struct BoundedState {
    BoundedRead read;
    QByteArray body;
    // Doubles as the flag: empty means not refused, so a reason, too_large included, must not be
    // empty. Once set it stays, and later data is ignored.
    QString refused;
};

// Takes what has arrived; a reply still running is aborted once its answer
// is refused.
void take_arrived(QNetworkReply& response, BoundedState& state, bool running) {
    if (!state.refused.isEmpty()) {
        return;
    }
    const QVariant length = response.header(QNetworkRequest::ContentLengthHeader);
    // -1 stands for an unannounced length. It is never above the limit, so such an answer is
    // judged by the bytes that arrive.
    const qint64 announced = length.isValid() ? length.toLongLong() : qint64{-1};
    const QByteArray piece = response.readAll();
    // Refuses early on the announced length, or once the bytes would pass the limit. With a limit
    // of 8388608, a body of 8388000 and a piece of 1000 make 8389000, so the piece is dropped;
    // exactly 8388608 is still accepted.
    if (announced > state.read.max_bytes ||
        state.body.size() + piece.size() > state.read.max_bytes) {
        // Set before the abort, which may finish the reply at once.
        state.refused = state.read.too_large;
        if (running) {
            response.abort();
        }
        return;
    }
    state.body += piece;
    // The observer is optional and sees only accepted, non-empty pieces, after they have joined
    // the body.
    if (state.read.on_piece && !piece.isEmpty()) {
        state.read.on_piece(announced, piece);
    }
}

// A missing key and a value that is no string both give the empty string, so callers test for
// empty alone.
QString text_arg(const QJsonObject& args, const char* key) {
    return args.value(QLatin1String(key)).toString();
}

// As parent it owns the dialogs and is the window they block while open.
QWidget* dialog_parent(Application& app) {
    return app.window(kMainWindow);
}

// "Images (*.png *.jpg)" for each {name, extensions} filter.
QStringList name_filters(const QJsonObject& args) {
    QStringList filters;
    for (const QJsonValue& f : args.value(QStringLiteral("filters")).toArray()) {
        const QJsonObject filter = f.toObject();
        QStringList patterns;
        for (const QJsonValue& ext : filter.value(QStringLiteral("extensions")).toArray()) {
            patterns << QStringLiteral("*.") + ext.toString();
        }
        // Leaves out a filter that has no extensions, as it would match nothing.
        if (!patterns.isEmpty()) {
            filters << filter.value(QStringLiteral("name")).toString() + QStringLiteral(" (") +
                           patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
        }
    }
    return filters;
}

// Checks the address against the opener's scope, which is separate from the one for HTTP, before
// the desktop sees it.
class OpenerPlugin final : public Plugin {
public:
    std::string_view name() const override { return "opener"; }
    void init(Application& app) override {
        app.register_facility(
            "opener.open_url", [](Application& a, const QJsonObject& args, const Reply& reply) {
                const QString text = text_arg(args, "url");
                const std::optional<QUrl> url = url_in_scope(a.context().opener_scope, text);
                if (!url) {
                    reply.reject(QStringLiteral("Opening this address is not allowed: ") + text);
                    return;
                }
                if (!QDesktopServices::openUrl(*url)) {
                    reply.reject(QStringLiteral("Could not open ") + text);
                    return;
                }
                reply.resolve(QJsonValue::Null);
            });
    }
};

// Each handler tries the scripted answer first, then builds, connects and opens a dialog without
// waiting; the finished signal answers the page.
class DialogPlugin final : public Plugin {
public:
    std::string_view name() const override { return "dialog"; }
    void init(Application& app) override {
        app.register_facility(
            "dialog.open", [](Application& a, const QJsonObject& args, const Reply& reply) {
                if (answer_from_script(reply)) {
                    return;
                }
                QFileDialog* dialog = file_dialog(a, args);
                const bool multiple = args.value(QStringLiteral("multiple")).toBool();
                // A folder choice overrides the file modes, while "multiple" goes on to decide
                // between an array and a string.
                if (args.value(QStringLiteral("directory")).toBool()) {
                    dialog->setFileMode(QFileDialog::Directory);
                } else {
                    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles
                                                 : QFileDialog::ExistingFile);
                }
                finish_file_dialog(dialog, reply, multiple);
            });
        app.register_facility("dialog.save",
                              [](Application& a, const QJsonObject& args, const Reply& reply) {
                                  if (answer_from_script(reply)) {
                                      return;
                                  }
                                  QFileDialog* dialog = file_dialog(a, args);
                                  dialog->setAcceptMode(QFileDialog::AcceptSave);
                                  dialog->setFileMode(QFileDialog::AnyFile);
                                  finish_file_dialog(dialog, reply, false);
                              });
        app.register_facility(
            "dialog.message", [](Application& a, const QJsonObject& args, const Reply& reply) {
                if (answer_from_script(reply)) {
                    return;
                }
                QMessageBox* box = message_box(a, args, QMessageBox::Ok);
                // The result code is ignored, as there is nothing to choose: any way of closing
                // answers null.
                QObject::connect(box, &QMessageBox::finished, box,
                                 [reply](int) { reply.resolve(QJsonValue::Null); });
                box->open();
            });
        app.register_facility(
            "dialog.confirm", [](Application& a, const QJsonObject& args, const Reply& reply) {
                if (answer_from_script(reply)) {
                    return;
                }
                QMessageBox* box = message_box(a, args, QMessageBox::Ok | QMessageBox::Cancel);
                // The buttons exist because message_box was given both flags; an empty label
                // leaves Qt's wording.
                if (const QString ok = text_arg(args, "okLabel"); !ok.isEmpty()) {
                    box->button(QMessageBox::Ok)->setText(ok);
                }
                if (const QString cancel = text_arg(args, "cancelLabel"); !cancel.isEmpty()) {
                    box->button(QMessageBox::Cancel)->setText(cancel);
                }
                QObject::connect(box, &QMessageBox::finished, box, [reply, box](int) {
                    // Compares buttons, so closing the box without pressing OK counts as a
                    // refusal.
                    reply.resolve(box->clickedButton() == box->button(QMessageBox::Ok));
                });
                box->open();
            });
    }

private:
    // The test build answers dialogs from a script instead of showing them.
    static bool answer_from_script(const Reply& reply) {
        if (const std::optional<QJsonValue> answer = seams::dialog_answer()) {
            reply.resolve(*answer);
            return true;
        }
        return false;
    }

    static QFileDialog* file_dialog(Application& app, const QJsonObject& args) {
        auto* dialog = new QFileDialog(dialog_parent(app), text_arg(args, "title"),
                                       text_arg(args, "defaultPath"));
        if (const QStringList filters = name_filters(args); !filters.isEmpty()) {
            dialog->setNameFilters(filters);
        }
        return dialog;
    }

    static QMessageBox* message_box(Application& app, const QJsonObject& args,
                                    QMessageBox::StandardButtons buttons) {
        const QString kind = text_arg(args, "kind");
        // Anything other than "error" or "warning" is shown as information.
        const QMessageBox::Icon icon = kind == QLatin1String("error") ? QMessageBox::Critical
                                       : kind == QLatin1String("warning")
                                           ? QMessageBox::Warning
                                           : QMessageBox::Information;
        QString title = text_arg(args, "title");
        if (title.isEmpty()) {
            title = QString::fromStdString(app.context().product_name);
        }
        auto* box =
            new QMessageBox(icon, title, text_arg(args, "message"), buttons, dialog_parent(app));
        box->setAttribute(Qt::WA_DeleteOnClose);
        return box;
    }

    // Must come after the modes are set, since it opens the dialog. It returns at once, and the
    // lambda answers when the dialog closes.
    static void finish_file_dialog(QFileDialog* dialog, const Reply& reply, bool multiple) {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QFileDialog::finished, dialog,
                         [dialog, reply, multiple](int result) {
                             const QStringList files = dialog->selectedFiles();
                             // Cancelling and an empty selection both answer null, so front()
                             // below has an element to return.
                             if (result != QDialog::Accepted || files.isEmpty()) {
                                 reply.resolve(QJsonValue::Null);
                             } else if (multiple) {
                                 reply.resolve(QJsonArray::fromStringList(files));
                             } else {
                                 reply.resolve(files.front());
                             }
                         });
        dialog->open();
    }
};

class ProcessPlugin final : public Plugin {
public:
    std::string_view name() const override { return "process"; }
    void init(Application& app) override {
        // Named now: once an update has replaced the file, the running
        // program's own name for itself is gone.
        const QString program = program_file();
        app.register_facility(
            "process.restart", [program](Application& a, const QJsonObject&, const Reply& reply) {
                // The first argument is the program's own name, so mid(1) passes on only the real
                // ones. The new process starts before this one ends, so a failed start leaves the
                // program running and able to report it.
                if (!QProcess::startDetached(program, QCoreApplication::arguments().mid(1))) {
                    reply.reject(QStringLiteral("Could not restart the program."));
                    return;
                }
                reply.resolve(QJsonValue::Null);
                // Queued for a later turn of the event loop, so this handler and its answer are
                // done before the loop is told to end.
                QTimer::singleShot(0, [&a] { a.exit(0); });
            });
    }
};

class HttpPlugin final : public Plugin {
public:
    std::string_view name() const override { return "http"; }
    void init(Application& app) override {
        m_network = std::make_unique<QNetworkAccessManager>();
        QNetworkAccessManager* network = m_network.get();
        app.register_facility(
            "http.fetch", [network](Application& a, const QJsonObject& args, const Reply& reply) {
                // request_tls is called within the handler, which puts off loading TLS until the
                // page first fetches something.
                fetch(a, *network, request_tls(), args, reply);
            });
    }

private:
    static void fetch(Application& app, QNetworkAccessManager& network,
                      const QSslConfiguration& tls, const QJsonObject& args, const Reply& reply) {
        const QString text = text_arg(args, "url");
        const std::optional<QUrl> url = url_in_scope(app.context().http_scope, text);
        if (!url) {
            reply.reject(QStringLiteral("The URL is not allowed: ") + text);
            return;
        }
        // Every redirect comes back to us for the same scope check.
        QNetworkRequest request =
            program_request(*url, tls, QNetworkRequest::UserVerifiedRedirectPolicy);
        const QJsonObject headers = args.value(QStringLiteral("headers")).toObject();
        // The page's headers are set as raw bytes in UTF-8; a value that is no string becomes an
        // empty one.
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            request.setRawHeader(it.key().toUtf8(), it.value().toString().toUtf8());
        }
        QString method = text_arg(args, "method").toUpper();
        if (method.isEmpty()) {
            method = QStringLiteral("GET");
        }
        const QByteArray body = text_arg(args, "body").toUtf8();
        // get() carries no body, so a GET that has one goes out as a custom request like the other
        // methods.
        QNetworkReply* response = body.isEmpty() && method == QLatin1String("GET")
                                      ? network.get(request)
                                      : network.sendCustomRequest(request, method.toUtf8(), body);

        // The null argument is the unused on_piece: the page gets the body whole, not in pieces.
        const auto refuse = read_bounded(
            response,
            {kMaxResponseBytes, QStringLiteral("The answer is too large."), nullptr,
             [reply](QNetworkReply& done, const QString& refused, QByteArray answer_body) {
                 // The refusal goes before the status, because a reply refused midway may already
                 // have a valid one.
                 if (!refused.isEmpty()) {
                     reply.reject(refused);
                     return;
                 }
                 const QVariant status = done.attribute(QNetworkRequest::HttpStatusCodeAttribute);
                 // Rejects only when no HTTP answer arrived; error statuses such as 500 are
                 // resolved with their body.
                 if (!status.isValid()) {
                     reply.reject(done.errorString());
                     return;
                 }
                 QJsonObject answer_headers;
                 for (const auto& [name, value] : done.rawHeaderPairs()) {
                     answer_headers.insert(QString::fromUtf8(name).toLower(),
                                           QString::fromUtf8(value));
                 }
                 QJsonObject answer;
                 answer.insert(QStringLiteral("status"), status.toInt());
                 // After redirects this is the last address reached, not the one asked for.
                 answer.insert(QStringLiteral("url"), done.url().toString(QUrl::FullyEncoded));
                 answer.insert(QStringLiteral("headers"), answer_headers);
                 answer.insert(QStringLiteral("body"), QString::fromUtf8(answer_body));
                 reply.resolve(answer);
             }});
        const std::vector<std::string> scope = app.context().http_scope;
        // The reply stands still at each redirect until the target is allowed here or the reply is
        // aborted.
        QObject::connect(response, &QNetworkReply::redirected, response,
                         [response, refuse, scope](const QUrl& target) {
                             const QString next = target.toString(QUrl::FullyEncoded);
                             if (url_in_scope(scope, next)) {
                                 emit response->redirectAllowed();
                                 return;
                             }
                             refuse(QStringLiteral("The URL is not allowed: ") + next);
                         });
    }

    // Made in init and owned here; the handler has only a bare pointer, so the plugin must outlive
    // the calls to it.
    std::unique_ptr<QNetworkAccessManager> m_network;
};

}  // namespace

const QSslConfiguration& request_tls() {
    // Made at the first request, not at start: loading the TLS library is no
    // part of drawing the first screen.
    static const QSslConfiguration tls = [] {
        QSslConfiguration made = QSslConfiguration::defaultConfiguration();
        // The harness's own servers have a certificate of its own making.
        if (const char* ca = seams::ca_file(); ca != nullptr) {
            // Added to the system's roots, not put in their place, so ordinary servers still
            // verify.
            QList<QSslCertificate> roots = made.caCertificates();
            roots += QSslCertificate::fromPath(QString::fromLocal8Bit(ca));
            made.setCaCertificates(roots);
        }
        return made;
    }();
    return tls;
}

// Gives each request the same TLS settings and timeout; the caller chooses only how redirects are
// handled.
QNetworkRequest program_request(const QUrl& url, const QSslConfiguration& tls,
                                QNetworkRequest::RedirectPolicy redirects) {
    QNetworkRequest request(url);
    request.setSslConfiguration(tls);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, redirects);
    request.setTransferTimeout(kTransferTimeoutMs);
    return request;
}

// Collects the body within read.max_bytes and calls on_done once, when the reply finishes, with a
// non-empty reason if it was refused. The returned function refuses from outside; it holds a bare
// pointer, so call it only while the reply exists, and with a non-empty reason.
std::function<void(const QString& why)> read_bounded(QNetworkReply* response, BoundedRead read) {
    auto state = std::make_shared<BoundedState>();
    state->read = std::move(read);
    QObject::connect(response, &QNetworkReply::readyRead, response,
                     [response, state] { take_arrived(*response, *state, true); });
    QObject::connect(response, &QNetworkReply::finished, response, [response, state] {
        // Deletion waits for the event loop, so the reply can still be read here and in on_done.
        response->deleteLater();
        // Whatever came with the end.
        take_arrived(*response, *state, false);
        state->read.on_done(*response, state->refused, std::move(state->body));
    });
    return [response, state](const QString& why) {
        // The first reason is kept, so a later refusal does not replace the one that is reported.
        if (state->refused.isEmpty()) {
            state->refused = why;
        }
        // Leads to the finished handler above, which passes the reason to on_done. It comes after
        // the reason is stored because abort may finish the reply before it returns.
        response->abort();
    };
}

// Returns the address only if the scope allows it and two parsers read it alike. The scope is
// checked on our parser's reading while the caller uses the QUrl, so a difference in scheme, host
// or port would mean checking one place and going to another.
std::optional<QUrl> url_in_scope(std::span<const std::string> scope, const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        return std::nullopt;
    }
    const std::string encoded = url.toString(QUrl::FullyEncoded).toStdString();
    const std::optional<Url> parsed = parse_url(encoded);
    if (!parsed || !scope_allows(scope, encoded)) {
        return std::nullopt;
    }
    // QUrl gives an IPv6 literal without its brackets; ours keeps them.
    const std::string host = url.host(QUrl::FullyEncoded).toLower().toStdString();
    const std::string& ours = parsed->host;
    // For "[::1]", QUrl gives "::1" with 3 characters and ours has 5, so the brackets are checked
    // and the middle compared. The size test comes first and ensures that front() and back() have
    // characters to read.
    const bool bracketed = ours.size() == host.size() + 2 && ours.front() == '[' &&
                           ours.back() == ']' && ours.compare(1, host.size(), host) == 0;
    const bool same_host = ours == host || bracketed;
    // -1 means no default port, as for schemes other than http and https.
    const int default_port = parsed->scheme == "https" ? 443 : parsed->scheme == "http" ? 80 : -1;
    // A default port counts as none: https with no port or with 443 gives -1, while 8443 stays
    // 8443. The parsed port must match in the same form, with a missing one read as -1.
    const int port = url.port(default_port) == default_port ? -1 : url.port();
    const int parsed_port = parsed->port ? *parsed->port : -1;
    if (url.scheme().toLower().toStdString() != parsed->scheme || !same_host ||
        port != parsed_port) {
        return std::nullopt;
    }
    return url;
}

std::unique_ptr<Plugin> opener_plugin() {
    return std::make_unique<OpenerPlugin>();
}
std::unique_ptr<Plugin> dialog_plugin() {
    return std::make_unique<DialogPlugin>();
}
std::unique_ptr<Plugin> process_plugin() {
    return std::make_unique<ProcessPlugin>();
}
std::unique_ptr<Plugin> http_plugin() {
    return std::make_unique<HttpPlugin>();
}

}  // namespace qv::shell
