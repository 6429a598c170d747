#include "scan/ProgressCoalescer.h"

#include <QThread>
#include <QTimer>

ProgressCoalescer::ProgressCoalescer(Sink sinkFunction, Counter counter, QObject* parent)
    : QObject(parent), sink(std::move(sinkFunction)), fileCounter(std::move(counter)) {
    delay = new QTimer(this);
    delay->setSingleShot(true);
    delay->setTimerType(Qt::PreciseTimer); // never earlier than the interval
    connect(delay, &QTimer::timeout, this, &ProgressCoalescer::deliver);
}

void ProgressCoalescer::setMinimumInterval(int ms) {
    intervalMs = ms < 0 ? 0 : ms;
}

long ProgressCoalescer::postedRequests() const {
    std::lock_guard<std::mutex> lock(mutex);
    return requestCount;
}

void ProgressCoalescer::updateIndicator(int type, int index, int persent, std::string lefttime, std::string lasttime) {
    const int n = fileCounter ? fileCounter() : 0;
    add(ScanProgressChange::fromIndicator(type, index, persent, lefttime, lasttime, n));
}

void ProgressCoalescer::updateIndicatorState(QString text) {
    add(ScanProgressChange::fromState(text));
}

void ProgressCoalescer::add(const ScanProgressChange& change) {
    if (QThread::currentThread() == thread()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            pending.merge(change);
        }
        deliver();
        return;
    }
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        pending.merge(change);
        if (!requestOpen) {
            requestOpen = true;
            ++requestCount;
            post = true;
        }
    }
    // One request at a time: later reports merge into the pending change until it is delivered.
    if (post) QMetaObject::invokeMethod(this, &ProgressCoalescer::requested, Qt::QueuedConnection);
}

void ProgressCoalescer::requested() {
    const qint64 since = sinceDelivery.isValid() ? sinceDelivery.elapsed() : intervalMs;
    if (since >= intervalMs) {
        deliver();
        return;
    }
    if (!delay->isActive()) delay->start(static_cast<int>(intervalMs - since));
}

void ProgressCoalescer::deliver() {
    ScanProgressChange change;
    {
        std::lock_guard<std::mutex> lock(mutex);
        change = std::move(pending);
        pending = ScanProgressChange();
        requestOpen = false;
    }
    delay->stop();
    if (change.empty()) return;
    sinceDelivery.start();
    ++deliveryCount;
    if (sink) sink(change);
}

void ProgressCoalescer::flush() {
    deliver();
}

void ProgressCoalescer::discardPending() {
    std::lock_guard<std::mutex> lock(mutex);
    pending = ScanProgressChange();
}
