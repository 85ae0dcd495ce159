/*
 * Prepares HTTP requests with common TLS settings and a stall deadline, collects their answers up
 * to a byte limit, and turns text within a scope into a URL. A read keeps its state in one shared
 * object, held by both signal handlers and by the abort function handed to the caller. Pieces pass
 * through take_arrived into the body, and on_done gets the outcome from the finished signal. The
 * first refusal recorded stands and stops further reading.
 */
#include "shell/framework/requests.hpp"

#include <QList>
#include <QSslCertificate>
#include <QVariant>

#include "shell/core/url_scope.hpp"
#include "shell/framework/seams.hpp"

namespace qv::shell {

namespace {

constexpr int kTransferTimeoutMs = 30000;

// An empty `refused` means the read is still good, so a refusal needs a text that is not empty.
// `body` never grows past `read.max_bytes`.
struct BoundedState {
    BoundedRead read;
    QByteArray body;
    QString refused;
};

// Takes what has arrived; a reply still running is aborted once its answer
// is refused.
void take_arrived(QNetworkReply& response, BoundedState& state, bool running) {
    if (!state.refused.isEmpty()) {
        return;
    }
    const QVariant length = response.header(QNetworkRequest::ContentLengthHeader);
    const qint64 announced = length.isValid() ? length.toLongLong() : qint64{-1};
    const QByteArray piece = response.readAll();
    // With a limit of 100, a body of 80 and a piece of 20 still fit; a body of 90 and the same
    // piece make 110, and the piece is dropped whole. An unannounced length is -1 and so never
    // trips the first test.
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
    if (state.read.on_piece && !piece.isEmpty()) {
        state.read.on_piece(announced, piece);
    }
}

}  // namespace

QSslConfiguration request_tls() {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The harness's own servers have a certificate of its own making.
    if (const char* ca = seams::ca_file(); ca != nullptr) {
        // The roots are added to a copy of the default configuration, so the process-wide default
        // stays as it was.
        QList<QSslCertificate> roots = tls.caCertificates();
        roots += QSslCertificate::fromPath(QString::fromLocal8Bit(ca));
        tls.setCaCertificates(roots);
    }
    return tls;
}

QNetworkRequest program_request(const QUrl& url, const QSslConfiguration& tls,
                                QNetworkRequest::RedirectPolicy redirects) {
    QNetworkRequest request(url);
    request.setSslConfiguration(tls);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, redirects);
    request.setTransferTimeout(kTransferTimeoutMs);
    return request;
}

std::function<void(const QString& why)> read_bounded(QNetworkReply* response, BoundedRead read) {
    auto state = std::make_shared<BoundedState>();
    state->read = std::move(read);
    QObject::connect(response, &QNetworkReply::readyRead, response,
                     [response, state] { take_arrived(*response, *state, true); });
    // The last bytes may come without a readyRead of their own, so they are taken here before
    // on_done. deleteLater only acts back in the event loop, which keeps the reply valid during
    // the callback. After a refusal the body holds just the pieces accepted before it.
    QObject::connect(response, &QNetworkReply::finished, response, [response, state] {
        response->deleteLater();
        // Whatever came with the end.
        take_arrived(*response, *state, false);
        state->read.on_done(*response, state->refused, std::move(state->body));
    });
    return [response, state](const QString& why) {
        // Recorded before the abort, since finished may run inside it and hand this text to
        // on_done. An earlier refusal is kept.
        if (state->refused.isEmpty()) {
            state->refused = why;
        }
        response->abort();
    };
}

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
    // For the host "::1" ours is "[::1]": 5 characters against 3 + 2, with the middle equal.
    const bool bracketed = ours.size() == host.size() + 2 && ours.front() == '[' &&
                           ours.back() == ']' && ours.compare(1, host.size(), host) == 0;
    const bool same_host = ours == host || bracketed;
    // The scheme's default port counts as no port: for https both ":443" and no port give -1,
    // while ":8443" stays 8443. Other schemes have no default here, so any written port is
    // compared as it is.
    const int default_port = parsed->scheme == "https" ? 443 : parsed->scheme == "http" ? 80 : -1;
    const int port = url.port(default_port) == default_port ? -1 : url.port();
    const int parsed_port = parsed->port ? *parsed->port : -1;
    if (url.scheme().toLower().toStdString() != parsed->scheme || !same_host ||
        port != parsed_port) {
        return std::nullopt;
    }
    return url;
}

}  // namespace qv::shell
