#include "scan/ProgressMonitor.h"

#include "pages/SafeText.h"
#include "scan/ScanEvents.h"

#include <valtrix/carve/SeekProgressIndicator.h>

#include <algorithm>
#include <exception>
#include <utility>

ProgressMonitor::ProgressMonitor(IndicatorKind kind, IndexSource index, QString statusText, Reader reader,
                                 ScanEvents& events, std::chrono::milliseconds period)
    : kind(kind), index(std::move(index)), statusText(std::move(statusText)), reader(std::move(reader)),
      events(events), period(period) {}

ProgressMonitor::~ProgressMonitor() {
    stop();
}

void ProgressMonitor::start() {
    if (thread.joinable() || ended) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopRequested = false;
    }
    thread = std::thread([this] { run(); });
}

void ProgressMonitor::stop() {
    if (thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopRequested = true;
        }
        wake.notify_all();
        thread.join();
    }
    if (!ended) {
        try {
            poll();
        } catch (const std::exception&) {
            ended = true;
        }
    }
}

void ProgressMonitor::run() {
    try {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (wake.wait_for(lock, period, [this] { return stopRequested; })) return;
            }
            if (poll()) return;
        }
    } catch (const std::exception&) {
        // A reader or a sink that throws ends the monitor, never the process.
        ended = true;
    } catch (...) {
        ended = true;
    }
}

bool ProgressMonitor::poll() {
    if (ended) return true;
    const ProgressSample sample = reader();
    if (sample.elapsedMs != 0 && sample.totalPages != 0) {
        double fraction = 1;
        int percent = 100;
        bool report = true;
        if (sample.completed) {
            if (lastPercent > 99) report = false;
        } else {
            fraction = std::min(1.0, static_cast<double>(sample.donePages) / sample.totalPages);
            percent = static_cast<int>(fraction * 100 + 0.5);
            report = percent > lastPercent;
        }
        if (report) {
            if (firstReport) {
                events.status(statusText);
                firstReport = false;
            }
            const auto remaining = static_cast<unsigned long long>((1 - fraction) / fraction * sample.elapsedMs);
            events.progress(kind, index ? index() : 0, percent, timeText(remaining), timeText(sample.elapsedMs));
            lastPercent = percent;
        }
    }
    if (sample.completed) ended = true;
    return ended;
}

ProgressMonitor::Reader ProgressMonitor::readerOf(const tarvo::sqlite::SeekProgressIndicator& indicator) {
    return [&indicator] {
        ProgressSample sample;
        indicator.get(sample.totalPages, sample.elapsedMs, sample.donePages, sample.records, sample.completed);
        return sample;
    };
}

std::string ProgressMonitor::timeText(unsigned long long milliseconds) {
    return SafeText::utcDateText(static_cast<int64_t>(milliseconds / 1000)).toStdString();
}
