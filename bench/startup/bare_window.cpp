// The floor of any program on this webview: one QWebEngineView window of the
// desktop program's size showing a small local page, on a profile kept in a
// data folder the way the desktop program keeps its own, so that a fresh and
// a returning start compare like for like.
#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("bare-window"));

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/bare-window/webview");
    QDir().mkpath(folder);
    auto profile = std::make_unique<QWebEngineProfile>(QStringLiteral("webview"));
    profile->setPersistentStoragePath(folder);
    profile->setCachePath(folder);
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);

    QWebEngineView view;
    auto* page = new QWebEnginePage(profile.get(), &view);
    view.setPage(page);
    view.setWindowTitle(QStringLiteral("Bare window"));
    view.resize(1000, 680);
    page->load(QUrl(QStringLiteral("qrc:/bare/page.html")));
    view.show();
    const int code = QApplication::exec();
    delete page;
    return code;
}
