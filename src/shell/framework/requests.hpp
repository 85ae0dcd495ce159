// What the plugins that reach the network or the desktop share: the
// program's own HTTP requests, read within bounds, and the check of an
// address against a scope before anything acts on it.
#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <span>
#include <string>

namespace qv::shell {

// The TLS settings of the program's own requests. Only once the application
// object exists: the TLS backend needs it.
QSslConfiguration request_tls();

// A request of the program's own: its TLS settings, the redirects it follows
// and a deadline for a transfer that stalls.
QNetworkRequest program_request(const QUrl& url, const QSslConfiguration& tls,
                                QNetworkRequest::RedirectPolicy redirects);

// How an answer is read: as it arrives, and never more than `max_bytes` of
// it, so a server cannot make the program hold what it likes. An answer that
// announces or brings more is aborted with the refusal `too_large`.
struct BoundedRead {
    qint64 max_bytes = 0;
    QString too_large;
    // Each piece as it arrives, with the announced length (-1 when none).
    // May be empty.
    std::function<void(qint64 announced, const QByteArray& piece)> on_piece;
    // Once the reply has finished (it is deleted later): the refusal, empty
    // when there was none, and the body read.
    std::function<void(QNetworkReply& response, const QString& refused, QByteArray body)> on_done;
};

// Reads the reply's answer within those bounds. The function returned
// aborts it with a refusal of the caller's own (a redirect it does not
// follow); it may be called only until the reply has finished.
std::function<void(const QString& why)> read_bounded(QNetworkReply* response, BoundedRead read);

// The URL to act on when `text` is within `scope`, else nothing. The scope
// is checked on the URL library's own fully encoded form, and the parts it
// reads from it must agree with ours, so no text means one thing to the
// check and another to the request.
std::optional<QUrl> url_in_scope(std::span<const std::string> scope, const QString& text);

}  // namespace qv::shell
