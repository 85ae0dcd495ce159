// The framework's plugins: each registers the facilities of its kind. The
// grant decides which of them the page may call.
#pragma once

#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "shell/framework/application.hpp"

namespace qv::shell {

std::unique_ptr<Plugin> opener_plugin();
std::unique_ptr<Plugin> dialog_plugin();
std::unique_ptr<Plugin> process_plugin();
std::unique_ptr<Plugin> http_plugin();

// The TLS settings of the program's own requests. Only once the application
// object exists: the TLS backend needs it.
QSslConfiguration request_tls();

// The URL to act on when `text` is within `scope`, else nothing. The scope
// is checked on the URL library's own fully encoded form, and the parts it
// reads from it must agree with ours, so no text means one thing to the
// check and another to the request.
std::optional<QUrl> url_in_scope(std::span<const std::string> scope, const QString& text);

}  // namespace qv::shell
