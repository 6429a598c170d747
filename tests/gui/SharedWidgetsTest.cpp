// The small widgets several pages share: the clickable label, the table delegate without focus
// frame and the chat web view's drag acceptance.
#include "GuiTestSupport.h"

#include "ClickableLabel.h"
#include "NoFocusDelegate.h"
#include "SubWebView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTest>

class SharedWidgetsTest : public QObject {
    Q_OBJECT

    QImage paintItem(const QStyledItemDelegate& delegate, QStyle::State state) {
        QStandardItemModel model(1, 1);
        model.setItem(0, 0, new QStandardItem(QStringLiteral("王小明 13800000000")));
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 200, 30);
        option.state = state | QStyle::State_Enabled;
        option.palette = QApplication::palette();
        QImage image(200, 30, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        delegate.paint(&painter, option, model.index(0, 0));
        return image;
    }

private slots:
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    void clickableLabelReportsLeftReleasesOnly() {
        QWidget parent;
        parent.resize(200, 100);
        auto* label = new ClickableLabel(&parent);
        label->setGeometry(10, 10, 80, 20);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QSignalSpy clicked(label, &ClickableLabel::clicked);

        QTest::mouseClick(label, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QTest::mouseClick(label, Qt::RightButton);
        QTest::mouseClick(label, Qt::MiddleButton);
        QCOMPARE(clicked.count(), 1);
        // Pressed on the label, released after moving off it: the release still goes to the label.
        QTest::mousePress(label, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(150, 60));
        QCOMPARE(clicked.count(), 2);
    }

    void delegatePaintsNoFocusFrame() {
        NoFocusDelegate delegate(nullptr);
        QStyledItemDelegate standard;
        for (QStyle::State state : {QStyle::State(QStyle::State_None), QStyle::State(QStyle::State_Selected)}) {
            const QImage plain = paintItem(delegate, state);
            QCOMPARE(paintItem(delegate, state | QStyle::State_HasFocus), plain);
            // The standard delegate does draw one, so the comparison above means something.
            QVERIFY(paintItem(standard, state | QStyle::State_HasFocus) != paintItem(standard, state));
        }
        // The selection still shows.
        QVERIFY(paintItem(delegate, QStyle::State_Selected) != paintItem(delegate, QStyle::State_None));
    }

    void webViewAcceptsEveryDrag() {
        SubWebView view(nullptr);
        for (const char* type : {"text/plain", "application/octet-stream", "text/uri-list"}) {
            QMimeData data;
            data.setData(QString::fromLatin1(type), QByteArray("x"));
            QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            event.ignore();
            QApplication::sendEvent(&view, &event);
            QVERIFY2(event.isAccepted(), type);
        }
    }
};

TESVOLO_GUI_TEST_MAIN(SharedWidgetsTest)
#include "SharedWidgetsTest.moc"
