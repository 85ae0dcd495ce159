/*
 * Answers the page's GET requests for one host from two sources. A path that carries a
 * cached-answer token goes to serve_held; other paths are looked up among the embedded assets,
 * decompressed and, for HTML, rewritten before sending. Each request ends in a single fail or
 * reply on its job. The device given to a reply is a child of that job, so the bytes last as long
 * as the engine may read them.
 */
#include "shell/framework/scheme_handler.hpp"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "shell/core/assets.hpp"
#include "shell/core/cached_answers.hpp"
#include "shell/core/url_scope.hpp"

namespace qv::shell {

namespace {

// The size is passed along because a string_view need not end in a null character.
QString qtext(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// One cached answer on its way to the page. The engine reads it on its own
// thread until the job ends; the bytes are let go with the job, and wiped by
// their last holder. Unbuffered, so no copy of them stays in the device's
// read buffer.
class CachedAnswerDevice final : public QIODevice {
public:
    CachedAnswerDevice(std::shared_ptr<const std::string> bytes, QObject* parent)
        : QIODevice(parent), m_bytes(std::move(bytes)) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    qint64 size() const override { return static_cast<qint64>(m_bytes->size()); }

protected:
    qint64 readData(char* data, qint64 max) override {
        // QIODevice moves pos() on after each read, so no offset is kept here. With 10 bytes,
        // position 8 and max 4, the call copies 2; the next one finds position 10 and returns -1
        // for the end. A read of zero bytes at the end gives 0, not an error.
        const auto at = static_cast<std::size_t>(pos());
        if (at >= m_bytes->size()) {
            return max > 0 ? -1 : 0;
        }
        const std::size_t n = std::min(m_bytes->size() - at, static_cast<std::size_t>(max));
        std::memcpy(data, m_bytes->data() + at, n);
        return static_cast<qint64>(n);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const std::shared_ptr<const std::string> m_bytes;
};

}  // namespace

void AssetSchemeHandler::serve_held(QWebEngineUrlRequestJob* job, std::string_view token) {
    // Checked before the lookup, so a denied request never reaches m_held.
    if (!cached_answer_initiator_allowed(
            job->initiator().toString(QUrl::FullyEncoded).toStdString())) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    std::shared_ptr<const std::string> bytes = m_held.take(token, CachedAnswers::Clock::now());
    if (!bytes) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply(QByteArrayLiteral("application/json"),
               new CachedAnswerDevice(std::move(bytes), job));
}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (job->requestMethod() != "GET" || url.host() != qtext(kAppHost)) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // Kept percent-encoded, so an escaped slash is not turned into a path separator before the
    // lookups. The string is a named local because the token is only a view and must stay readable
    // through serve_held.
    const std::string path = url.path(QUrl::FullyEncoded).toStdString();
    if (const std::optional<std::string_view> token = cached_answer_token(path)) {
        serve_held(job, *token);
        return;
    }
    const AssetEntry* entry = resolve_request(m_context.front_end, path);
    if (entry == nullptr) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto plain = decompress(entry->brotli);
    if (!plain) {
        // The key is printed by its length, so it needs no terminator.
        std::fprintf(stderr, "front end: %.*s: %s\n", static_cast<int>(entry->key.size()),
                     entry->key.data(), plain.error().c_str());
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    const std::string_view mime = mime_type_for(entry->key);
    QByteArray body(reinterpret_cast<const char*>(plain->data()),
                    static_cast<qsizetype>(plain->size()));
    if (mime == "text/html") {
        std::string page(body.constData(), static_cast<std::size_t>(body.size()));
        // Asset keys start with a slash: a window page "index.html" matches the key "/index.html".
        // The start data is asked for on each such request, so a reload gets what holds then; an
        // unset callback leaves the page without it.
        if (m_start_data && entry->key == "/" + m_context.window.page) {
            page = inject_start_data(page, m_start_data());
        }
        // Applies to every HTML page, start page or not, and works on the text that already
        // contains the start data.
        page = inject_policy(page, page_policy(m_context, entry->key));
        // This constructor copies the characters, so the body outlives `page`.
        body = QByteArray(page.data(), static_cast<qsizetype>(page.size()));
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(body);
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArray(mime.data(), static_cast<qsizetype>(mime.size())), buffer);
}

}  // namespace qv::shell
