// The SMS view on a fake host: the conversation list in the read-back's order with its counts,
// the filter to conversations with recovered messages, ticks and "选择全部", the highlight of
// clicked and keyboard-moved rows, the in-app page, and the export of the ticked conversations.
#include "FakeViewHost.h"
#include "GuiTestSupport.h"

#include "pages/PageNameRegistry.h"
#include "pages/SmsPageWriter.h"
#include "TextmsgWidget.h"

#include "TestKit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

#include <algorithm>
#include <memory>

namespace {

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A list of ids as text, so a failed comparison shows both sides.
QString ids(const std::vector<int32_t>& values) {
    QStringList parts;
    for (int32_t v : values) parts << QString::number(v);
    return parts.join(QLatin1Char(','));
}

// A click on a tick box's indicator, where a person clicks it.
void clickBox(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

QString smsPagePath() {
    return QDir::currentPath() + QStringLiteral("/temp/sms.html");
}

} // namespace

class TextmsgWidgetTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeViewHost> host;
    TextmsgWidget* view = nullptr;

    // Five conversations in the read-back's order: all live; three of twelve recovered; no
    // name and no address; a handle without messages; a name holding markup, one message of an
    // unknown obtain way.
    void fill() {
        std::vector<SmsMessageRow> live;
        for (int i = 5; i >= 1; --i)
            live.push_back(smsRow(7, "13800138000", "王小明", "2023-05-0" + std::to_string(i) + " 10:00:00",
                                  "第" + std::to_string(i) + "条", 1, i % 2 == 0));
        host->addConversation(7, live);
        std::vector<SmsMessageRow> mixed;
        for (int i = 12; i >= 1; --i)
            mixed.push_back(smsRow(3, "alice@example.com", "", "2023-04-" + std::to_string(10 + i) + " 09:00:00",
                                   "msg " + std::to_string(i), i <= 3 ? 2 : 1, false));
        host->addConversation(3, mixed);
        host->smsHandleIds.push_back(5);
        host->addConversation(800001, {smsRow(800001, "", "", "2022-01-01 00:00:00", "找回", 2, true)});
        host->addConversation(9, {smsRow(9, "10086", "<b>Bob</b>", "2021-03-03 03:03:03", "a", 3, false),
                                  smsRow(9, "10086", "<b>Bob</b>", "2021-03-02 03:03:03", "b", 1, true)});
    }

    TextmsgItem* row(int r) const { return qobject_cast<TextmsgItem*>(view->table->cellWidget(r, 0)); }

    std::vector<int32_t> listedHandles() const {
        std::vector<int32_t> handles;
        for (int r = 0; r < view->table->rowCount(); ++r) handles.push_back(row(r)->handleId);
        return handles;
    }

    QByteArray expectedInAppPage(int handle) const {
        return SmsPageWriter::renderPage(host->smsConversations.at(handle), SmsPageTarget::InApp);
    }

private slots:
    void init() {
        host = std::make_unique<FakeViewHost>();
        view = new TextmsgWidget(host.get());
        view->initUi();
        view->relayout();
        view->initConnections();
        view->setFixedSize(900, 530);
        view->relayout();
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        QFile::remove(smsPagePath());
        fill();
    }
    void cleanup() { host.reset(); }

    void listsConversationsNewestFirstWithTheirCounts() {
        view->updateTextmsg();
        struct Row {
            int32_t handle;
            const char* name;
            const char* date;
            const char* count;
        };
        const Row expected[] = {
            {7, "王小明", "2023-05-05 10:00:00", "5"},
            {3, "alice@example.com", "2023-04-22 09:00:00", "12(3)"},
            {800001, "未知联系人", "2022-01-01 00:00:00", "1(1)"},
            {9, "<b>Bob</b>", "2021-03-03 03:03:03", "2(1)"},
        };
        QCOMPARE(view->table->rowCount(), 4);
        for (int r = 0; r < 4; ++r) {
            TextmsgItem* item = row(r);
            QVERIFY(item);
            QCOMPARE(item->handleId, expected[r].handle);
            QCOMPARE(item->nameLabel->text(), QString::fromUtf8(expected[r].name));
            QCOMPARE(item->dateLabel->text(), QString::fromUtf8(expected[r].date));
            QCOMPARE(item->countLabel->text(), QString::fromUtf8(expected[r].count));
            QCOMPARE(item->owner, view);
            QCOMPARE(view->table->rowHeight(r), 36);
            QCOMPARE(view->itemsByHandle.at(item->handleId), item);
        }
        QCOMPARE(view->itemsByHandle.size(), size_t(4));
        // The first conversation is highlighted and shown.
        QCOMPARE(row(0)->rowState, -1);
        QCOMPARE(fileBytes(smsPagePath()), expectedInAppPage(7));
        QCOMPARE(view->webView->page()->mainFrame()->requestedUrl(), QUrl::fromLocalFile(smsPagePath()));
    }

    void namesWithMarkupAreShownAsText() {
        view->updateTextmsg();
        TextmsgItem* bob = view->itemsByHandle.at(9);
        for (QLabel* label : {bob->nameLabel, bob->dateLabel, bob->countLabel})
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(bob->nameLabel->text(), QStringLiteral("<b>Bob</b>"));
    }

    void filterKeepsConversationsWithRecoveredMessages() {
        view->updateTextmsg();
        clickBox(view->itemsByHandle.at(3)->checkBox);
        view->selectAllBox->setChecked(true);
        QFile::remove(smsPagePath());

        clickBox(view->hideUndeletedBox);
        QVERIFY(view->hideUndeletedBox->isChecked());
        QCOMPARE(ids(listedHandles()), QStringLiteral("3,800001,9"));
        QVERIFY(!view->selectAllBox->isChecked());
        QVERIFY(view->selectedHandleIds.empty());
        QCOMPARE(view->itemsByHandle.size(), size_t(3));
        // A listed conversation keeps its whole count; the new first row is highlighted and shown.
        QCOMPARE(row(0)->countLabel->text(), QStringLiteral("12(3)"));
        QCOMPARE(row(0)->rowState, -1);
        QCOMPARE(fileBytes(smsPagePath()), expectedInAppPage(3));

        clickBox(view->hideUndeletedBox);
        QCOMPARE(ids(listedHandles()), QStringLiteral("7,3,800001,9"));
        QCOMPARE(fileBytes(smsPagePath()), expectedInAppPage(7));
    }

    void selectAllTicksInHandleOrderAndRowTicksFollowTheUser() {
        view->updateTextmsg();
        clickBox(view->selectAllBox);
        QCOMPARE(ids(view->selectedHandleIds), QStringLiteral("3,7,9,800001"));
        for (int r = 0; r < 4; ++r) QVERIFY(row(r)->checkBox->isChecked());

        clickBox(view->itemsByHandle.at(9)->checkBox);
        QCOMPARE(ids(view->selectedHandleIds), QStringLiteral("3,7,800001"));
        QVERIFY(view->selectAllBox->isChecked());
        clickBox(view->itemsByHandle.at(9)->checkBox);
        QCOMPARE(ids(view->selectedHandleIds), QStringLiteral("3,7,800001,9"));

        clickBox(view->selectAllBox);
        QVERIFY(view->selectedHandleIds.empty());
        for (int r = 0; r < 4; ++r) QVERIFY(!row(r)->checkBox->isChecked());

        // Ticks by the user, in ticking order; a partly ticked box changes nothing.
        clickBox(view->itemsByHandle.at(800001)->checkBox);
        clickBox(view->itemsByHandle.at(7)->checkBox);
        QCOMPARE(ids(view->selectedHandleIds), QStringLiteral("800001,7"));
        view->itemsByHandle.at(7)->checkBox->setCheckState(Qt::PartiallyChecked);
        view->itemsByHandle.at(7)->checkClicked();
        QCOMPARE(ids(view->selectedHandleIds), QStringLiteral("800001,7"));

        // A new fill starts with nothing ticked.
        view->updateTextmsg();
        QVERIFY(view->selectedHandleIds.empty());
    }

    void longListsArePagedAndTicksHoldAcrossPages() {
        // 450 conversations more (the five of the fill first): three pages of 200, 200 and 55.
        for (int h = 1000; h < 1450; ++h)
            host->addConversation(h, {smsRow(h, std::to_string(13900000000LL + h), "", "2020-01-01 00:00:00", "x",
                                             h % 3 ? 1 : 2, false)});
        view->updateTextmsg();
        const std::size_t rows = TextmsgWidget::kListRows;
        QCOMPARE(view->table->rowCount(), int(rows));
        QVERIFY(view->nextPageButton->isVisible());
        QVERIFY(!view->previousPageButton->isEnabled());
        QCOMPARE(view->pagerLabel->text(), QStringLiteral("第 1 / 3 页，共 454 个会话"));
        QCOMPARE(view->table->height() + 32, view->height() - 36);
        QCOMPARE(row(0)->handleId, 7);
        QVERIFY(view->grab().save(GuiTest::outputPath(QStringLiteral("sms-view-paged.png"))));

        clickBox(view->itemsByHandle.at(3)->checkBox);
        QTest::mouseClick(view->nextPageButton, Qt::LeftButton);
        QCOMPARE(view->listPage, std::size_t(1));
        QCOMPARE(row(0)->handleId, int32_t(view->listedHandleIds[rows]));
        QCOMPARE(row(0)->rowState, -1);  // the page's first conversation is shown
        QCOMPARE(fileBytes(smsPagePath()), expectedInAppPage(row(0)->handleId));
        clickBox(row(5)->checkBox);
        const int32_t second = row(5)->handleId;
        QTest::mouseClick(view->nextPageButton, Qt::LeftButton);
        QCOMPARE(view->table->rowCount(), 454 - 2 * int(rows));
        QVERIFY(!view->nextPageButton->isEnabled());
        QTest::mouseClick(view->previousPageButton, Qt::LeftButton);
        QTest::mouseClick(view->previousPageButton, Qt::LeftButton);
        QVERIFY(view->itemsByHandle.at(3)->checkBox->isChecked());  // ticks hold across pages
        QCOMPARE(ids(view->selectedHandleIds), QString("3,%1").arg(second));

        // "选择全部" ticks every conversation of the list, also those on other pages.
        clickBox(view->selectAllBox);
        QCOMPARE(view->selectedHandleIds.size(), std::size_t(454));
        QVERIFY(std::is_sorted(view->selectedHandleIds.begin(), view->selectedHandleIds.end()));
        QTest::mouseClick(view->nextPageButton, Qt::LeftButton);
        for (int r = 0; r < view->table->rowCount(); ++r) QVERIFY(row(r)->checkBox->isChecked());

        // The filter lists the conversations with recovered messages: 150 of the 450, and three
        // of the fill: one page, no bar.
        clickBox(view->hideUndeletedBox);
        QVERIFY(view->selectedHandleIds.empty());
        QCOMPARE(view->table->rowCount(), 153);
        QVERIFY(!view->pagerLabel->isVisible());
        QCOMPARE(view->table->height(), view->height() - 36);
    }

    void clickShowsAConversationAndTheKeyboardDoesNot() {
        view->updateTextmsg();
        QTest::mouseClick(row(1), Qt::LeftButton);
        QCOMPARE(row(1)->rowState, -1);
        QCOMPARE(row(0)->rowState, 0);
        QCOMPARE(fileBytes(smsPagePath()), expectedInAppPage(3));

        QTest::mouseClick(row(3), Qt::LeftButton);
        QCOMPARE(row(3)->rowState, -1);
        QCOMPARE(row(1)->rowState, 1);
        QCOMPARE(fileBytes(smsPagePath()), expectedInAppPage(9));

        view->table->setFocus();
        QTest::keyClick(view->table, Qt::Key_Up);
        QCOMPARE(view->table->currentRow(), 2);
        for (int r = 0; r < 4; ++r) QVERIFY2(row(r)->rowState != -1, qPrintable(QString::number(r)));
        QCOMPARE(fileBytes(smsPagePath()), expectedInAppPage(9));
    }

    void longConversationIsShownAPartAtATime() {
        std::vector<SmsMessageRow> many;
        for (int i = 2500; i >= 1; --i)
            many.push_back(smsRow(11, "10010", "", "2024-01-01 00:00:00", "n" + std::to_string(i), 1, false));
        host->smsHandleIds.insert(host->smsHandleIds.begin(), 11);
        host->addConversation(11, many);
        view->updateTextmsg();
        QCOMPARE(row(0)->handleId, 11);
        QCOMPARE(row(0)->countLabel->text(), QStringLiteral("2500"));
        QCOMPARE(fileBytes(smsPagePath()), SmsPageWriter::renderInAppPart(many, 0));

        // The link to the older part, clicked in the page.
        QSignalSpy loaded(view->webView, &QWebView::loadFinished);
        QVERIFY(loaded.wait(10000));
        loaded.clear();
        view->webView->page()->mainFrame()->evaluateJavaScript(
            QStringLiteral("document.querySelector('.pager a[title=\"更早的短信\"]').click();"));
        QTRY_COMPARE(fileBytes(smsPagePath()), SmsPageWriter::renderInAppPart(many, 1));
        QVERIFY(loaded.wait(10000));
        QVERIFY(view->grab().save(GuiTest::outputPath(QStringLiteral("sms-view-part.png"))));
        view->openLink(QUrl(QStringLiteral("smspage:2")));
        QCOMPARE(fileBytes(smsPagePath()), SmsPageWriter::renderInAppPart(many, 2));
        // Any other link changes nothing.
        view->openLink(QUrl(QStringLiteral("https://example.com/smspage:0")));
        QCOMPARE(fileBytes(smsPagePath()), SmsPageWriter::renderInAppPart(many, 2));
    }

    void noConversationLeavesThePageShown() {
        view->updateTextmsg();
        const QUrl shown = view->webView->page()->mainFrame()->requestedUrl();
        host->smsHandleIds.clear();
        host->smsConversations.clear();
        host->smsHandleCounts.clear();
        QFile::remove(smsPagePath());
        view->updateTextmsg();
        QCOMPARE(view->table->rowCount(), 0);
        QVERIFY(!QFile::exists(smsPagePath()));
        QCOMPARE(view->webView->page()->mainFrame()->requestedUrl(), shown);
    }

    void exportWithNothingTickedShowsTheTip() {
        view->updateTextmsg();
        view->covery_file();
        QCOMPARE(host->recorder.notices.size(), size_t(1));
        QCOMPARE(host->recorder.notices[0].tipType, 6);
        QCOMPARE(host->recorder.notices[0].message, QStringLiteral("请勾选您需要导出的短信！\r\n\r\n"));
        QCOMPARE(host->recorder.notices[0].parent, view);
        QVERIFY(host->recorder.folderQuestions.empty());
        QVERIFY(host->textmsgExports.empty());
    }

    void exportAsksForAFolderAndHandsTheTickedOnesOn() {
        view->updateTextmsg();
        clickBox(view->itemsByHandle.at(3)->checkBox);

        host->recorder.folderAnswer.clear(); // cancelled
        view->covery_file();
        QCOMPARE(host->recorder.folderQuestions.size(), size_t(1));
        QCOMPARE(host->recorder.folderQuestions[0].caption, QStringLiteral("选择保存短信目录"));
        QCOMPARE(host->recorder.folderQuestions[0].startDir, QStringLiteral(".."));
        QVERIFY(host->textmsgExports.empty());

        host->recorder.folderAnswer = QStringLiteral("/home/user/导出");
        view->exportButton->click(); // the hidden button does the same
        QCOMPARE(host->textmsgExports.size(), size_t(1));
        QCOMPARE(host->textmsgExports[0].first, QStringLiteral("/home/user/导出"));
        QCOMPARE(host->textmsgExports[0].second, false);
        QVERIFY(host->recorder.notices.empty());
    }

    void exportWritesOnePageNamedAfterTheCorrespondent() {
        testkit::TempDir dir;
        const QString folder = QString::fromStdString(dir.path());
        struct Case {
            int32_t handle;
            const char* file; // nullptr: nothing written
        };
        const Case cases[] = {
            {7, "王小明.html"},
            {3, "alice@example.com.html"},
            {800001, "未知联系人800001.html"},
            {5, nullptr},
            {424242, nullptr},
        };
        for (const Case& c : cases) {
            const PageExportResult result = view->exportTextmsg(c.handle, folder);
            QCOMPARE(result.written, c.file != nullptr);
            if (!c.file) {
                QVERIFY(result.path.isEmpty());
                continue;
            }
            QCOMPARE(result.path, folder + QLatin1Char('/') + QString::fromUtf8(c.file));
            QCOMPARE(fileBytes(result.path),
                     SmsPageWriter::renderPage(host->smsConversations.at(c.handle), SmsPageTarget::Export));
        }
        // Two conversations of one name in one run keep both pages.
        host->addConversation(11, {smsRow(11, "13900139000", "王小明", "2020-01-01 00:00:00", "另一个号码", 1, false)});
        PageNameRegistry names;
        const PageExportResult first = view->exportTextmsg(7, folder, &names);
        const PageExportResult second = view->exportTextmsg(11, folder, &names);
        QVERIFY(first.written && second.written);
        QVERIFY(first.path != second.path);
        QVERIFY(fileBytes(second.path).contains("另一个号码"));
    }

    void resetEmptiesTheViewButKeepsThePage() {
        view->updateTextmsg();
        clickBox(view->hideUndeletedBox);
        clickBox(view->selectAllBox);
        const QUrl shown = view->webView->page()->mainFrame()->requestedUrl();
        QSignalSpy deleteClicks(view->hideUndeletedBox, &QCheckBox::clicked);
        view->reset();
        QCOMPARE(view->table->rowCount(), 0);
        QVERIFY(view->itemsByHandle.empty());
        QVERIFY(view->selectedHandleIds.empty());
        QVERIFY(!view->hideUndeletedBox->isChecked());
        QVERIFY(!view->selectAllBox->isChecked());
        QCOMPARE(deleteClicks.count(), 0);
        QCOMPARE(view->webView->page()->mainFrame()->requestedUrl(), shown);
    }

    void rendersTheView() {
        view->updateTextmsg();
        clickBox(view->itemsByHandle.at(3)->checkBox);
        QSignalSpy loaded(view->webView, &QWebView::loadFinished);
        QTest::mouseClick(row(1), Qt::LeftButton);
        QVERIFY(loaded.wait(5000));
        QVERIFY(view->grab().save(GuiTest::outputPath(QStringLiteral("sms-view.png"))));
    }
};

TESVOLO_GUI_TEST_MAIN(TextmsgWidgetTest)
#include "TextmsgWidgetTest.moc"
