// What the configuration brands in the chrome and the dialogs: the title label, the colour of
// the top strips and of the result header, the result header's title colour, and the pages the
// help, about and QQ-contact links open. Runs with the delivered configuration, without any, and
// with one unlike the delivered one.
// gui-test-config: none branded
#include "GuiTestSupport.h"

#include "ClickableLabel.h"
#include "CompleteTipWidget.h"
#include "CompleteWarn.h"
#include "CompleteWidget.h"
#include "services/ConfigPlist.h"
#include "ExportSchedule.h"
#include "ScheduleWarn.h"
#include "SelectfileWarn.h"
#include "services/ServiceAddresses.h"
#include "TipsWidget.h"
#include "UpperWidget.h"
#include "window/SeeThroughRule.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

namespace {

struct Branding {
    QString title;
    QColor strip;
    QColor headerBackground;
    QString headerTitleStyle;
    QString help;
    QString contact;
    QString qq;
};

Branding expected() {
    const QString name = GuiTest::configName();
    if (name == QLatin1String("none"))
        return {QStringLiteral("Tesvolo"),
                QColor(25, 130, 208),
                QColor(246, 246, 246),
                QStringLiteral("color: rgb(52, 52, 52);"),
                ServiceAddresses::link("/1/help/"),
                ServiceAddresses::link("/1/contact/"),
                ServiceAddresses::link("/1/qq/")};
    if (name == QLatin1String("branded"))
        return {QStringLiteral("恢复精灵v7"),
                QColor(200, 0, 0),
                QColor(10, 20, 30),
                QString(),
                QStringLiteral("https://help.example.test/faq?lang=zh"),
                QStringLiteral("https://www.example.test/about/"),
                QStringLiteral("http://qq.example.test/chat?uin=800012345")};
    // The delivered file in the staged run folder.
    const auto link = [](const char* key, const char* path) {
        const QString configured = config.textOr(QString::fromLatin1(key), QString());
        return configured.isEmpty() ? ServiceAddresses::link(path) : configured;
    };
    return {config.titleLabelText(),
            config.colorOr(QStringLiteral("UPPERWIDGET_BG_COLOR"), QColor(25, 130, 208)),
            config.colorOr(QStringLiteral("COMPLETEWIDGET_BG_COLOR"), QColor(246, 246, 246)),
            config.styleSheetOr(QStringLiteral("COMPLETEWIDGET_TEXT_COLOR"), QStringLiteral("color: rgb(52, 52, 52);")),
            link("URL_CONTACT_HELP", "/1/help/"),
            link("URL_CONTACT_CONTACT", "/1/contact/"),
            link("URL_CONTACT_QQ", "/1/qq/")};
}

QList<QUrl> urlsOf(const QString& address) {
    if (address.isEmpty()) return {};
    return {QUrl(address)};
}

} // namespace

class BrandingTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { SeeThroughRule::shared().setCompositing(false); }

    void dialogsShowTheTitleOnTheStrip() {
        const Branding want = expected();
        const std::function<FramelessDialog*()> makers[] = {
            [] { return new CompleteTipWidget(nullptr); }, [] { return new CompleteWarn(nullptr); },
            [] { return new ExportSchedule(nullptr); },    [] { return new ScheduleWarn(nullptr); },
            [] { return new SelectfileWarn(nullptr); },
            [] {
                auto* tips = new TipsWidget(nullptr);
                tips->tipType = 2;
                tips->relayout();
                return tips;
            },
        };
        // Without a compositing manager and with one (at 96 dpi, see-through).
        for (const bool compositing : {false, true}) {
            SeeThroughRule::shared().setCompositing(compositing);
            for (const auto& make : makers) {
                FramelessDialog* dialog = make();
                QPointer<QDialog> guard(dialog);
                const QString name = QString::fromLatin1(dialog->metaObject()->className());
                // The notices and the return question read "温馨提示"; the other dialogs the title.
                if (qobject_cast<TipsWidget*>(dialog) || qobject_cast<CompleteWarn*>(dialog))
                    QCOMPARE(dialog->titleLabel->text(), QStringLiteral("温馨提示"));
                else
                    QCOMPARE(dialog->titleLabel->text(), want.title);
                dialog->show();
                QVERIFY(QTest::qWaitForWindowExposed(dialog));
                const QImage shot = dialog->grab().toImage();
                shot.save(GuiTest::outputPath(name + QStringLiteral(".png")));
                const int w = dialog->width();
                const int h = dialog->height();
                // The strip in the configured colour, the body white; the margin holds the shadow's
                // faintest outline, see-through where a compositing manager runs, over the dialog's
                // own light background where none does.
                QVERIFY2(shot.pixelColor(w / 2, 6) == want.strip, qPrintable(name));
                QVERIFY2(shot.pixelColor(w - 6, 52) == want.strip, qPrintable(name));
                QVERIFY2(shot.pixelColor(w - 6, 55) == QColor(Qt::white), qPrintable(name));
                QVERIFY2(shot.pixelColor(6, h - 6) == QColor(Qt::white), qPrintable(name));
                const QColor margin = shot.pixelColor(0, h / 2);
                if (compositing) {
                    QVERIFY2(margin.alpha() > 0 && margin.alpha() < 40, qPrintable(name));
                } else {
                    QVERIFY2(margin.alpha() == 255, qPrintable(name));
                    QVERIFY2(margin.lightness() > 180 && margin.lightness() < dialog->palette().window().color().lightness(),
                             qPrintable(name));
                }
                dialog->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QVERIFY(guard.isNull());
            }
        }
    }

    void titleBarAndItsLinks() {
        const Branding want = expected();
        QWidget window;
        UpperWidget bar(&window);
        bar.initUi();
        bar.relayout();
        bar.initConnections();
        window.resize(bar.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(bar.titleLabel->text(), want.title);
        const QImage shot = bar.grab().toImage();
        shot.save(GuiTest::outputPath(QStringLiteral("titlebar.png")));
        QCOMPARE(shot.pixelColor(bar.width() / 2, 2), want.strip);

        GuiTest::UrlRecorder browser;
        QTest::mouseClick(bar.helpButton, Qt::LeftButton);
        QCOMPARE(browser.urls, urlsOf(want.help));
        browser.urls.clear();
        // The about button opens the contact page, not a dialog.
        QTest::mouseClick(bar.aboutButton, Qt::LeftButton);
        QCOMPARE(browser.urls, urlsOf(want.contact));
        QVERIFY(!QApplication::activeModalWidget());
        browser.urls.clear();
        QTest::mouseClick(bar.logoButton, Qt::LeftButton);
        QVERIFY(browser.urls.isEmpty());
    }

    void resultHeaderAndItsLink() {
        const Branding want = expected();
        QWidget window;
        CompleteWidget header(&window);
        header.initUi();
        header.relayout();
        header.initConnections();
        header.setSource(ScanSource::DeviceBackup);
        window.resize(header.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(header.titleLabel->styleSheet(), want.headerTitleStyle);
        const QImage shot = header.grab().toImage();
        shot.save(GuiTest::outputPath(QStringLiteral("resultheader.png")));
        QCOMPARE(shot.pixelColor(header.width() / 2, 1), want.headerBackground);
        QCOMPARE(shot.pixelColor(header.width() / 2, header.height() - 1), QColor(220, 220, 220));
        // Without a colour of its own the title keeps the label's default text colour.
        if (want.headerTitleStyle.isEmpty())
            QCOMPARE(header.titleLabel->palette().color(QPalette::WindowText), QLabel().palette().color(QPalette::WindowText));

        // Each left click opens the QQ-contact page once; other buttons open nothing.
        GuiTest::UrlRecorder browser;
        QTest::mouseClick(header.contactLabel, Qt::RightButton);
        QTest::mouseClick(header.contactLabel, Qt::MiddleButton);
        QVERIFY(browser.urls.isEmpty());
        QTest::mouseClick(header.contactLabel, Qt::LeftButton);
        QTest::mouseClick(header.contactLabel, Qt::LeftButton);
        QCOMPARE(browser.urls, urlsOf(want.qq) + urlsOf(want.qq));
    }
};

TESVOLO_GUI_TEST_MAIN(BrandingTest)
#include "BrandingTest.moc"
