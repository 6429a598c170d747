// The frameless windows (the main window and a dialog) see-through for their shadow only where a
// compositing manager runs and the ratio is whole; opaque elsewhere, their whole background
// filled, so that no pixel is left for the X server to show black. A compositing manager that
// stops or starts while they are shown is followed where their surface allows it.
// gui-test-dpi: 120 144 192
#include "GuiTestSupport.h"

#include "MainWindow.h"
#include "TipsWidget.h"
#include "window/SeeThroughRule.h"

#include <QImage>
#include <QPointer>
#include <QTest>

#include <memory>

namespace {

const QString seeThrough = QStringLiteral("see-through");
const QString opaque = QStringLiteral("opaque");

// What a whole ratio gives where a compositing manager runs.
QString withCompositing() {
    return qEnvironmentVariableIntValue("QT_FONT_DPI") % 96 == 0 ? seeThrough : opaque;
}

// How a window is drawn, by its attributes and by what it paints: "see-through" (its shadow's
// outermost corner, which only the background would fill, left transparent), "opaque" (that
// corner filled with the window's light background), or what disagrees.
QString backdrop(QWidget* window) {
    const bool translucent = window->testAttribute(Qt::WA_TranslucentBackground);
    // Opaque, the window fills its background again (Qt leaves this set from the see-through one).
    if (!translucent && window->testAttribute(Qt::WA_NoSystemBackground)) return QStringLiteral("opaque, not filled");
    const QColor corner = window->grab().toImage().pixelColor(0, 0);
    if (translucent) return corner.alpha() == 0 ? seeThrough : QStringLiteral("see-through, corner ") + corner.name(QColor::HexArgb);
    return corner.alpha() == 255 && corner.lightness() > 128 ? opaque : QStringLiteral("opaque, corner ") + corner.name(QColor::HexArgb);
}

} // namespace

class SeeThroughWindowsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> window;

    static void compositing(bool runs) { SeeThroughRule::shared().setCompositing(runs); }

    void showWindow() {
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // A notice without its modal loop, shown.
    static TipsWidget* showNotice(QWidget* parent) {
        auto* tip = new TipsWidget(parent);
        tip->tipType = 1;
        tip->initUi();
        tip->relayout();
        tip->show();
        return QTest::qWaitForWindowExposed(tip) ? tip : nullptr;
    }

private slots:
    void cleanup() {
        window.reset();
        compositing(false);
    }

    void opaqueWithoutACompositingManager() {
        compositing(false);
        showWindow();
        QCOMPARE(backdrop(window.get()), opaque);
        QPointer<TipsWidget> notice = showNotice(window.get());
        QVERIFY(notice);
        QCOMPARE(backdrop(notice), opaque);
        QVERIFY(window->grab().save(GuiTest::outputPath(QStringLiteral("opaque-main-window.png"))));
        QVERIFY(notice->grab().save(GuiTest::outputPath(QStringLiteral("opaque-notice.png"))));
        notice->close();
    }

    void seeThroughWithOneAtAWholeRatio() {
        compositing(true);
        showWindow();
        QCOMPARE(backdrop(window.get()), withCompositing());
        QPointer<TipsWidget> notice = showNotice(window.get());
        QVERIFY(notice);
        QCOMPARE(backdrop(notice), withCompositing());
        notice->close();
    }

    void followsACompositingManagerThatStopsAndStarts() {
        // Made while one runs: its surface has an alpha channel at a whole ratio.
        compositing(true);
        showWindow();
        QCOMPARE(backdrop(window.get()), withCompositing());
        compositing(false);
        QCOMPARE(backdrop(window.get()), opaque);
        // A dialog made meanwhile is opaque from its start, and its surface without alpha keeps
        // it so when the compositing manager comes back.
        QPointer<TipsWidget> notice = showNotice(window.get());
        QVERIFY(notice);
        QCOMPARE(backdrop(notice), opaque);
        compositing(true);
        QCOMPARE(backdrop(window.get()), withCompositing());
        QCOMPARE(backdrop(notice), opaque);
        notice->close();

        // A window not shown yet follows freely: its surface is made as the rule says then.
        window.reset();
        compositing(false);
        window = std::make_unique<MainWindow>();
        QCOMPARE(backdrop(window.get()), opaque);
        compositing(true);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(backdrop(window.get()), withCompositing());
    }
};

TESVOLO_GUI_TEST_MAIN(SeeThroughWindowsTest)
#include "SeeThroughWindowsTest.moc"
