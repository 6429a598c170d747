// The SMS read-back and the SMS view at 100 000 and 1 000 000 messages, offscreen: a result
// database made with the library's own writer (live and carved messages in conversations of
// very different sizes, one of them a fifth of all messages), then, each in a child process of
// its own so that its peak memory is its own,
//   - the read-back alone (SmsReadBackReader::load): time and peak resident memory;
//   - the read-back, the merge into the window's lists and the view's fill (updateTextmsg,
//     which also writes and loads the first conversation's page, to loadFinished): the fill's
//     time and the peak memory of the whole;
//   - the page of the largest conversation shown (written, loaded, to loadFinished).
// Run from the run folder:
//   QT_QPA_PLATFORM=offscreen bench/window/sms_view_bench [--messages N]
#include "../app/BenchChild.h"
#include "BenchHost.h"
#include "scan/CorrespondentNames.h"
#include "scan/ScanMerge.h"
#include "scan/SmsReadBackReader.h"
#include "TextmsgWidget.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sms/LiveSmsMessage.h>
#include <valtrix/sms/SmsTargetDbDao.h>
#include <valtrix/sql/SqliteAssistant.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTableWidget>
#include <QWebView>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::isms::LiveSmsMessage;
using tarvo::sqlite::isms::SmsTargetDbDao;

// A result database of `messages` messages: one conversation of a fifth of them, the rest in
// conversations of 1 to 400 messages; one message in eight carved.
void makeResultDb(const std::string& path, unsigned messages) {
    std::remove(path.c_str());
    Incident incident;
    void* db = SqliteAssistant::openDatabase(path, incident);
    SmsTargetDbDao::initialize(db, incident);
    const std::string texts[] = {"好的，明天见", "On my way, see you in ten minutes",
                                 "验证码 482913，五分钟内有效，请勿泄露", "Thanks! 😀"};
    std::deque<LiveSmsMessage> batch;
    long long date = 473299200;
    unsigned handle = 1, left = messages / 5;
    for (unsigned i = 0; i < messages; ++i) {
        if (left == 0) {
            ++handle;
            left = 1 + (handle * 7919) % 400;
        }
        --left;
        LiveSmsMessage m;
        m.setRowId(1000 + i);
        m.setHandleId(handle);
        m.setText(std::string(texts[i % 4]) + " " + std::to_string(i));
        m.setService("SMS");
        m.setDate(static_cast<int>(date += 37));
        m.setDateRead(0);
        m.setIsDelivered(1);
        m.setIsFromMe(i % 3 == 0);
        m.setIsRead(1);
        m.setIsSent(i % 3 == 0);
        batch.push_back(std::move(m));
        if (batch.size() == 50000 || i + 1 == messages) {
            SmsTargetDbDao::insertLiveSmsMessages(db, batch, incident);
            batch.clear();
        }
    }
    // One message in eight carved, and half the handles without a handle row (deleted
    // conversations).
    SqliteAssistant::executeSql(db, "UPDATE ISMS_Message SET obtainWay = 2 WHERE rcSmsId % 8 = 0", incident);
    for (unsigned h = 1; h <= handle; h += 2) {
        SqliteAssistant::executeSql(db,
                                    "INSERT INTO ISMS_Handle (validFlag, obtainWay, handleId, id, service) VALUES (1, "
                                    "1, " + std::to_string(h) + ", '+86138" + std::to_string(10000000 + h) +
                                        "', 'SMS')",
                                    incident);
    }
    SmsTargetDbDao::postProcess(db, incident);
    SmsTargetDbDao::releaseStatements(db);
    SqliteAssistant::closeDatabase(db);
    std::printf("%u messages in %u conversations%s\n", messages, handle, incident.succeeded() ? "" : " (failed)");
}

SmsReadBack readBack(const std::string& path, double& ms) {
    Incident incident;
    void* db = SqliteAssistant::openDatabaseReadOnly(path, incident);
    const std::vector<ContactRecord> contacts;
    CorrespondentNames names(nullptr, contacts);
    QElapsedTimer clock;
    clock.start();
    SmsReadBack result = SmsReadBackReader::load(db, names);
    ms = clock.nsecsElapsed() / 1e6;
    SqliteAssistant::closeDatabase(db);
    return result;
}

void readBackBench(const std::string& path) {
    bench::inChild([&] {
        double ms = 0;
        const SmsReadBack result = readBack(path, ms);
        std::size_t rows = 0;
        for (const auto& c : result.conversations) rows += c.second.size();
        std::printf("  read-back: %zu messages in %.0f ms, peak resident memory %ld MiB\n", rows, ms, bench::peakKib() / 1024);
    });
}

void viewBench(const std::string& path, int argc, char** argv) {
    bench::inChild([&] {
        QApplication app(argc, argv);
        BenchHost host;
        double ms = 0;
        ScanMerge::sms(readBack(path, ms), host.smsHandleIds, host.smsConversations, host.smsHandleCounts);
        auto* view = new TextmsgWidget(&host);
        view->initUi();
        view->relayout();
        view->initConnections();
        host.resize(view->size());
        view->show();
        host.show();
        QCoreApplication::processEvents();
        QSignalSpy loaded(view->webView, &QWebView::loadFinished);
        QElapsedTimer clock;
        clock.start();
        view->updateTextmsg();
        const double filled = clock.nsecsElapsed() / 1e6;
        loaded.wait(120000);
        QCoreApplication::processEvents();
        std::printf("  view fill: %d rows in %.0f ms, first page shown after %.0f ms\n", view->table->rowCount(), filled,
                    clock.nsecsElapsed() / 1e6);
        std::fflush(stdout);
        // The largest conversation (the first handle) shown.
        if (host.smsConversations.count(1) == 0) {
            std::printf("  largest conversation: not read back\n");
            std::printf("  read-back and view: peak resident memory %ld MiB\n", bench::peakKib() / 1024);
            return;
        }
        // Its page of the list, then its row.
        const auto listed = std::find(view->listedHandleIds.begin(), view->listedHandleIds.end(), 1);
        view->showListPage(static_cast<std::size_t>(listed - view->listedHandleIds.begin()) / TextmsgWidget::kListRows);
        loaded.wait(120000);
        int largest = 0;
        for (int row = 0; row < view->table->rowCount(); ++row) {
            auto* item = qobject_cast<TextmsgItem*>(view->table->cellWidget(row, 0));
            if (item && item->handleId == 1) largest = row;
        }
        QSignalSpy again(view->webView, &QWebView::loadFinished);
        clock.restart();
        view->showDetail(largest, 0);
        again.wait(120000);
        std::printf("  largest conversation (%zu messages, its first part) shown after %.0f ms\n",
                    host.smsConversations.at(1).size(), clock.nsecsElapsed() / 1e6);
        std::printf("  read-back and view: peak resident memory %ld MiB\n", bench::peakKib() / 1024);
        delete view;
    });
}

} // namespace

int main(int argc, char** argv) {
    std::vector<unsigned> sizes = {100000, 1000000};
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--messages") sizes = {static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10))};
    const std::string path = "/tmp/sms_view_bench.db";
    for (unsigned messages : sizes) {
        makeResultDb(path, messages);
        readBackBench(path);
        viewBench(path, argc, argv);
    }
    std::remove(path.c_str());
    return 0;
}
