// Progress monitors: the percentage and time arithmetic over scripted indicator readings, the
// status text once before the first percentage, strictly growing percentages, and the thread:
// joinable, a final poll at stop, no 100 for a pass that never completed.

#include "scan/ProgressMonitor.h"
#include "scan/ScanReport.h"

#include <valtrix/carve/SeekProgressIndicator.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct PollCase {
    const char* name;
    std::vector<ProgressSample> samples;  // one per poll
    std::vector<std::string> expected;    // the trace after the polls
    bool ended;                           // the monitor has ended after the last poll
};

ProgressSample sample(unsigned total, unsigned long long elapsed, unsigned done, bool completed = false) {
    ProgressSample s;
    s.totalPages = total;
    s.elapsedMs = elapsed;
    s.donePages = done;
    s.completed = completed;
    return s;
}

const char* const STATUS = "status 正在扫描短信，请稍后...";

std::vector<std::string> runPolls(const std::vector<ProgressSample>& samples, bool& ended, int index = 0) {
    ScanReport report;
    std::size_t next = 0;
    ProgressMonitor monitor(
        IndicatorKind::Sms, [index] { return index; }, QStringLiteral("正在扫描短信，请稍后..."),
        [&] { return samples[std::min(next++, samples.size() - 1)]; }, report, 1h);
    ended = false;
    for (std::size_t i = 0; i < samples.size(); ++i) ended = monitor.poll();
    return report.trace();
}

TEST(ProgressMonitor, PollsTurnReadingsIntoReports) {
    const std::vector<PollCase> cases = {
        {"one page of three after three seconds",
         {sample(3, 3000, 1)},
         {STATUS, "progress 1 0 33 1970-01-01 00:00:06 1970-01-01 00:00:03"},
         false},
        {"two of three rounds half up", {sample(3, 3000, 2)}, {STATUS, "progress 1 0 67 1970-01-01 00:00:01 1970-01-01 00:00:03"}, false},
        {"from nothing to done between two polls",
         {sample(10, 0, 0), sample(10, 4000, 10, true)},
         {STATUS, "progress 1 0 100 1970-01-01 00:00:00 1970-01-01 00:00:04"},
         true},
        {"completed with no time used reports nothing", {sample(10, 0, 10, true)}, {}, true},
        {"no pages at all reports nothing", {sample(0, 500, 0, true)}, {}, true},
        {"no page done reports nothing", {sample(10, 800, 0), sample(10, 900, 0)}, {}, false},
        {"an equal percentage is not repeated",
         {sample(100, 1000, 10), sample(100, 1100, 10), sample(100, 1200, 10)},
         {STATUS, "progress 1 0 10 1970-01-01 00:00:09 1970-01-01 00:00:01"},
         false},
        {"a falling reading is not reported",
         {sample(100, 1000, 50), sample(100, 1100, 40)},
         {STATUS, "progress 1 0 50 1970-01-01 00:00:01 1970-01-01 00:00:01"},
         false},
        {"65 seconds read as one minute five",
         {sample(2, 65000, 1)},
         {STATUS, "progress 1 0 50 1970-01-01 00:01:05 1970-01-01 00:01:05"},
         false},
        {"more pages done than the total count as all of them",
         {sample(4, 2000, 9)},
         {STATUS, "progress 1 0 100 1970-01-01 00:00:00 1970-01-01 00:00:02"},
         false},
        {"completion after 100 adds nothing",
         {sample(4, 2000, 4), sample(4, 2100, 4, true)},
         {STATUS, "progress 1 0 100 1970-01-01 00:00:00 1970-01-01 00:00:02"},
         true},
        {"completion after 99 still ends at 100",
         {sample(1000, 2000, 990), sample(1000, 2100, 1000, true)},
         {STATUS, "progress 1 0 99 1970-01-01 00:00:00 1970-01-01 00:00:02",
          "progress 1 0 100 1970-01-01 00:00:00 1970-01-01 00:00:02"},
         true},
    };
    for (const PollCase& c : cases) {
        bool ended = false;
        EXPECT_EQ(runPolls(c.samples, ended), c.expected) << c.name;
        EXPECT_EQ(ended, c.ended) << c.name;
    }
}

TEST(ProgressMonitor, IndexIsReadAtEachReport) {
    ScanReport report;
    int account = 1;
    unsigned done = 0;
    ProgressMonitor monitor(
        IndicatorKind::WchatFriends, [&account] { return account; }, QStringLiteral("正在扫描好友..."),
        [&done] { return sample(4, 1000, done); }, report, 1h);
    done = 1;
    monitor.poll();
    account = 2;
    done = 2;
    monitor.poll();
    const auto trace = report.trace();
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[1].rfind("progress 3 1 25 ", 0), 0u) << trace[1];
    EXPECT_EQ(trace[2].rfind("progress 3 2 50 ", 0), 0u) << trace[2];
}

TEST(ProgressMonitor, ThreadFollowsARealIndicatorToItsEnd) {
    ScanReport report;
    tarvo::sqlite::SeekProgressIndicator indicator;
    {
        ProgressMonitor monitor(IndicatorKind::Contacts, nullptr, QStringLiteral("正在扫描联系人，请稍后..."),
                                ProgressMonitor::readerOf(indicator), report, 1ms);
        monitor.start();
        indicator.init(50);
        for (int i = 0; i < 50; ++i) {
            indicator.inc(1, 0);
            std::this_thread::sleep_for(200us);
        }
        indicator.complete();
        monitor.stop();
    }
    const auto trace = report.trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front(), "status 正在扫描联系人，请稍后...");
    int last = 0;
    for (std::size_t i = 1; i < trace.size(); ++i) {
        ASSERT_EQ(trace[i].rfind("progress 2 0 ", 0), 0u) << trace[i];
        const int percent = std::stoi(trace[i].substr(13));
        EXPECT_GT(percent, last) << trace[i];
        last = percent;
    }
    EXPECT_EQ(last, 100);
}

TEST(ProgressMonitor, StopPollsOnceMoreAfterACompletionItHasNotSeen) {
    // The period is an hour: the thread never polls, only the final poll of stop() does.
    ScanReport report;
    ProgressSample reading = sample(8, 3000, 0);
    ProgressMonitor monitor(IndicatorKind::Sms, nullptr, QStringLiteral("s"), [&reading] { return reading; }, report, 1h);
    monitor.start();
    reading = sample(8, 3000, 8, true);
    const auto began = std::chrono::steady_clock::now();
    monitor.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
    EXPECT_EQ(report.trace(),
              (std::vector<std::string>{"status s", "progress 1 0 100 1970-01-01 00:00:00 1970-01-01 00:00:03"}));
}

TEST(ProgressMonitor, AFailedPassEndsWithoutHundred) {
    ScanReport report;
    ProgressSample reading = sample(8, 3000, 2);
    ProgressMonitor monitor(IndicatorKind::Sms, nullptr, QStringLiteral("s"), [&reading] { return reading; }, report, 1h);
    monitor.start();
    monitor.stop();
    EXPECT_EQ(report.trace(),
              (std::vector<std::string>{"status s", "progress 1 0 25 1970-01-01 00:00:09 1970-01-01 00:00:03"}));
    monitor.stop();  // a second stop does nothing more
    EXPECT_EQ(report.trace().size(), 2u);
}

TEST(ProgressMonitor, AThrowingReaderEndsTheMonitorNotTheProcess) {
    ScanReport report;
    std::atomic<int> polls{0};
    ProgressMonitor monitor(
        IndicatorKind::Sms, nullptr, QStringLiteral("s"),
        [&polls]() -> ProgressSample {
            ++polls;
            throw std::runtime_error("gone");
        },
        report, 1ms);
    monitor.start();
    while (polls.load() == 0) std::this_thread::sleep_for(1ms);
    monitor.stop();
    EXPECT_TRUE(report.trace().empty());
}

} // namespace
