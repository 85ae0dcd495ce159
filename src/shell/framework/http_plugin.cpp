/*
 * Fetches addresses for the page and answers with status, final address, headers and body. A
 * request passes the scope check, is built by program_request and sent, and its body is collected
 * by read_bounded, which calls back once at the end. A redirect is held until its target passes
 * the same check; a refused one goes through the function that read_bounded returned, so refusals
 * and normal ends meet in one callback and the page is answered from there.
 */
#include "shell/framework/http_plugin.hpp"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <string>
#include <vector>

#include "shell/framework/requests.hpp"

namespace qv::shell {

namespace {

// Support answers are small; a body beyond this is refused, not buffered.
constexpr qint64 kMaxResponseBytes = 8 * 1024 * 1024;

class HttpPlugin final : public Plugin {
public:
    std::string_view name() const override { return "http"; }
    void init(Application& app) override {
        m_network = std::make_unique<QNetworkAccessManager>();
        QNetworkAccessManager* network = m_network.get();
        // Made here, not in the constructor: plugins are created before the
        // application object.
        const QSslConfiguration tls = request_tls();
        // The handler keeps a bare pointer to the network manager, so the plugin must outlive the
        // calls to it.
        app.register_facility("http.fetch", [network, tls](Application& a, const QJsonObject& args,
                                                           const Reply& reply) {
            fetch(a, *network, tls, args, reply);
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
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            request.setRawHeader(it.key().toUtf8(), it.value().toString().toUtf8());
        }
        QString method = text_arg(args, "method").toUpper();
        if (method.isEmpty()) {
            method = QStringLiteral("GET");
        }
        const QByteArray body = text_arg(args, "body").toUtf8();
        // Only a GET without a body takes the plain path; a GET with one is sent as a custom
        // request so that the body goes along.
        QNetworkReply* response = body.isEmpty() && method == QLatin1String("GET")
                                      ? network.get(request)
                                      : network.sendCustomRequest(request, method.toUtf8(), body);

        const auto refuse = read_bounded(
            response,
            {kMaxResponseBytes, QStringLiteral("The answer is too large."), nullptr,
             [reply](QNetworkReply& done, const QString& refused, QByteArray answer_body) {
                 // Asked first: a refused reply was aborted, so its own error, or the status of a
                 // redirect, would hide the real reason.
                 if (!refused.isEmpty()) {
                     reply.reject(refused);
                     return;
                 }
                 const QVariant status = done.attribute(QNetworkRequest::HttpStatusCodeAttribute);
                 // No status means that no HTTP answer came, as when the connection failed. An
                 // answer such as 404 has one and is resolved, leaving the page to judge it.
                 if (!status.isValid()) {
                     reply.reject(done.errorString());
                     return;
                 }
                 QJsonObject answer_headers;
                 // Names are lowercased so that the page can look them up in one spelling; a later
                 // pair with the same name replaces the earlier one.
                 for (const auto& [name, value] : done.rawHeaderPairs()) {
                     answer_headers.insert(QString::fromUtf8(name).toLower(),
                                           QString::fromUtf8(value));
                 }
                 QJsonObject answer;
                 answer.insert(QStringLiteral("status"), status.toInt());
                 answer.insert(QStringLiteral("url"), done.url().toString(QUrl::FullyEncoded));
                 answer.insert(QStringLiteral("headers"), answer_headers);
                 answer.insert(QStringLiteral("body"), QString::fromUtf8(answer_body));
                 reply.resolve(answer);
             }});
        const std::vector<std::string> scope = app.context().http_scope;
        // Under the user-verified policy the reply waits at each redirect until redirectAllowed is
        // emitted.
        QObject::connect(response, &QNetworkReply::redirected, response,
                         [response, refuse, scope](const QUrl& target) {
                             const QString next = target.toString(QUrl::FullyEncoded);
                             if (url_in_scope(scope, next)) {
                                 emit response->redirectAllowed();
                                 return;
                             }
                             // Records the reason and aborts; the rejection itself is sent by the
                             // callback above.
                             refuse(QStringLiteral("The URL is not allowed: ") + next);
                         });
    }

    std::unique_ptr<QNetworkAccessManager> m_network;
};

}  // namespace

std::unique_ptr<Plugin> http_plugin() {
    return std::make_unique<HttpPlugin>();
}

}  // namespace qv::shell
