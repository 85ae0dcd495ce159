#include "shell/framework/main_window.hpp"

#include <QCloseEvent>
#include <QFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "shell/core/url_scope.hpp"
#include "shell/framework/application.hpp"
#include "shell/framework/channel.hpp"

namespace qv::shell {

namespace {

QString read_resource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// The page-side shim: the web channel's own client, then ours. Injected by
// the engine rather than served, so the page's policy needs no exception
// for it. It is the page's script, not the profile's: the engine gives a
// page's scripts to every frame it creates, so a page loaded again in a new
// render process has them too, where it hands the profile's only to the
// first process of a page.
QWebEngineScript bridge_script() {
    QWebEngineScript script;
    script.setName(QStringLiteral("quorvane-bridge"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(read_resource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) +
                         QStringLiteral("\n") +
                         read_resource(QStringLiteral(":/quorvane/page/bridge.js")));
    return script;
}

// How the render process ended, from the engine's status and the wait
// status it passes on, as "crashed (signal 5)" or "ended abnormally (exit
// status 1)".
std::string how_it_ended(QWebEnginePage::RenderProcessTerminationStatus status, int wait_status) {
    std::string text;
    switch (status) {
        case QWebEnginePage::NormalTerminationStatus:
            text = "ended";
            break;
        case QWebEnginePage::AbnormalTerminationStatus:
            text = "ended abnormally";
            break;
        case QWebEnginePage::CrashedTerminationStatus:
            text = "crashed";
            break;
        case QWebEnginePage::KilledTerminationStatus:
            text = "was killed";
            break;
    }
    if (WIFEXITED(wait_status)) {
        text += " (exit status " + std::to_string(WEXITSTATUS(wait_status)) + ")";
    } else if (WIFSIGNALED(wait_status)) {
        text += " (signal " + std::to_string(WTERMSIG(wait_status)) + ")";
    }
    return text;
}

}  // namespace

LocalPage::LocalPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
    // The page reaches files only through the program's commands.
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    scripts().insert(bridge_script());
}

bool LocalPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    return is_local_page(kMainWindow, url.toString(QUrl::FullyEncoded).toStdString());
}

QWebEnginePage* LocalPage::createWindow(WebWindowType) {
    return nullptr;
}

MainWindow::MainWindow(Application& app, const WindowConfig& config, QWebEngineProfile* profile)
    : m_app(app), m_label(config.label) {
    setWindowTitle(QString::fromStdString(config.title));
    resize(static_cast<int>(std::lround(config.width)),
           static_cast<int>(std::lround(config.height)));
    setMinimumSize(static_cast<int>(std::lround(config.min_width)),
                   static_cast<int>(std::lround(config.min_height)));

    m_view = new QWebEngineView(this);
    m_page = new LocalPage(profile, m_view);
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    m_channel = new CommandChannel(app, *this);
    m_web_channel = new QWebChannel(m_page);
    m_web_channel->registerObject(QStringLiteral("quorvane"), m_channel);
    m_page->setWebChannel(m_web_channel, QWebEngineScript::MainWorld);

    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok) {
            m_render_failures = 0;
        }
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            &MainWindow::on_render_process_gone);

    m_start.setScheme(QString::fromUtf8(kAppScheme.data(), static_cast<int>(kAppScheme.size())));
    m_start.setHost(QString::fromUtf8(kAppHost.data(), static_cast<int>(kAppHost.size())));
    m_start.setPath(QStringLiteral("/") + QString::fromStdString(config.page));
    m_page->load(m_start);
}

// The view and the page inside it are children made before the channel, so
// they go first.
MainWindow::~MainWindow() = default;

std::string MainWindow::page_url() const {
    return m_page->url().toString(QUrl::FullyEncoded).toStdString();
}

void MainWindow::on_render_process_gone(QWebEnginePage::RenderProcessTerminationStatus status,
                                        int wait_status) {
    ++m_render_failures;
    const std::string how = how_it_ended(status, wait_status);
    if (m_render_failures >= kRenderTries) {
        std::fprintf(stderr,
                     "fatal: the page's render process %s, %d times in a row without the page "
                     "loading\n",
                     how.c_str(), m_render_failures);
        std::fflush(stderr);
        m_app.exit(kFatalExit);
        return;
    }
    std::fprintf(stderr, "the page's render process %s: loading the page again\n", how.c_str());
    // The start page, not a reload: a process that ended before the first
    // page committed leaves nothing to reload. Queued, so that the engine
    // has finished with the process that ended.
    QTimer::singleShot(0, m_page, [this] { m_page->load(m_start); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    WindowEvent window_event;
    window_event.kind = WindowEvent::Kind::CloseRequested;
    m_app.notify_window_event(*this, window_event);
    if (window_event.close_prevented) {
        event->ignore();
    } else {
        event->accept();
    }
}

}  // namespace qv::shell
