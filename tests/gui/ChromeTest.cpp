// The window's chrome: the title bar (its two layouts, what its buttons do to the window) and
// the result header (the source appearances and the right-aligned service line), at each
// resolution.
// gui-test-dpi: 120 144
#include "GuiTestSupport.h"

#include "ClickableLabel.h"
#include "CompleteWidget.h"
#include "services/ConfigPlist.h"
#include "MainWindow.h"
#include "UpperWidget.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

int trunc(double v) {
    return static_cast<int>(v);
}

using GuiTest::buttonStyle;
using GuiTest::checkPlaces;
using GuiTest::Placed;

// The title bar's places for its size and the resolution factor s, with the maximise button
// hidden or shown.
std::vector<Placed> titleBarPlaces(UpperWidget& bar, bool maxShown) {
    const double s = bar.logicalDpiX() / 96.0;
    const double w = bar.width();
    const double h = bar.height();
    const int buttonY = trunc((h - 24 * s) / 2);
    const int bw = trunc(30 * s);
    const int bh = trunc(24 * s);
    const int linkY = trunc((h - 20 * s) / 2);
    std::vector<Placed> table = {
        {"close", bar.closeButton, {trunc(w - 40 * s), buttonY, bw, bh}},
        {"logo", bar.logoButton, {trunc(21 * s), trunc((h - 40 * s) / 2), trunc(40 * s), trunc(40 * s)}},
        {"title", bar.titleLabel, {trunc(70 * s), trunc((h - 24 * s) / 2), trunc(302 * s), trunc(24 * s)}},
        {"about", bar.aboutButton, {trunc(w - (maxShown ? 301 : 266) * s), linkY, trunc(82 * s), trunc(20 * s)}},
        {"help", bar.helpButton, {trunc(w - (maxShown ? 201 : 166) * s), linkY, trunc(82 * s), trunc(20 * s)}},
    };
    if (maxShown) {
        table.push_back({"min", bar.minButton, {trunc(w - 110 * s), buttonY, bw, bh}});
        table.push_back({"max", bar.maxButton, {trunc(w - 75 * s), buttonY, bw, bh}});
    } else {
        table.push_back({"min", bar.minButton, {trunc(w - 75 * s), buttonY, bw, bh}});
    }
    return table;
}

} // namespace

class ChromeTest : public QObject {
    Q_OBJECT

private slots:
    void titleBarLayouts() {
        QWidget window;
        UpperWidget bar(&window);
        bar.initUi();
        bar.relayout();
        bar.initConnections();
        const int dpi = bar.logicalDpiX();
        QCOMPARE(bar.size(), QSize(trunc(1060 * dpi / 96.0), trunc(50 * bar.logicalDpiY() / 96.0)));
        if (dpi == 144) QCOMPARE(bar.size(), QSize(1590, 75));

        QVERIFY(bar.maxButton->isHidden());
        checkPlaces(titleBarPlaces(bar, false));
        if (dpi == 96) {
            checkPlaces({{"min", bar.minButton, {985, 13, 30, 24}},
                         {"close", bar.closeButton, {1020, 13, 30, 24}},
                         {"logo", bar.logoButton, {21, 5, 40, 40}},
                         {"title", bar.titleLabel, {70, 13, 302, 24}},
                         {"about", bar.aboutButton, {794, 15, 82, 20}},
                         {"help", bar.helpButton, {894, 15, 82, 20}}});
        }
        const QPoint minHidden = bar.minButton->pos();
        const QPoint aboutHidden = bar.aboutButton->pos();
        const QPoint helpHidden = bar.helpButton->pos();

        // Showing the maximise button moves minimise, about and help 35·s to the left.
        bar.maxButton->show();
        bar.relayout();
        checkPlaces(titleBarPlaces(bar, true));
        const int step = trunc(bar.width() - 75 * dpi / 96.0) - trunc(bar.width() - 110 * dpi / 96.0);
        QCOMPARE(minHidden.x() - bar.minButton->x(), step);
        QVERIFY(aboutHidden.x() - bar.aboutButton->x() >= step - 1 && aboutHidden.x() - bar.aboutButton->x() <= step + 1);
        QVERIFY(helpHidden.x() - bar.helpButton->x() >= step - 1 && helpHidden.x() - bar.helpButton->x() <= step + 1);
        window.resize(bar.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(bar.grab().save(GuiTest::outputPath(QStringLiteral("titlebar-max.png"))));

        // Hiding it again puts them back.
        bar.maxButton->hide();
        bar.relayout();
        QCOMPARE(bar.minButton->pos(), minHidden);
        QCOMPARE(bar.aboutButton->pos(), aboutHidden);
        QCOMPARE(bar.helpButton->pos(), helpHidden);
        QVERIFY(bar.grab().save(GuiTest::outputPath(QStringLiteral("titlebar.png"))));
    }

    void titleBarLooks() {
        QWidget window;
        UpperWidget bar(&window);
        bar.initUi();
        bar.relayout();
        const struct {
            QPushButton* button;
            const char* image;
        } buttons[] = {{bar.minButton, "min"}, {bar.maxButton, "max"}, {bar.closeButton, "close"},
                       {bar.aboutButton, "about"}, {bar.helpButton, "help"}};
        for (const auto& b : buttons) {
            const QString name = QString::fromLatin1(b.image);
            const QString suffix = name == QLatin1String("close") ? QStringLiteral("close%1.png") : name + QStringLiteral("%1.png");
            QCOMPARE(b.button->styleSheet(),
                     buttonStyle(name + QStringLiteral(".png"), suffix.arg(QLatin1Char('h')), suffix.arg(QLatin1Char('d'))));
            QVERIFY(b.button->text().isEmpty());
        }
        QCOMPARE(bar.logoButton->styleSheet(), buttonStyle(QStringLiteral("logo.png"), QStringLiteral("logo.png"),
                                                           QStringLiteral("logo.png")));
        QCOMPARE(bar.titleLabel->text(), config.titleLabelText());
        QCOMPARE(bar.titleLabel->textFormat(), Qt::PlainText);
        QCOMPARE(bar.titleLabel->font().family(), QStringLiteral("微软雅黑"));
        QCOMPARE(bar.titleLabel->font().pointSize(), 12);
        QCOMPARE(bar.titleLabel->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
        QCOMPARE(bar.titleLabel->styleSheet(), QStringLiteral("color: rgb(255, 255, 255)"));
    }

    void titleBarButtonsActOnTheWindow() {
        MainWindow window(nullptr);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        UpperWidget* bar = window.upperWidget;
        // Maximise and restore are the window's own slot.
        QVERIFY(QObject::disconnect(bar->maxButton, &QPushButton::clicked, &window, &MainWindow::maxorminMain));
        QVERIFY(!QObject::disconnect(bar->logoButton, &QPushButton::clicked, nullptr, nullptr));

        QTest::mouseClick(bar->minButton, Qt::LeftButton);
        QTRY_VERIFY(window.windowState() & Qt::WindowMinimized);
        window.showImpl();
        QTRY_VERIFY(!(window.windowState() & Qt::WindowMinimized));
        // The main window's own close button is disabled while a scan runs.
        bar->closeButton->setEnabled(false);
        QTest::mouseClick(bar->closeButton, Qt::LeftButton);
        QVERIFY(window.isVisible());
        bar->closeButton->setEnabled(true);
        QTest::mouseClick(bar->closeButton, Qt::LeftButton);
        QTRY_VERIFY(!window.isVisible());
    }

    void resultHeaderLayout() {
        QWidget window;
        CompleteWidget header(&window);
        header.initUi();
        header.relayout();
        header.initConnections();
        const int w = trunc(1060 * header.logicalDpiX() / 96.0);
        const int h = trunc(70 * header.logicalDpiY() / 96.0);
        QCOMPARE(header.size(), QSize(w, h));
        if (header.logicalDpiX() == 96) QCOMPARE(header.size(), QSize(1060, 70));

        const QString prompt = QStringLiteral("有任何疑问请联系客服：");
        QCOMPARE(header.serviceLabel->text(), prompt);
        QCOMPARE(header.titleLabel->text(), QStringLiteral("从iTunes备份文件恢复"));
        QCOMPARE(header.titleLabel->font().pointSize(), 13);
        QCOMPARE(header.serviceLabel->font().pointSize(), 9);
        QCOMPARE(header.contactLabel->font().pointSize(), 9);
        QCOMPARE(header.serviceLabel->styleSheet(), QStringLiteral("color: rgb(73, 73, 73)"));
        QCOMPARE(header.contactLabel->styleSheet(), QStringLiteral("color: rgb(67, 185, 242)"));
        QCOMPARE(header.contactLabel->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(header.qqIconLabel->styleSheet(), QStringLiteral("QLabel{image: url(res/qqcontact.png);}"));
        QVERIFY(!header.contactLabel->text().isEmpty());
        QVERIFY(!header.serviceLabel->wordWrap());

        // The title's box is the prompt's width in the title's font plus 50.
        const QFontMetrics titleMetrics(header.titleLabel->font());
        const QFontMetrics lineMetrics(header.serviceLabel->font());
        const int th = titleMetrics.height();
        const int p = lineMetrics.horizontalAdvance(prompt);
        const int c = lineMetrics.horizontalAdvance(header.contactLabel->text());
        const int lh = lineMetrics.height();
        checkPlaces({{"title", header.titleLabel, {120, (h - th) / 2, titleMetrics.horizontalAdvance(prompt) + 50, th}},
                     {"icon", header.iconLabel, {25, (h - 66) / 2, 66, 66}},
                     {"prompt", header.serviceLabel, {w - p - c - 44, (h - lh) / 2, p, lh}},
                     {"QQ icon", header.qqIconLabel, {w - c - 40, (h - 19) / 2, 16, 19}},
                     {"contact", header.contactLabel, {w - c - 20, (h - lh) / 2, c, lh}}});
        if (h == 70) QCOMPARE(header.iconLabel->pos(), QPoint(25, 2));
        // 4 pixels between prompt and icon, 4 between icon and contact text, 20 to the edge,
        // at every resolution.
        QCOMPARE(header.qqIconLabel->x() - (header.serviceLabel->x() + header.serviceLabel->width()), 4);
        QCOMPARE(header.contactLabel->x() - (header.qqIconLabel->x() + 16), 4);
        QCOMPARE(w - (header.contactLabel->x() + header.contactLabel->width()), 20);

        // A longer contact text moves the prompt and the icon left by the same amount.
        const QPoint promptAt = header.serviceLabel->pos();
        const QPoint iconAt = header.qqIconLabel->pos();
        header.contactLabel->setText(header.contactLabel->text() + QStringLiteral(" 转 8008"));
        header.relayout();
        const int grown = lineMetrics.horizontalAdvance(header.contactLabel->text()) - c;
        QVERIFY(grown > 0);
        QCOMPARE(header.serviceLabel->pos(), promptAt - QPoint(grown, 0));
        QCOMPARE(header.qqIconLabel->pos(), iconAt - QPoint(grown, 0));
        QCOMPARE(w - (header.contactLabel->x() + header.contactLabel->width()), 20);
    }

    void resultHeaderNamesTheSource() {
        QWidget window;
        window.resize(1200, 200);
        CompleteWidget header(&window);
        header.initUi();
        header.relayout();
        header.initConnections();
        QVERIFY(header.iconLabel->styleSheet().isEmpty());
        const struct {
            ScanSource source;
            const char* title;
            const char* icon;
        } rows[] = {
            {ScanSource::ListedBackup, "从iTunes备份文件恢复", "QLabel{image: url(res/itunes.png);}"},
            {ScanSource::DeviceBackup, "从iPhone备份文件恢复", "QLabel{image: url(res/iphone.png);}"},
            {ScanSource::DatabaseFile, "从自定义数据库文件恢复", "QLabel{image: url(res/itunes.png);}"},
        };
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const auto& row : rows) {
            header.setSource(row.source);
            QCOMPARE(header.titleLabel->text(), QString::fromUtf8(row.title));
            QCOMPARE(header.iconLabel->styleSheet(), QString::fromUtf8(row.icon));
            QVERIFY(header.grab().save(GuiTest::outputPath(QStringLiteral("resultheader-%1.png").arg(static_cast<int>(row.source)))));
        }
        // An unknown source leaves the header as it was.
        header.setSource(ScanSource::None);
        QCOMPARE(header.titleLabel->text(), QStringLiteral("从自定义数据库文件恢复"));
        // The bottom row is the separating line.
        const QImage shot = GuiTest::logicalShot(&header);
        // (Scaled by a fraction, the line's edge may blend with the page's grey above it.)
        const QColor line = shot.pixelColor(header.width() / 2, header.height() - 1);
        QVERIFY2(line.red() == line.green() && line.green() == line.blue() && line.red() >= 220 && line.red() < 240,
                 qPrintable(line.name()));
    }
};

TESVOLO_GUI_TEST_MAIN(ChromeTest)
#include "ChromeTest.moc"
