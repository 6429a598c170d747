// A backup whose scan meets damage, scanned by the real program at 96, 144 and 192 dpi as a person
// does it: the notice at the end of the scan, the category panel with a mark beside each
// incomplete category (its reasons as the mark's tooltip) and every text whole, and the WeChat
// account chooser with the accounts read in part marked (their reasons as tooltip). Each is kept
// as a screenshot for a person to look at; the marks are checked on the screen, and the category
// texts and the technical failures (with their paths) in the program's log.
// TESVOLO_SCREEN_DPIS ("96 144 192" by default) chooses the runs.
#include "XvfbSession.h"

#include "BackupFixture.h"
#include "DamagedDbKit.h"
#include "FileBytes.h"
#include "MmSettingArchive.h"
#include "SmsDbGenerator.h"
#include "TestKit.h"
#include "WchatAccountFixture.h"

#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <sstream>


namespace {

const QString shippedTitle = QStringLiteral("Tesvolo iPhone数据恢复 ");
const char* const WECHAT = "AppDomain-com.tencent.xin";

// A WeChat account of a few conversations; `long` messages with wxid_ann make its table several pages.
void makeAccount(const std::string& path, const std::string& prefix, int messages) {
    testkit::WchatAccountFixture mm(path);
    for (const std::string name : {"wxid_ann", "wxid_bob"}) {
        testkit::WchatContact contact(name);
        contact.nickName = prefix + " " + name;
        mm.addContact(contact);
    }
    mm.db().exec("BEGIN");
    for (int i = 0; i < messages; ++i)
        mm.addMessage("wxid_ann", testkit::WchatMessage::text(1600000000 + i, prefix + " to ann " + std::to_string(i) +
                                                                                  std::string(40, '.'),
                                                              7000 + i, i % 2));
    mm.addMessage("wxid_bob", testkit::WchatMessage::text(1600000500, prefix + " to bob"));
    mm.db().exec("COMMIT");
    mm.close();
}

std::string archive(const std::string& userName, const std::string& nickName) {
    testkit::MmSettingAccount account;
    account.userName = userName;
    account.nickName = nickName;
    account.headImageUrl.clear();
    return testkit::makeMmSettingArchive(account);
}

// SMS whose message table stops SQLite's read part-way; WeChat: "小明", whose conversation with
// wxid_ann is damaged the same way, "小红" read whole, and a third account whose settings archive
// is damaged (its messages read whole).
void writeDamagedBackup(const std::string& folder, const testkit::TempDir& staging) {
    testkit::BackupFixture backup(folder);
    backup.info.deviceName = std::string("Damaged iPhone");
    testkit::SmsDbOptions sms;
    sms.checkIntact = false;
    testkit::makeSmsDb(staging.file("sms.db"), sms);
    testkit::makeDamagedCopy(staging.file("sms.db"), staging.file("sms-damaged.db"), "message",
                             testkit::DbDamage::CellCountPastEnd);
    backup.addFile("HomeDomain", "Library/SMS/sms.db", testkit::readFile(staging.file("sms-damaged.db")));

    const std::string ming = "Documents/" + std::string(32, 'a');
    makeAccount(staging.file("ming.sqlite"), "ming", 400);
    testkit::makeDamagedCopy(staging.file("ming.sqlite"), staging.file("ming-damaged.sqlite"),
                             testkit::WchatAccountFixture::chatTableName("wxid_ann"), testkit::DbDamage::CellCountPastEnd);
    backup.addFile(WECHAT, ming + "/mmsetting.archive", archive("wxid_ming", "小明"));
    backup.addFile(WECHAT, ming + "/DB/MM.sqlite", testkit::readFile(staging.file("ming-damaged.sqlite")));

    const std::string hong = "Documents/" + std::string(32, 'b');
    makeAccount(staging.file("hong.sqlite"), "hong", 20);
    backup.addFile(WECHAT, hong + "/mmsetting.archive", archive("wxid_hong", "小红"));
    backup.addFile(WECHAT, hong + "/DB/MM.sqlite", testkit::readFile(staging.file("hong.sqlite")));

    const std::string third = "Documents/" + std::string(32, 'c');
    makeAccount(staging.file("third.sqlite"), "third", 20);
    backup.addFile(WECHAT, third + "/mmsetting.archive", "bplist00 damaged");
    backup.addFile(WECHAT, third + "/DB/MM.sqlite", testkit::readFile(staging.file("third.sqlite")));
    backup.write();
}

// The category texts the program logged ("Category: 短信（12）").
std::vector<std::string> loggedCategories(const std::string& output) {
    std::vector<std::string> texts;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string::size_type at = line.find("Category: ");
        if (at != std::string::npos) texts.push_back(line.substr(at + 10));
    }
    return texts;
}

// The mark's amber (the ring is white, the exclamation mark white).
bool amber(const QColor& colour) {
    return colour.red() > 200 && colour.green() > 90 && colour.green() < 170 && colour.blue() < 90;
}

class IncompleteScanUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb.available()) GTEST_SKIP() << "Xvfb is not installed or did not start: the program's X tests are skipped";
        root = QString::fromStdString(dir.path());
        runtime = xtest::makeRuntimeFolder(root);
    }

    void keep(const std::string& name) { xtest::keepScreenshot(xvfb.grab(), QString::fromStdString(name)); }

    static QPoint at(const xtest::TopLevel& window, double scale, double x, double y) {
        return xtest::layoutPoint(window, scale, x, y);
    }
    void clickAt(const xtest::TopLevel& window, double scale, double x, double y) {
        ASSERT_TRUE(xvfb.clickIn(window, scale, x, y));
    }

    xtest::XvfbSession xvfb;
    testkit::TempDir dir;
    QString root;
    QString runtime;
};

TEST_F(IncompleteScanUnderXvfb, WhatIsIncompleteIsToldPlainlyAtEachResolution) {
    for (const QString& dpiText : xtest::screenDpis("96 144 192")) {
        const std::string dpi = dpiText.toStdString();
        SCOPED_TRACE(dpi + " dpi");
        const std::string tag = dpi + "dpi-";
        const QString run = xtest::makeRunFolder(root + QLatin1Char('/') + dpiText, true);
        testkit::TempDir staging;
        writeDamagedBackup((run + QStringLiteral("/DamagedBackup")).toStdString(), staging);

        std::map<std::string, std::string> environment = xtest::deviceServiceEnvironment(dir.file("bin"));
        environment["QT_FONT_DPI"] = dpi;
        xtest::ProgramRun program(run, runtime, xvfb.display(), environment);
        xtest::TopLevel window;
        ASSERT_TRUE(xvfb.waitForWindow(shippedTitle, 600, 400, 30000, &window)) << program.output();
        const double scale = window.width / 1068.0;
        QThread::msleep(800);

        // The backup list, its one row, the start button.
        ASSERT_TRUE(xtest::startScanOfFirstBackup(xvfb, window, scale));
        ASSERT_TRUE(program.waitForOutput("Scan: results shown", 150000)) << program.output();

        // The notice at the end of the scan, closed by its OK button.
        xtest::TopLevel notice;
        ASSERT_TRUE(xvfb.waitForDialog(window, 15000, &notice)) << program.output();
        QThread::msleep(600);
        keep(tag + "1-end-of-scan-notice");
        ASSERT_TRUE(xvfb.click(notice.x + notice.width / 2, notice.y + notice.height - static_cast<int>(42 * scale)));
        QThread::msleep(800);

        // The paths and the technical reasons are the log's; the category texts are whole counts.
        const std::string output = program.output();
        EXPECT_NE(output.find("sms: Library/SMS/sms.db: read in part"), std::string::npos) << output;
        EXPECT_NE(output.find("wechat: Documents/" + std::string(32, 'a') + "/DB/MM.sqlite"), std::string::npos) << output;
        for (const std::string& text : loggedCategories(output)) EXPECT_EQ(text.find("不完整"), std::string::npos) << text;

        // The panel: the SMS and WeChat rows carry the mark (amber on the screen, left of the
        // text), the pictures row none; the mark's tooltip tells why.
        const auto markPixel = [&](int category) {
            const QPoint p = at(window, scale, 4 + 28.5, 124 + 45 * category + 10);
            return xvfb.pixel(p.x(), p.y());
        };
        EXPECT_TRUE(amber(markPixel(2))) << markPixel(2).name().toStdString();
        EXPECT_TRUE(amber(markPixel(3))) << markPixel(3).name().toStdString();
        EXPECT_FALSE(amber(markPixel(5))) << markPixel(5).name().toStdString();
        keep(tag + "2-category-panel");
        // A click on the panel's top row (the source's name, no control) makes the window the
        // active one again after the notice (there is no window manager here), then the pointer
        // rests on the SMS mark.
        clickAt(window, scale, 4 + 80, 124 + 22);
        const QPoint smsMark = at(window, scale, 4 + 32, 124 + 45 * 2 + 10);
        ASSERT_TRUE(xvfb.hover(smsMark.x() - 5, smsMark.y() + 20));
        QThread::msleep(200);
        ASSERT_TRUE(xvfb.hover(smsMark.x(), smsMark.y()));
        QThread::msleep(1800);
        keep(tag + "3-category-mark-tooltip");
        // The pointer leaves the mark, and its tooltip goes.
        const QPoint away = at(window, scale, 4 + 80, 124 + 45 * 10);
        ASSERT_TRUE(xvfb.hover(away.x(), away.y()));
        QThread::msleep(600);

        // The WeChat category: the chooser, "小明" (first row) and the third account marked,
        // "小红" not.
        clickAt(window, scale, 4 + 90, 124 + 45 * 3 + 22);
        QThread::msleep(1500);
        const auto rowMark = [&](int row) {
            const QPoint p = at(window, scale, 164 + 110 + 632 + 3.5, 124 + 140 + 50 * row + 25);
            return xvfb.pixel(p.x(), p.y());
        };
        EXPECT_TRUE(amber(rowMark(1))) << rowMark(1).name().toStdString();
        EXPECT_FALSE(amber(rowMark(2))) << rowMark(2).name().toStdString();
        EXPECT_TRUE(amber(rowMark(3))) << rowMark(3).name().toStdString();
        keep(tag + "4-wechat-chooser");
        const QPoint chooserMark = at(window, scale, 164 + 110 + 632 + 7, 124 + 140 + 50 + 25);
        ASSERT_TRUE(xvfb.hover(chooserMark.x() - 30, chooserMark.y()));
        QThread::msleep(200);
        ASSERT_TRUE(xvfb.hover(chooserMark.x(), chooserMark.y()));
        QThread::msleep(1800);
        keep(tag + "5-wechat-chooser-tooltip");

        program.signal(SIGKILL);
        program.waitExit(5000);
    }
}

} // namespace
