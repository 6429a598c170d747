// The contacts view on a fake host: every contact listed with those not live in red, the detail
// pane, the colour tip once per scan, the filter to contacts not live, ticks and "选择全部",
// and the contacts page of the ticked or of all contacts.
#include "FakeViewHost.h"
#include "GuiTestSupport.h"

#include "ContactWidget.h"
#include "pages/ContactsPageWriter.h"

#include "TestKit.h"

#include <QCheckBox>
#include <QDir>
#include <QSet>
#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace {

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void clickBox(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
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

    void rendersTheView() {
        view->insertAddressDetails();
        QTest::mouseClick(row(4), Qt::LeftButton);
        clickBox(row(3)->checkBox);
        QVERIFY(view->grab().save(GuiTest::outputPath(QStringLiteral("contacts-view.png"))));
    }
};

TESVOLO_GUI_TEST_MAIN(ContactWidgetTest)
#include "ContactWidgetTest.moc"
