// Serves the embedded front end under our own origin: every request is
// looked up in the compiled-in table, decompressed afresh, and HTML pages
// get the content security policy put into them; the start page also the
// program's start data. Cached answers are served
// from the same origin, to that origin only.
#pragma once

#include <QWebEngineUrlSchemeHandler>

#include <utility>

#include "shell/core/app_context.hpp"

namespace qv::shell {

class CachedAnswers;

class AssetSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    AssetSchemeHandler(const AppContext& context, CachedAnswers& held, StartData start_data)
        : m_context(context), m_held(held), m_start_data(std::move(start_data)) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    void serve_held(QWebEngineUrlRequestJob* job, std::string_view token);

    const AppContext& m_context;
    CachedAnswers& m_held;
    StartData m_start_data;
};

}  // namespace qv::shell
