#include "shell/framework/scheme_handler.hpp"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

#include <cstdio>

#include "shell/core/assets.hpp"

namespace qv::shell {

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (job->requestMethod() != "GET" ||
        url.host() != QString::fromUtf8(kAppHost.data(), static_cast<int>(kAppHost.size()))) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const std::string path = url.path(QUrl::FullyEncoded).toStdString();
    const AssetEntry* entry = resolve_request(m_context.front_end, path);
    if (entry == nullptr) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto plain = decompress(entry->brotli);
    if (!plain) {
        std::fprintf(stderr, "front end: %.*s: %s\n", static_cast<int>(entry->key.size()),
                     entry->key.data(), plain.error().c_str());
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    const std::string_view mime = mime_type_for(entry->key);
    QByteArray body(reinterpret_cast<const char*>(plain->data()),
                    static_cast<qsizetype>(plain->size()));
    if (mime == "text/html") {
        const std::string page =
            inject_policy(std::string_view(body.constData(), static_cast<std::size_t>(body.size())),
                          page_policy(m_context, entry->key));
        body = QByteArray(page.data(), static_cast<qsizetype>(page.size()));
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(body);
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArray(mime.data(), static_cast<qsizetype>(mime.size())), buffer);
}

}  // namespace qv::shell
