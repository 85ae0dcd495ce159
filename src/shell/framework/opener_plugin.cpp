/*
 * Hands an address from the page to the desktop's default handler, but only after url_in_scope has
 * accepted it against the opener's own scope; every path answers the page once.
 */
#include "shell/framework/opener_plugin.hpp"

#include <QDesktopServices>
#include <QJsonObject>
#include <QUrl>

#include <optional>

#include "shell/framework/requests.hpp"

namespace qv::shell {

namespace {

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
                // Opens the parsed QUrl that passed the check, not the page's text. Success means
                // that the desktop took the address, not that a page has loaded.
                if (!QDesktopServices::openUrl(*url)) {
                    reply.reject(QStringLiteral("Could not open ") + text);
                    return;
                }
                reply.resolve(QJsonValue::Null);
            });
    }
};

}  // namespace

std::unique_ptr<Plugin> opener_plugin() {
    return std::make_unique<OpenerPlugin>();
}

}  // namespace qv::shell
