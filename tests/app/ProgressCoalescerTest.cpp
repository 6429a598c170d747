// Progress reports from many threads reach the progress page as one merged change per
// delivery: the GUI thread's queue holds at most one request however many reports arrive, what
// the page shows is what the reports in turn would show, deliveries keep the minimum interval,
// and reports dropped before the page is reset never arrive.
#include "scan/ProgressCoalescer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "ProgressCoalescerTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

struct Recorder {
    std::vector<ScanProgressChange> changes;
    ProgressCoalescer::Sink sink() {
        return [this](const ScanProgressChange& change) {
            EXPECT_EQ(QThread::currentThread(), app().thread());
            changes.push_back(change);
        };
    }
};

void processUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(ProgressCoalescer, ReportsOfManyThreadsWaitAsOneRequest) {
    app();
    Recorder recorder;
    std::atomic<int> counter{0};
    ProgressCoalescer coalescer(recorder.sink(), [&counter] { return counter.load(); });
    coalescer.setMinimumInterval(0);

    // The GUI thread does not look at its queue while five threads report.
    std::vector<std::thread> threads;
    for (int t = 0; t < 5; ++t)
        threads.emplace_back([&coalescer, t] {
            for (int i = 0; i < 2000; ++i) {
                coalescer.updateIndicator(1 + t, 0, i % 101, "1970-01-01 00:00:01", "1970-01-01 00:00:02");
                if (i % 100 == 0) coalescer.updateIndicatorState(QStringLiteral("正在扫描好友..."));
            }
        });
    for (std::thread& thread : threads) thread.join();
    std::thread last([&coalescer] {
        coalescer.updateIndicator(6, 1, 100, "1970-01-01 00:00:00", "1970-01-01 00:02:03");
        coalescer.updateIndicatorState(QStringLiteral("正在扫描QQ聊天记录..."));
    });
    last.join();
    EXPECT_EQ(coalescer.postedRequests(), 1);
    EXPECT_TRUE(recorder.changes.empty());

    processUntil([&] { return !recorder.changes.empty(); });
    QCoreApplication::processEvents();
    ASSERT_EQ(recorder.changes.size(), 1u);
    const ScanProgressChange& change = recorder.changes.front();
    EXPECT_EQ(change.bar, 100);
    EXPECT_EQ(change.leftTime, QStringLiteral("预计剩余时间：00:00:00"));
    EXPECT_EQ(change.lastTime, QStringLiteral("已使用时间：00:02:03"));
    EXPECT_EQ(change.status, QStringLiteral("正在扫描QQ聊天记录..."));
    EXPECT_EQ(change.step, QStringLiteral("(1/3)")); // the last text that sets it
    EXPECT_EQ(coalescer.deliveries(), 1);
}

TEST(ProgressCoalescer, ReportsOnTheGuiThreadArriveAtOnceAfterWhatIsPending) {
    app();
    Recorder recorder;
    ProgressCoalescer coalescer(recorder.sink(), nullptr);
    std::thread worker([&coalescer] { coalescer.updateIndicator(1, 0, 100, "", ""); });
    worker.join();
    coalescer.updateIndicatorState(QString());
    ASSERT_EQ(recorder.changes.size(), 1u);
    EXPECT_EQ(recorder.changes[0].bar, 25);
    EXPECT_EQ(recorder.changes[0].status, QString());
    coalescer.updateIndicator(2, 0, 50, "", "");
    ASSERT_EQ(recorder.changes.size(), 2u);
    EXPECT_EQ(recorder.changes[1].bar, 5);
    // The request the worker posted finds nothing left.
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.changes.size(), 2u);
}

TEST(ProgressCoalescer, DeliveriesKeepTheMinimumInterval) {
    // An interval no test run comes near: a report inside it waits, whatever the machine's load.
    app();
    Recorder recorder;
    ProgressCoalescer coalescer(recorder.sink(), nullptr);
    coalescer.setMinimumInterval(600000);
    std::thread first([&coalescer] { coalescer.updateIndicator(7, 0, 10, "", ""); });
    first.join();
    processUntil([&] { return !recorder.changes.empty(); });
    ASSERT_EQ(recorder.changes.size(), 1u);  // the first delivery does not wait

    std::thread second([&coalescer] { coalescer.updateIndicator(7, 0, 20, "", ""); });
    second.join();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(recorder.changes.size(), 1u);
    EXPECT_EQ(coalescer.postedRequests(), 2);
    // Further reports merge into the waiting one without another request.
    std::thread third([&coalescer] { coalescer.updateIndicator(7, 0, 30, "", ""); });
    third.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(coalescer.postedRequests(), 2);
    coalescer.flush();
    ASSERT_EQ(recorder.changes.size(), 2u);
    EXPECT_EQ(recorder.changes.back().bar, 30);
}

TEST(ProgressCoalescer, DiscardedReportsNeverArrive) {
    app();
    Recorder recorder;
    ProgressCoalescer coalescer(recorder.sink(), nullptr);
    coalescer.setMinimumInterval(0);
    std::thread worker([&coalescer] {
        coalescer.updateIndicator(7, 0, 80, "", "");
        coalescer.updateIndicatorState(QStringLiteral("正在转换语音文件，请稍后..."));
    });
    worker.join();
    coalescer.discardPending();
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.changes.empty());
    // Later reports still arrive.
    std::thread next([&coalescer] { coalescer.updateIndicator(2, 0, 100, "", ""); });
    next.join();
    processUntil([&] { return !recorder.changes.empty(); });
    ASSERT_EQ(recorder.changes.size(), 1u);
    EXPECT_EQ(recorder.changes[0].bar, 10);
    EXPECT_FALSE(recorder.changes[0].status);
}

TEST(ProgressCoalescer, TheAccountCountIsReadWhenTheReportArrives) {
    app();
    Recorder recorder;
    std::atomic<int> counter{1};
    ProgressCoalescer coalescer(recorder.sink(), [&counter] { return counter.load(); });
    coalescer.setMinimumInterval(0);
    std::thread worker([&coalescer] { coalescer.updateIndicator(3, 1, 100, "a", "b"); });
    worker.join();
    counter = 0;
    processUntil([&] { return !recorder.changes.empty(); });
    ASSERT_EQ(recorder.changes.size(), 1u);
    EXPECT_EQ(recorder.changes[0].bar, 42);
    EXPECT_FALSE(recorder.changes[0].leftTime);
}

} // namespace
