// Serves the embedded front end under our own origin: every request is
// looked up in the compiled-in table, decompressed afresh, and HTML pages
// get the content security policy put into them.
#pragma once

#include <QWebEngineUrlSchemeHandler>

#include "shell/core/app_context.hpp"

namespace qv::shell {

class AssetSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    explicit AssetSchemeHandler(const AppContext& context) : m_context(context) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    const AppContext& m_context;
};

}  // namespace qv::shell
