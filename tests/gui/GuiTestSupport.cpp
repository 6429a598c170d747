#include "GuiTestSupport.h"

#include "FontSubstitution.h"
#include "window/InterfaceScale.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMouseEvent>
#include <QNetworkProxyFactory>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace GuiTest {

namespace {

// The tests never reach the internet: a request for any host but this machine goes to a proxy
// port where nothing listens and fails at once, as with no network (the sample data's avatar
// addresses are real-looking hosts). Local test servers are reached directly.
class OfflineProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const QString host = query.peerHostName();
        if (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1"))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9)};
    }
};

QString& staged() {
    static QString folder;
    return folder;
}

} // namespace

bool copyTree(const QString& from, const QString& to) {
    if (!QDir().mkpath(to)) return false;
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target)) return false;
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

void enterPrivateRunFolder() {
    // A second call starts the private folder afresh from the same staged folder.
    if (staged().isEmpty()) staged() = QDir::currentPath();
    const QByteArray base = qgetenv("TESVOLO_TEST_OUTPUT");
    const QString root = base.isEmpty() ? QDir::tempPath() + QStringLiteral("/tesvolo-gui-test") : QString::fromLocal8Bit(base);
    const QString folder = root + QStringLiteral("/run");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QDir source(staged());
    QFile::link(source.filePath(QStringLiteral("res")), folder + QStringLiteral("/res"));
    QFile::copy(source.filePath(QStringLiteral("configplist")), folder + QStringLiteral("/configplist"));
    if (source.exists(QStringLiteral("temp"))) copyTree(source.filePath(QStringLiteral("temp")), folder + QStringLiteral("/temp"));
    if (!QDir::setCurrent(folder)) {
        std::fprintf(stderr, "cannot enter the private run folder %s\n", qPrintable(folder));
        std::exit(1);
    }
    // Program state that lives in the user's runtime folder stays with the test.
    const QString runtime = root + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

QString stagedRunFolder() {
    return staged();
}

QString outputPath(const QString& fileName) {
    const QByteArray base = qgetenv("TESVOLO_TEST_OUTPUT");
    const QString folder = base.isEmpty() ? QDir::tempPath() + QStringLiteral("/tesvolo-gui-test") : QString::fromLocal8Bit(base);
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + fileName;
}

void whenModal(std::function<void(QWidget*)> act, int timeoutMs) {
    auto* timer = new QTimer(qApp);
    auto started = std::make_shared<qint64>(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act = std::move(act), timeoutMs, started] {
        *started += timer->interval();
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            act(modal);
        } else if (*started >= timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

QString configName() {
    const QByteArray name = qgetenv("TESVOLO_TEST_CONFIG");
    return name.isEmpty() ? QStringLiteral("staged") : QString::fromLocal8Bit(name);
}

UrlRecorder::UrlRecorder() {
    for (const char* scheme : {"http", "https"}) QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openUrl");
}

UrlRecorder::~UrlRecorder() {
    for (const char* scheme : {"http", "https"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void UrlRecorder::openUrl(const QUrl& url) {
    urls.append(url);
}

void checkPlaces(const std::vector<Placed>& table) {
    for (const Placed& p : table) {
        QVERIFY2(p.widget, p.name);
        const QRect at = p.widget->geometry();
        QVERIFY2(at == p.rect, qPrintable(QStringLiteral("%1: %2,%3 %4x%5, expected %6,%7 %8x%9")
                                              .arg(QLatin1String(p.name))
                                              .arg(at.x())
                                              .arg(at.y())
                                              .arg(at.width())
                                              .arg(at.height())
                                              .arg(p.rect.x())
                                              .arg(p.rect.y())
                                              .arg(p.rect.width())
                                              .arg(p.rect.height())));
    }
}

QString buttonStyle(const QString& normal, const QString& hover, const QString& pressed) {
    return QStringLiteral("QPushButton{border-image: url(res/%1);}QPushButton:hover{border-image: url(res/%2);}"
                          "QPushButton:pressed{border-image: url(res/%3); }")
        .arg(normal, hover, pressed);
}

void dragBy(QWidget* window, const QPoint& pos, const QPoint& delta) {
    QWidget* target = window->childAt(pos);
    if (!target) target = window;
    const QPoint local = target->mapFrom(window, pos);
    const QPoint global = window->mapToGlobal(pos);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // Moves and the release go where the press went, as with the mouse's implicit grab.
    QMouseEvent halfway(QEvent::MouseMove, local + delta / 2, global + delta / 2, Qt::NoButton, Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &halfway);
    QMouseEvent move(QEvent::MouseMove, local + delta, global + delta, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, local + delta, global + delta, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

QImage logicalShot(QWidget* widget) {
    const QPixmap shot = widget->grab();
    return shot.toImage().scaled(widget->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

std::unique_ptr<QApplication> makeApplication(int& argc, char** argv) {
#ifdef __SANITIZE_ADDRESS__
    __lsan_disable();
#endif
    // The program's own scaling: under it every widget reads 96 dpi and Qt scales the whole.
    InterfaceScale::enable();
    auto app = std::make_unique<QApplication>(argc, argv);
#ifdef __SANITIZE_ADDRESS__
    __lsan_enable();
#endif
    FontSubstitution::install();
    QNetworkProxyFactory::setApplicationProxyFactory(new OfflineProxyFactory);
    return app;
}

} // namespace GuiTest
