#include "shell/framework/clipboard_plugin.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimer>

#include <quorvane/crypto/secret.hpp>

#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "shell/core/copied_secret.hpp"

namespace qv::shell {

namespace {

// Far beyond any password or key; the page has no reason to put more there.
constexpr qsizetype kMaxClipboardChars = 1024 * 1024;
// Far beyond any clear the page asks for.
constexpr double kMaxClearAfterMs = 60.0 * 60.0 * 1000.0;
// The program's own clear of a secret comes this long after the page's, so
// that in the normal course the page's clear has come first and left the
// program nothing to do; a page hidden in the tray has its timers run late.
constexpr int kClearGraceMs = 3000;

std::string utf8_of(const QString& text) {
    QByteArray bytes = text.toUtf8();
    std::string out(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    crypto::secure_wipe_objects(std::span(bytes.data(), static_cast<std::size_t>(bytes.size())));
    return out;
}

class SystemClipboard final : public ClipboardText {
public:
    explicit SystemClipboard(QClipboard& clipboard) : m_clipboard(clipboard) {}
    std::string text() override { return utf8_of(m_clipboard.text(QClipboard::Clipboard)); }
    void set_text(std::string_view text) override {
        m_clipboard.setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                            QClipboard::Clipboard);
    }

private:
    QClipboard& m_clipboard;
};

class ClipboardPlugin final : public Plugin {
public:
    std::string_view name() const override { return "clipboard"; }
    void init(Application& app) override {
        app.register_facility("clipboard.write_text",
                              [this](Application&, const QJsonObject& args, const Reply& reply) {
                                  write_text(args, reply);
                              });
        // Every way the program ends on its own leaves the event loop, and
        // the clipboard is still reachable then.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         QCoreApplication::instance(), [this] { clear_secret(); });
    }

private:
    void write_text(const QJsonObject& args, const Reply& reply) {
        const QJsonValue text = args.value(QStringLiteral("text"));
        if (!text.isString()) {
            reply.reject(QStringLiteral("clipboard.write_text needs a text."));
            return;
        }
        const QJsonValue clear_after = args.value(QStringLiteral("clearAfterMs"));
        const bool secret = !clear_after.isUndefined();
        if (secret && !(clear_after.isDouble() && clear_after.toDouble() >= 0 &&
                        clear_after.toDouble() <= kMaxClearAfterMs)) {
            reply.reject(
                QStringLiteral("clipboard.write_text needs clearAfterMs in milliseconds."));
            return;
        }
        const QString value = text.toString();
        if (value.size() > kMaxClipboardChars) {
            reply.reject(QStringLiteral("That text is too long for the clipboard."));
            return;
        }
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard == nullptr) {
            reply.reject(QStringLiteral("The clipboard is not available."));
            return;
        }
        clipboard->setText(value, QClipboard::Clipboard);
        std::string copied = utf8_of(value);
        m_secret.page_copied(copied, secret);
        // A clear of an earlier secret that is still due belongs to that
        // one; this one gets its own.
        ++m_copies;
        if (m_secret.held()) {
            const int after = static_cast<int>(std::lround(clear_after.toDouble())) + kClearGraceMs;
            QTimer::singleShot(after, QCoreApplication::instance(), [this, copy = m_copies] {
                if (copy == m_copies) {
                    clear_secret();
                }
            });
        }
        reply.resolve(QJsonValue::Null);
    }

    void clear_secret() {
        if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard != nullptr) {
            SystemClipboard system(*clipboard);
            m_secret.clear(system);
        }
    }

    CopiedSecret m_secret;
    std::uint64_t m_copies = 0;
};

}  // namespace

std::unique_ptr<Plugin> clipboard_plugin() {
    return std::make_unique<ClipboardPlugin>();
}

}  // namespace qv::shell
