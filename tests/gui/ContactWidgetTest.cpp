// The contacts view on a fake host: every contact listed with those not live in red, the detail
// pane, the colour tip once per scan, the filter to contacts not live, ticks and "选择全部",
// and the contacts page of the ticked or of all contacts; every number and address of the
// detail pane can be read, wrapped or in the tooltip, and what a live person's earlier
// versions add is marked.
// gui-test-dpi: 144
#include "FakeViewHost.h"
#include "GuiTestSupport.h"

#include "ContactWidget.h"
#include "pages/ContactsPageWriter.h"
#include "LabelText.h"

#include "TestKit.h"

#include <QCheckBox>
#include <QDir>
#include <QSet>
#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>

#include <memory>

namespace {

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void clickBox(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Whether every one of `values` can be read in the label: whole on a line of its text that
// fits the label, or in its tooltip. The label's text must fit it, line by line.
bool readable(const QLabel* label, const QStringList& values, QString& why) {
    const QFontMetrics metrics(label->font());
    const QRect room = label->contentsRect();
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    const int height = metrics.lineSpacing() * (lines.size() - 1) + metrics.height();
    if (height > room.height()) {
        why = QStringLiteral("%1 lines are higher than the label").arg(lines.size());
        return false;
    }
    for (const QString& line : lines)
        if (metrics.horizontalAdvance(line.trimmed()) > room.width()) {
            why = QStringLiteral("a line wider than the label: ") + line;
            return false;
        }
    QTextDocument tip;
    tip.setHtml(label->toolTip());
    const QStringList tipLines = tip.toPlainText().split(QLatin1Char('\n'));
    for (const QString& value : values) {
        const bool shown = std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(value); });
        if (!shown && !tipLines.contains(value)) {
            why = value + QStringLiteral(" is neither shown nor in the tooltip");
            return false;
        }
    }
    return true;
}

QString rows(const std::vector<int>& values) {
    QStringList parts;
    for (int v : values) parts << QString::number(v);
    return parts.join(QLatin1Char(','));
}

} // namespace

class ContactWidgetTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeViewHost> host;
    ContactWidget* view = nullptr;

    ContactItem* row(int r) const { return qobject_cast<ContactItem*>(view->table->cellWidget(r, 0)); }

private slots:
    void init() {
        host = std::make_unique<FakeViewHost>();
        view = new ContactWidget(host.get());
        view->initUi();
        view->relayout();
        view->initConnections();
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        // As the scan leaves them: live contacts first, then those of unknown status, then the
        // deleted ones.
        host->contacts = {
            contactRow("张", "伟", "", {"13800138000", "01012345678"}, "wei@example.com", 1),
            contactRow("李", "雷\n二", "", {"13900139000"}, "", 1),
            contactRow("<img src=x>", "", "", {}, "<a href=\"http://x\">x</a>", 1),
            contactRow("", "", "王五", {}, "", 3),
            contactRow("赵", "六", "老赵", {"13700137000"}, "zhao&liu@example.com", 9),
        };
    }
    void cleanup() { host.reset(); }

    void listsEveryContactWithThoseNotLiveInRed() {
        view->insertAddressDetails();
        struct Row {
            const char* name;
            bool red;
        };
        const Row expected[] = {
            {"张伟", false}, {"李雷二", false}, {"<img src=x>", false}, {"（王五）", true}, {"赵六（老赵）", true},
        };
        QCOMPARE(view->table->rowCount(), 5);
        for (int r = 0; r < 5; ++r) {
            ContactItem* item = row(r);
            QVERIFY(item);
            QCOMPARE(item->nameLabel->text(), QString::fromUtf8(expected[r].name));
            QCOMPARE(item->nameLabel->textFormat(), Qt::PlainText);
            QCOMPARE(item->nameLabel->styleSheet(),
                     expected[r].red ? QStringLiteral("color: rgb(220, 0, 0)") : QStringLiteral("color: rgb(51, 51, 51)"));
            QCOMPARE(item->row, r);
            QCOMPARE(item->owner, view);
            QCOMPARE(view->itemsByRow.at(r), item);
            QCOMPARE(view->table->rowHeight(r), 36);
        }
        // The first contact is highlighted and in the detail pane.
        QCOMPARE(row(0)->rowState, -1);
        QCOMPARE(view->nameLabel->text(), QStringLiteral("张伟"));
        QCOMPARE(view->phoneLabel->text(), QStringLiteral("手机号码：13800138000 01012345678 "));
        QCOMPARE(view->emailLabel->text(), QStringLiteral("电子邮箱：wei@example.com"));
    }

    void theColourTipShowsOncePerScan() {
        view->insertAddressDetails();
        QCOMPARE(host->recorder.notices.size(), size_t(1));
        QCOMPARE(host->recorder.notices[0].tipType, 1);
        QCOMPARE(host->recorder.notices[0].parent, view);
        view->insertAddressDetails();
        QCOMPARE(host->recorder.notices.size(), size_t(1));
        view->reset();
        QVERIFY(!view->tipShown);
        view->insertAddressDetails();
        QCOMPARE(host->recorder.notices.size(), size_t(2));
    }

    void aClickShowsTheRowsContact() {
        view->insertAddressDetails();
        struct Case {
            int row;
            const char* name;
            const char* phones;
            const char* email;
        };
        const Case cases[] = {
            {1, "李雷\n二", "手机号码：13900139000 ", "电子邮箱："},
            {2, "<img src=x>", "手机号码：", "电子邮箱：<a href=\"http://x\">x</a>"},
            {3, "（王五）", "手机号码：", "电子邮箱："},
            {4, "赵六（老赵）", "手机号码：13700137000 ", "电子邮箱：zhao&liu@example.com"},
        };
        for (const Case& c : cases) {
            QTest::mouseClick(row(c.row), Qt::LeftButton);
            QCOMPARE(row(c.row)->rowState, -1);
            QCOMPARE(view->nameLabel->text(), QString::fromUtf8(c.name));
            QCOMPARE(view->phoneLabel->text(), QString::fromUtf8(c.phones));
            QCOMPARE(view->emailLabel->text(), QString::fromUtf8(c.email));
        }
        // The previous row and row 0 lost their highlight.
        QCOMPARE(row(0)->rowState, 0);
        QCOMPARE(row(3)->rowState, 1);
        for (QLabel* label : {view->nameLabel, view->phoneLabel, view->emailLabel})
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    void theFilterListsOnlyContactsNotLiveAndEachRowKeepsItsContact() {
        view->insertAddressDetails();
        clickBox(row(0)->checkBox);
        view->selectAllBox->setChecked(true);
        clickBox(view->hideUndeletedBox);
        QCOMPARE(view->table->rowCount(), 2);
        QCOMPARE(row(0)->nameLabel->text(), QStringLiteral("（王五）"));
        QCOMPARE(row(1)->nameLabel->text(), QStringLiteral("赵六（老赵）"));
        QVERIFY(view->selectedRows.empty());
        QVERIFY(!view->selectAllBox->isChecked());
        // The detail pane stays as it was and no row is highlighted.
        QCOMPARE(view->nameLabel->text(), QStringLiteral("张伟"));
        QCOMPARE(row(0)->rowState, 0);

        QTest::mouseClick(row(1), Qt::LeftButton);
        QCOMPARE(view->nameLabel->text(), QStringLiteral("赵六（老赵）"));

        // The ticked rows of the reduced list export their own contacts.
        testkit::TempDir dir;
        const QString folder = QString::fromStdString(dir.path());
        clickBox(row(0)->checkBox);
        const PageExportResult result = view->exportContact(folder);
        QVERIFY(result.written);
        QCOMPARE(fileBytes(result.path), ContactsPageWriter::renderPage({host->contacts[3]}));

        clickBox(view->hideUndeletedBox);
        QCOMPARE(view->table->rowCount(), 5);
        QVERIFY(view->selectedRows.empty());
    }

    void ticksKeepTheirOrderAndTheExportFollowsIt() {
        view->insertAddressDetails();
        clickBox(view->selectAllBox);
        QCOMPARE(rows(view->selectedRows), QStringLiteral("0,1,2,3,4"));
        for (int r = 0; r < 5; ++r) QVERIFY(row(r)->checkBox->isChecked());
        clickBox(row(2)->checkBox);
        QCOMPARE(rows(view->selectedRows), QStringLiteral("0,1,3,4"));
        QVERIFY(view->selectAllBox->isChecked());
        clickBox(row(2)->checkBox);
        QCOMPARE(rows(view->selectedRows), QStringLiteral("0,1,3,4,2"));

        testkit::TempDir dir;
        const PageExportResult result = view->exportContact(QString::fromStdString(dir.path()));
        const auto& c = host->contacts;
        QCOMPARE(fileBytes(result.path), ContactsPageWriter::renderPage({c[0], c[1], c[3], c[4], c[2]}));

        // Unticking a row that is not ticked changes nothing; "选择全部" unticked empties all.
        row(1)->checkBox->setChecked(false);
        view->selectedRows = {0};
        row(1)->checkClicked();
        QCOMPARE(rows(view->selectedRows), QStringLiteral("0"));
        clickBox(view->selectAllBox);
        QVERIFY(view->selectedRows.empty());
        for (int r = 0; r < 5; ++r) QVERIFY(!row(r)->checkBox->isChecked());
    }

    void theExportWritesTheContactsPageAndNeverReplacesOne() {
        view->insertAddressDetails();
        testkit::TempDir dir;
        // The window makes the category folder before it calls the view.
        const QString folder = QString::fromStdString(dir.path()) + QStringLiteral("/联系人恢复");
        QVERIFY(QDir().mkpath(folder));
        const QString page = folder + QStringLiteral("/联系人.html");

        clickBox(view->hideUndeletedBox); // export-all ignores the list mode and the ticks
        clickBox(row(1)->checkBox);
        PageExportResult result = view->exportAllContact(folder);
        QVERIFY(result.written);
        QCOMPARE(result.path, page);
        const QByteArray all = fileBytes(page);
        QCOMPARE(all, ContactsPageWriter::renderPage(host->contacts));
        QCOMPARE(all.count("<tr class=\"delete\""), 2);
        QVERIFY(all.contains("&lt;img src=x&gt;"));
        QVERIFY(!all.contains("<img src=x>"));

        // A later export never replaces an earlier page: it takes the next free name.
        result = view->exportContact(folder);
        QVERIFY(result.written);
        QCOMPARE(result.path, folder + QStringLiteral("/联系人 (1).html"));
        QCOMPARE(fileBytes(result.path), ContactsPageWriter::renderPage({host->contacts[4]}));

        view->selectedRows.clear();
        result = view->exportContact(folder);
        QVERIFY(result.written);
        QCOMPARE(result.path, folder + QStringLiteral("/联系人 (2).html"));
        QCOMPARE(fileBytes(result.path), ContactsPageWriter::renderPage({}));
        QCOMPARE(fileBytes(page), all);
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QCOMPARE(QSet<QString>(files.begin(), files.end()),
                 (QSet<QString>{QStringLiteral("联系人.html"), QStringLiteral("联系人 (1).html"),
                                QStringLiteral("联系人 (2).html")}));
    }

    void anExportIntoAMissingFolderWritesNothing() {
        view->insertAddressDetails();
        testkit::TempDir dir;
        const QString folder = QString::fromStdString(dir.path()) + QStringLiteral("/没有");
        const PageExportResult result = view->exportAllContact(folder);
        QVERIFY(!result.written);
        QVERIFY(!QFile::exists(result.path));
    }

    void updateContactEndsTheInterlude() {
        view->updateContact();
        QCOMPARE(host->interludeEnds, std::vector<QWidget*>{view});
    }

    void resetEmptiesTheListAndKeepsTheDetails() {
        view->insertAddressDetails();
        clickBox(view->hideUndeletedBox);
        clickBox(view->selectAllBox);
        view->reset();
        QCOMPARE(view->table->rowCount(), 0);
        QVERIFY(view->selectedRows.empty());
        QVERIFY(view->itemsByRow.empty());
        QVERIFY(!view->hideUndeletedBox->isChecked());
        QVERIFY(!view->selectAllBox->isChecked());
        QCOMPARE(view->nameLabel->text(), QStringLiteral("张伟"));
    }

    void everyNumberAndAddressCanBeRead() {
        const QStringList four{"13103332612", "13203332612", "13303332612", "13403332612"};
        QStringList nine = four;
        for (int i = 5; i <= 9; ++i) nine << QStringLiteral("13") + QString::number(i) + QStringLiteral("03332612");
        const QStringList addresses{"mamela.first.address@example.com", "mamela.second.address@example.com",
                                    "mamela.third.address@example.com"};
        auto digits = [](const QStringList& list) {
            std::vector<std::string> out;
            for (const QString& value : list) out.push_back(value.toStdString());
            return out;
        };
        host->contacts = {
            contactRow("Mamela", "", "", digits(four), "mamela@example.com", 1),
            contactRow("Nine", "", "", digits(nine), addresses.join(QLatin1Char(' ')).toStdString(), 1),
        };
        view->insertAddressDetails();
        QString why;
        // Four numbers wrap within the pane: all of them on its lines, no tooltip needed.
        QVERIFY2(readable(view->phoneLabel, four, why), qPrintable(why));
        for (const QString& number : four) QVERIFY(view->phoneLabel->text().contains(number));
        QVERIFY(view->phoneLabel->toolTip().isEmpty());
        QVERIFY(view->grab().save(GuiTest::outputPath(QStringLiteral("contacts-four-numbers.png"))));
        // More than its lines hold: the last line cut, every number in the tooltip.
        QTest::mouseClick(row(1), Qt::LeftButton);
        QVERIFY2(readable(view->phoneLabel, nine, why), qPrintable(why));
        QVERIFY(view->phoneLabel->text().contains(QStringLiteral("…")));
        QVERIFY(!view->phoneLabel->toolTip().isEmpty());
        QVERIFY2(readable(view->emailLabel, addresses, why), qPrintable(why));
        QVERIFY(view->grab().save(GuiTest::outputPath(QStringLiteral("contacts-nine-numbers.png"))));
        // A larger pane (the window maximised) fits the texts again.
        view->setFixedSize(1400, 800);
        view->relayout();
        QVERIFY2(readable(view->phoneLabel, nine, why), qPrintable(why));
        QVERIFY2(readable(view->emailLabel, addresses, why), qPrintable(why));
        for (QLabel* label : {view->nameLabel, view->phoneLabel, view->emailLabel})
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(view->grab().save(GuiTest::outputPath(QStringLiteral("contacts-numbers-maximised.png"))));
    }

    // A live person's earlier versions: their other names, numbers and addresses shown with
    // them, each marked deleted, in the pane and in red on the page.
    void whatEarlierVersionsAddIsMarkedDeleted() {
        ContactRecord dully = contactRow("Nal", "Dully", "", {"13800138000"}, "dully@example.com", 1);
        dully.earlierNames = {"Nal<b>Dul</b>"};
        dully.earlierPhones = {"13912345678"};
        dully.earlierEmail = "old@example.com older@example.com";
        host->contacts = {dully};
        view->insertAddressDetails();
        QCOMPARE(view->nameLabel->styleSheet(), QStringLiteral("color: rgb(51, 51, 51)"));
        QCOMPARE(LabelText::wholeText(view->nameLabel), QStringLiteral("NalDully 曾用名：Nal<b>Dul</b>（已删除）"));
        QCOMPARE(LabelText::wholeText(view->phoneLabel), QStringLiteral("手机号码：13800138000 13912345678（已删除） "));
        QCOMPARE(LabelText::wholeText(view->emailLabel),
                 QStringLiteral("电子邮箱：dully@example.com old@example.com（已删除） older@example.com（已删除）"));
        const QByteArray page = ContactsPageWriter::renderPage(host->contacts);
        QVERIFY(page.contains("<tr><td>NalDully <span class=\"delete\" style=\"color: rgb(220, 0, 0)\">"
                              "曾用名：Nal&lt;b&gt;Dul&lt;/b&gt;（已删除）</span></td>"));
        QVERIFY(page.contains("<td>13800138000 <span class=\"delete\" style=\"color: rgb(220, 0, 0)\">"
                              "13912345678（已删除）</span> </td>"));
        QVERIFY(page.contains("<td>dully@example.com <span class=\"delete\" style=\"color: rgb(220, 0, 0)\">"
                              "old@example.com（已删除）</span> <span class=\"delete\" style=\"color: rgb(220, 0, 0)\">"
                              "older@example.com（已删除）</span></td>"));
    }

    void rendersTheView() {
        view->insertAddressDetails();
        QTest::mouseClick(row(4), Qt::LeftButton);
        clickBox(row(3)->checkBox);
        QVERIFY(view->grab().save(GuiTest::outputPath(QStringLiteral("contacts-view.png"))));
    }
};

TESVOLO_GUI_TEST_MAIN(ContactWidgetTest)
#include "ContactWidgetTest.moc"
