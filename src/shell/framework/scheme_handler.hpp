// Serves the embedded front end under our own origin: every request is
// looked up in the compiled-in table, decompressed afresh, and HTML pages
// get the content security policy put into them. Held answers are served
// from the same origin, to that origin only.
#pragma once

#include <QWebEngineUrlSchemeHandler>

#include "shell/core/app_context.hpp"

namespace qv::shell {

class HeldAnswers;

class AssetSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    AssetSchemeHandler(const AppContext& context, HeldAnswers& held)
        : m_context(context), m_held(held) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    void serve_held(QWebEngineUrlRequestJob* job, std::string_view token);

    const AppContext& m_context;
    HeldAnswers& m_held;
};

}  // namespace qv::shell
