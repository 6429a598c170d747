#pragma once
// Carries the scan's progress reports from any number of threads to the progress page without
// letting the GUI thread's event queue grow: reports are merged into one pending change, at most
// one delivery is waiting in the queue at any time, and deliveries are at least a minimum interval
// apart (the monitors' poll period), so the page repaints no faster than progress really moves.
//
// The two report slots may be called on any thread (connect them with Qt::DirectConnection);
// called on the coalescer's own thread they deliver at once, with everything still pending.
// The sink runs on the coalescer's thread only.

#include "window/QtStdTypes.h"
#include "scan/ScanProgress.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <mutex>
#include <string>

class QTimer;

class ProgressCoalescer : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<void(const ScanProgressChange&)>;
    using Counter = std::function<int()>;

    // fileCounter gives the scan's number of WeChat account databases when a report arrives
    // (read on the reporting thread: it must be safe to call from any thread).
    ProgressCoalescer(Sink sink, Counter fileCounter, QObject* parent = nullptr);

    // The least time between two deliveries; 100 ms unless changed.
    void setMinimumInterval(int ms);
    int minimumInterval() const { return intervalMs; }

    // Drops what has not been delivered yet (GUI thread, before the page is reset).
    void discardPending();
    // Delivers what is pending now (GUI thread).
    void flush();

    // How many deliveries reached the sink, and how many queued requests were posted; for tests
    // and benchmarks.
    long deliveries() const { return deliveryCount; }
    long postedRequests() const;

public slots:
    void updateIndicator(int type, int index, int persent, std::string lefttime, std::string lasttime);
    void updateIndicatorState(QString text);

private:
    void add(const ScanProgressChange& change);
    void requested(); // a queued request reached the GUI thread
    void deliver();

    Sink sink;
    Counter fileCounter;
    int intervalMs = 100;
    QTimer* delay = nullptr;
    QElapsedTimer sinceDelivery;
    long deliveryCount = 0;

    mutable std::mutex mutex;
    ScanProgressChange pending; // guarded by mutex
    bool requestOpen = false;   // a request is queued or waiting for the interval; guarded
    long requestCount = 0;      // guarded
};
