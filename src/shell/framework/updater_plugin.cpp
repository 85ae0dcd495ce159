/*
 * Serves the page's two update calls over one network manager. A check fetches the manifest and
 * keeps a newer release in m_offer. An install downloads what m_offer names, verifies the
 * signature and then replaces the program's file, so it needs an earlier check that found
 * something. Both go through fetch, whose error text becomes the call's rejection. init has to run
 * first, since it sets up the network manager, the TLS settings and the key that the two calls
 * share.
 */
#include "shell/framework/updater_plugin.hpp"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "shell/core/install.hpp"
#include "shell/core/minisign.hpp"
#include "shell/core/update_manifest.hpp"
#include "shell/framework/requests.hpp"
#include "shell/framework/seams.hpp"

namespace qv::shell {

namespace {

constexpr std::string_view kDownloadEvent = "updater-download";

QString qtext(const std::string& s) {
    return QString::fromStdString(s);
}

// An empty `data` leaves the key out altogether, so "Finished" goes out as {"event":"Finished"},
// and so does a "Started" without a known length.
void emit_download_event(Application& app, const char* kind, const QJsonObject& data) {
    QJsonObject event;
    event.insert(QStringLiteral("event"), QLatin1String(kind));
    if (!data.isEmpty()) {
        event.insert(QStringLiteral("data"), data);
    }
    // The event is passed on as a view into `json`, so the bytes need a name that lives until
    // emit_event returns.
    const QByteArray json = QJsonDocument(event).toJson(QJsonDocument::Compact);
    app.emit_event(kDownloadEvent,
                   std::string_view(json.constData(), static_cast<std::size_t>(json.size())));
}

// One GET of at most `max_bytes` over https, following redirects only to
// https. `on_chunk` sees each piece as it arrives (with the announced
// length, -1 when none); `on_done` gets the whole body or why there is none.
struct Fetch {
    std::function<void(qint64 announced, const QByteArray& chunk)> on_chunk;
    std::function<void(Result<QByteArray, std::string>)> on_done;
};

// A refused address calls on_done before fetch returns, other outcomes come through read_bounded.
// Callers therefore set their state before calling: download_and_install raises m_installing
// first, and its callback lowers it again.
void fetch(QNetworkAccessManager& network, const QSslConfiguration& tls, const QString& address,
           qint64 max_bytes, Fetch handlers) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        handlers.on_done(fail("The update address is not an https address."));
        return;
    }
    // This redirect policy on its own would let http lead to http. Together with the https start
    // checked above it keeps each hop on https.
    QNetworkRequest request = program_request(url, tls, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The bytes counted are the bytes sent, so the announced length holds.
    request.setRawHeader("Accept-Encoding", "identity");
    auto on_done = std::move(handlers.on_done);
    (void)read_bounded(
        network.get(request),
        {max_bytes, QStringLiteral("The update is larger than the program accepts."),
         std::move(handlers.on_chunk),
         [on_done = std::move(on_done)](QNetworkReply& response, const QString& refused,
                                        QByteArray body) {
             // Looked at before the response's own error, so that the refusal's text is what the
             // caller gets when both are present.
             if (!refused.isEmpty()) {
                 on_done(fail(refused.toStdString()));
                 return;
             }
             // Qt reports statuses from 400 up as errors, so those end here with Qt's text.
             if (response.error() != QNetworkReply::NoError) {
                 on_done(fail(response.errorString().toStdString()));
                 return;
             }
             const int status =
                 response.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
             // Catches what Qt does not count as an error, such as 204 with no body or 206 with
             // only a part of one. A missing status reads as 0 and is refused too.
             if (status != 200) {
                 on_done(fail("The update server answered with status " + std::to_string(status) +
                              "."));
                 return;
             }
             on_done(std::move(body));
         }});
}

QString endpoint(const Application& app) {
    return qtext(app.context().update_endpoint);
}

class UpdaterPlugin final : public Plugin {
public:
    std::string_view name() const override { return "updater"; }

    void init(Application& app) override {
        m_network = std::make_unique<QNetworkAccessManager>();
        m_tls = request_tls();
        (void)program_file();
        std::string_view key_text = configured_update_public_key();
        // The harness signs with a key pair of its own making.
        if (const char* key = seams::update_public_key(); key != nullptr) {
            key_text = key;
        }
        // A key that does not parse stops nothing here: m_key stays empty, checks still work, and
        // download_and_install rejects.
        auto key = parse_wrapped_minisign_key(key_text);
        if (key) {
            m_key = std::move(key).value();
        }
        // Both handlers capture `this`, so the plugin has to live for as long as the application
        // can call them.
        app.register_facility("updater.check", [this](Application& a, const QJsonObject&,
                                                      const Reply& reply) { check(a, reply); });
        app.register_facility("updater.download_and_install",
                              [this](Application& a, const QJsonObject&, const Reply& reply) {
                                  download_and_install(a, reply);
                              });
    }

private:
    void check(Application& app, const Reply& reply) {
        // Copied, so the callback can compare versions later without holding on to the
        // application.
        const SemVer current = app.context().version;
        // Only the answer of the latest check may be installed.
        m_offer.reset();
        // No chunk handler is given, since a check reports no progress. The manifest has its own
        // byte limit, apart from the one for downloads.
        fetch(*m_network, m_tls, endpoint(app), static_cast<qint64>(kMaxManifestBytes),
              {nullptr, [this, reply, current](Result<QByteArray, std::string> body) {
                   if (!body) {
                       reply.reject(qtext(body.error()));
                       return;
                   }
                   auto manifest = parse_update_manifest(
                       std::string_view(body->constData(), static_cast<std::size_t>(body->size())),
                       kUpdatePlatform);
                   if (!manifest) {
                       reply.reject(qtext(manifest.error()));
                       return;
                   }
                   // An empty result means there is nothing to offer. The page then gets null, and
                   // an install is rejected until a later check finds something.
                   m_offer = newer_release(std::move(manifest).value(), current);
                   if (!m_offer) {
                       reply.resolve(QJsonValue::Null);
                       return;
                   }
                   QJsonObject offer;
                   offer.insert(QStringLiteral("version"), qtext(m_offer->version_text));
                   // Notes and date are optional: an empty one is left out, so the page sees a
                   // missing key and not an empty string.
                   if (!m_offer->notes.empty()) {
                       offer.insert(QStringLiteral("notes"), qtext(m_offer->notes));
                   }
                   if (!m_offer->pub_date.empty()) {
                       offer.insert(QStringLiteral("date"), qtext(m_offer->pub_date));
                   }
                   reply.resolve(offer);
               }});
    }

    // Only what the last check offered is fetched: the page names nothing,
    // so it cannot point the updater at a file of its choosing.
    void download_and_install(Application& app, const Reply& reply) {
        // The three refusals come before m_installing is raised, so a refused call leaves a
        // running install and its flag as they were.
        if (!m_offer) {
            reply.reject(QStringLiteral("No update has been offered."));
            return;
        }
        if (!m_key) {
            reply.reject(QStringLiteral("The program's update key is not valid."));
            return;
        }
        if (m_installing) {
            reply.reject(QStringLiteral("The update is being installed already."));
            return;
        }
        m_installing = true;
        // A check made during the download resets or replaces m_offer. The copy keeps the
        // signature that belongs to the address being fetched.
        const UpdateManifest offer = *m_offer;
        // Shared because `start` is copied into both callbacks, and each copy has to see that the
        // other has already sent the event.
        auto started = std::make_shared<bool>(false);
        // Sends "Started" at most once. An announced 2048 gives {"contentLength":2048}; -1 gives
        // no data at all.
        const auto start = [&app, started](qint64 announced) {
            if (*started) {
                return;
            }
            *started = true;
            QJsonObject data;
            if (announced >= 0) {
                data.insert(QStringLiteral("contentLength"), static_cast<double>(announced));
            }
            emit_download_event(app, "Started", data);
        };
        fetch(*m_network, m_tls, qtext(offer.url), static_cast<qint64>(kMaxDownloadBytes),
              {[&app, start](qint64 announced, const QByteArray& chunk) {
                   // The first chunk brings the announced length and sends "Started" ahead of its
                   // own "Progress"; for later chunks this does nothing.
                   start(announced);
                   QJsonObject data;
                   data.insert(QStringLiteral("chunkLength"), static_cast<double>(chunk.size()));
                   emit_download_event(app, "Progress", data);
               },
               [this, &app, reply, offer, start](Result<QByteArray, std::string> body) {
                   // Lowered before any return, so a failed download can be tried again.
                   m_installing = false;
                   if (!body) {
                       reply.reject(qtext(body.error()));
                       return;
                   }
                   // A body that came without a chunk has sent no "Started" yet; this keeps it
                   // ahead of "Finished". After a chunk it does nothing.
                   start(-1);
                   // Tells of the end of the download only. The signature or the replacement can
                   // still fail, and the call is then rejected after this event.
                   emit_download_event(app, "Finished", {});
                   // A view of `body`, which lives to the end of the callback. The same bytes are
                   // verified and then written, with no temporary file between the two steps.
                   const std::span<const std::uint8_t> bytes(
                       reinterpret_cast<const std::uint8_t*>(body->constData()),
                       static_cast<std::size_t>(body->size()));
                   // Has to come before the replacement, as nothing after it looks at the
                   // signature. m_key is set here: the call was refused without it, and only init
                   // assigns it.
                   if (auto verified = verify_minisign(*m_key, offer.signature, bytes); !verified) {
                       reply.reject(qtext(verified.error()));
                       return;
                   }
                   if (auto installed = replace_program_file(program_file().toStdString(), bytes);
                       !installed) {
                       reply.reject(qtext(installed.error()));
                       return;
                   }
                   reply.resolve(QJsonValue::Null);
               }});
    }

    std::unique_ptr<QNetworkAccessManager> m_network;
    QSslConfiguration m_tls;
    std::optional<MinisignKey> m_key;
    // Filled by check alone and not cleared by an install, so a failed install can be repeated
    // without a new check.
    std::optional<UpdateManifest> m_offer;
    // True from an accepted install until its fetch reports back, which keeps two downloads from
    // running at once.
    bool m_installing = false;
};

}  // namespace

QString program_file() {
    // The lambda runs on the first call only, and later calls return the stored name even if the
    // file has been replaced since.
    static const QString file = [] {
        // The harness installs into a copy of the program in a folder of
        // its own, never into the build tree.
        if (const char* copy = seams::program_file(); copy != nullptr) {
            return QString::fromLocal8Bit(copy);
        }
        return QCoreApplication::applicationFilePath();
    }();
    return file;
}

std::unique_ptr<Plugin> updater_plugin() {
    return std::make_unique<UpdaterPlugin>();
}

}  // namespace qv::shell
