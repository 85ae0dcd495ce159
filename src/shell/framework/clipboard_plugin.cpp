#include "shell/framework/clipboard_plugin.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>
#include <QJsonValue>

namespace qv::shell {

namespace {

// Far beyond any password or key; the page has no reason to put more there.
constexpr qsizetype kMaxClipboardChars = 1024 * 1024;

class ClipboardPlugin final : public Plugin {
public:
    std::string_view name() const override { return "clipboard"; }
    void init(Application& app) override {
        app.register_facility(
            "clipboard.write_text", [](Application&, const QJsonObject& args, const Reply& reply) {
                const QJsonValue text = args.value(QStringLiteral("text"));
                if (!text.isString()) {
                    reply.reject(QStringLiteral("clipboard.write_text needs a text."));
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
                reply.resolve(QJsonValue::Null);
            });
    }
};

}  // namespace

std::unique_ptr<Plugin> clipboard_plugin() {
    return std::make_unique<ClipboardPlugin>();
}

}  // namespace qv::shell
