#include "shell/framework/main_window.hpp"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cmath>

#include "shell/core/url_scope.hpp"
#include "shell/framework/application.hpp"
#include "shell/framework/channel.hpp"

namespace qv::shell {

LocalPage::LocalPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
    // The page reaches files only through the program's commands.
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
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

    QUrl start;
    start.setScheme(QString::fromUtf8(kAppScheme.data(), static_cast<int>(kAppScheme.size())));
    start.setHost(QString::fromUtf8(kAppHost.data(), static_cast<int>(kAppHost.size())));
    start.setPath(QStringLiteral("/") + QString::fromStdString(config.page));
    m_page->load(start);
}

// The view and the page inside it are children made before the channel, so
// they go first.
MainWindow::~MainWindow() = default;

std::string MainWindow::page_url() const {
    return m_page->url().toString(QUrl::FullyEncoded).toStdString();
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
