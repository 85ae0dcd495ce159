// The one kind of window: a top-level widget showing our own page in a web
// view. Navigation away from the embedded origin and new windows are
// refused here.
#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

#include <string>

#include "shell/core/app_context.hpp"

class QWebEngineProfile;
class QWebEngineView;
class QWebChannel;

namespace qv::shell {

class Application;
class CommandChannel;

class LocalPage final : public QWebEnginePage {
    Q_OBJECT
public:
    LocalPage(QWebEngineProfile* profile, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
};

class MainWindow final : public QWidget {
    Q_OBJECT
public:
    MainWindow(Application& app, const WindowConfig& config, QWebEngineProfile* profile);
    ~MainWindow() override;

    const std::string& label() const { return m_label; }
    LocalPage* page() const { return m_page; }
    // The URL the page shows now, fully encoded.
    std::string page_url() const;
    CommandChannel& channel() const { return *m_channel; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // A page whose render process ended is loaded again; when it ends
    // kRenderTries times before a load completes, the program ends with a
    // logged reason rather than show a dead page that nothing answers.
    void on_render_process_gone(QWebEnginePage::RenderProcessTerminationStatus status,
                                int wait_status);
    static constexpr int kRenderTries = 3;

    Application& m_app;
    std::string m_label;
    QUrl m_start;
    int m_render_failures = 0;
    QWebEngineView* m_view;
    LocalPage* m_page;
    QWebChannel* m_web_channel;
    CommandChannel* m_channel;
};

}  // namespace qv::shell
