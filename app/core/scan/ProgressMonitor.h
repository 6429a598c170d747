#pragma once
// Watches one carving pass of the recovery core while its seek runs: polls the pass's
// progress indicator every period, turns it into a percentage and two time texts and reports
// them through ScanEvents. The status text goes out once, before the first percentage;
// percentages only grow, and a pass that completes after some pages and some time ends at 100.
//
// The monitor is joinable. Its stage owns both the indicator and the monitor and keeps this
// order, so the indicator always outlives the thread that reads it:
//
//     SeekProgressIndicator indicator;
//     seeker.registerSeek...ProgressIndicator(&indicator);
//     ProgressMonitor monitor(IndicatorKind::Contacts, nullptr, text, ProgressMonitor::readerOf(indicator), events, period);
//     monitor.start();
//     seeker.seek(threads, incident);
//     monitor.stop();   // ends the thread, then polls once more: a pass that completed between
//                       // two polls still reports its 100

#include "scan/ScanCodes.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class ScanEvents;

namespace tarvo {
namespace sqlite {
class SeekProgressIndicator;
}
} // namespace tarvo

// The five values of an indicator at one moment.
struct ProgressSample {
    unsigned totalPages = 0;
    unsigned long long elapsedMs = 0;
    unsigned donePages = 0;
    unsigned records = 0;
    bool completed = false;
};

class ProgressMonitor {
public:
    using Reader = std::function<ProgressSample()>;
    // The index argument, read at each report (the WeChat account being scanned); null gives 0.
    using IndexSource = std::function<int()>;

    ProgressMonitor(IndicatorKind kind, IndexSource index, QString statusText, Reader reader, ScanEvents& events,
                    std::chrono::milliseconds period);
    ~ProgressMonitor();
    ProgressMonitor(const ProgressMonitor&) = delete;
    ProgressMonitor& operator=(const ProgressMonitor&) = delete;

    // Starts polling on a thread of its own.
    void start();
    // Ends the polling thread and, unless the monitor has ended already, polls once more.
    void stop();
    // One poll: reads the indicator and reports when there is progress to report. True once the
    // indicator has reported completion (the monitor has ended).
    bool poll();

    // A reader of a real indicator (read under its own lock).
    static Reader readerOf(const tarvo::sqlite::SeekProgressIndicator& indicator);
    // Whole seconds of `milliseconds` as the UTC time that long after 1970-01-01 00:00:00.
    static std::string timeText(unsigned long long milliseconds);

private:
    void run();

    const IndicatorKind kind;
    const IndexSource index;
    const QString statusText;
    const Reader reader;
    ScanEvents& events;
    const std::chrono::milliseconds period;

    int lastPercent = 0;
    bool firstReport = true;
    bool ended = false;

    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false;
};
