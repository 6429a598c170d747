// The scan screen's costs on the GUI thread, offscreen, in the real main window:
//
//  progress  five threads report progress through MainWindow::updateIndicator, each at 10, 100
//            and 1000 reports per second for a few seconds; the GUI thread's CPU time per report
//            and per repaint, how many requests ever waited in its queue, and how long the queue
//            took to drain after the last report. The same load is also sent queued report by
//            report to a slot that repaints each one (no merging), for comparison.
//  return    a synthetic scan's lists (SMS rows, contacts, thumbnails) are filled, then the
//            window returns to its start page: the time of the return and the resident memory
//            before the scan, with its lists, and after the return.
//
// Run from the run folder: QT_QPA_PLATFORM=offscreen ./scan_screen_bench [progress|return]
//   [--seconds S] [--sms N] [--contacts N] [--thumbnails N]
#include "MainWindow.h"
#include "scan/ProgressCoalescer.h"
#include "ScheduleWidget.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace {

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Answers the next modal dialog with accept().
void acceptNextDialog() {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            timer->deleteLater();
            timer->stop();
            dialog->accept();
        }
    });
    timer->start(5);
}

// Five threads, each `rate` reports per second for `seconds`.
void report(MainWindow& window, int rate, double seconds, std::atomic<long>& sent) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 5; ++t)
        threads.emplace_back([&window, rate, seconds, &sent, t] {
            const auto period = std::chrono::nanoseconds(static_cast<long long>(1e9 / rate));
            const auto start = std::chrono::steady_clock::now();
            const long total = static_cast<long>(rate * seconds);
            for (long i = 0; i < total; ++i) {
                std::this_thread::sleep_until(start + i * period);
                emit window.updateIndicator(1 + t % 2, 0, static_cast<int>(i * 100 / total), "1970-01-01 00:00:05",
                                            "1970-01-01 00:00:07");
                ++sent;
            }
        });
    for (std::thread& thread : threads) thread.join();
}

void progressBench(double seconds) {
    std::printf("%-11s %6s %8s %10s %12s %12s %12s\n", "path", "rate/s", "reports", "repaints", "cpu/report",
                "cpu/repaint", "max waiting");
    for (int merged = 1; merged >= 0; --merged) {
        for (int rate : {10, 100, 1000}) {
            MainWindow window;
            window.show();
            (void)QTest::qWaitForWindowExposed(&window);
            window.scheduleWidget->show();
            long repaints = 0;
            QMetaObject::Connection unmerged;
            if (!merged) {
                // Every report queued on its own and repainted, as a plain queued connection does.
                QObject::disconnect(&window, SIGNAL(updateIndicator(int, int, int, std::string, std::string)),
                                    window.scheduleWidget->coalescer,
                                    SLOT(updateIndicator(int, int, int, std::string, std::string)));
                unmerged = QObject::connect(&window, &MainWindow::updateIndicator, window.scheduleWidget,
                                            [&window, &repaints](int kind, int index, int p, std::string l, std::string u) {
                                                window.scheduleWidget->applyProgress(
                                                    ScanProgressChange::fromIndicator(kind, index, p, l, u, 0));
                                                ++repaints;
                                            });
            }
            std::atomic<long> sent{0};
            long maxWaiting = 0;
            // The GUI thread waits in its event loop (no polling): its CPU time is the work
            // the reports cause, and a 10 ms timer looks at how many wait in its queue.
            QEventLoop loop;
            QTimer sample;
            QObject::connect(&sample, &QTimer::timeout, [&] {
                const long waiting = merged ? window.scheduleWidget->coalescer->postedRequests() -
                                                  window.scheduleWidget->coalescer->deliveries()
                                            : sent.load() - repaints;
                maxWaiting = std::max(maxWaiting, waiting);
            });
            sample.start(10);
            const double cpuBefore = threadCpuMs();
            std::thread reporters([&] {
                report(window, rate, seconds, sent);
                QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
            });
            loop.exec();
            reporters.join();
            if (merged) {
                QTest::qWait(window.scheduleWidget->coalescer->minimumInterval() + 20);
            } else {
                while (repaints < sent.load()) QCoreApplication::processEvents();
            }
            sample.stop();
            const double cpu = threadCpuMs() - cpuBefore;
            if (merged) repaints = window.scheduleWidget->coalescer->deliveries();
            std::printf("%-11s %6d %8ld %10ld %10.4fms %10.4fms %12ld\n", merged ? "merged" : "per report", rate * 5,
                        sent.load(), repaints, cpu / sent.load(), repaints ? cpu / repaints : 0.0, maxWaiting);
        }
    }
}

void returnBench(long smsRows, long contactCount, long thumbnails) {
    MainWindow window;
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    QTest::qWait(50);
    const long before = residentKb();

    // A synthetic scan's lists, as the stages leave them.
    window.EnterScheduleImpl();
    const long conversations = std::max(1L, smsRows / 100);
    for (long i = 0; i < smsRows; ++i) {
        SmsMessageRow row;
        row.handleId = static_cast<int>(i % conversations);
        row.id = "+8613800" + std::to_string(100000 + i % conversations);
        row.content = "这是一条用来测量内存的短信，内容长度和真实短信差不多。" + std::to_string(i);
        row.date = "2016-01-05 10:20:30";
        row.service = "SMS";
        window.session.smsConversations[row.handleId].push_back(std::move(row));
    }
    for (long c = 0; c < conversations; ++c) {
        window.session.smsHandleIds.push_back(static_cast<int>(c));
        window.session.smsHandleCounts[static_cast<int>(c)] = 100;
    }
    window.session.contacts.resize(static_cast<std::size_t>(contactCount));
    for (long i = 0; i < contactCount; ++i) {
        ContactRecord& contact = window.session.contacts[static_cast<std::size_t>(i)];
        contact.firstName = "联系人" + std::to_string(i);
        contact.displayName = "测试 联系人" + std::to_string(i);
        contact.phones = {"13800" + std::to_string(100000 + i)};
        contact.email = "someone" + std::to_string(i) + "@example.com";
    }
    for (long i = 0; i < thumbnails; ++i) {
        QImage thumbnail(120, 120, QImage::Format_RGB32);
        thumbnail.fill(QColor(static_cast<int>(i % 255), 80, 160));
        window.session.ithmbPixmaps.push_back(thumbnail);
    }
    emit window.completeAllCovery();
    QCoreApplication::processEvents();
    const long filled = residentKb();

    acceptNextDialog();
    QElapsedTimer timer;
    timer.start();
    window.return_main();
    const double returnMs = timer.nsecsElapsed() / 1e6;
    QCoreApplication::processEvents();
    const long after = residentKb();
    std::printf("scan: %ld SMS rows in %ld conversations, %ld contacts, %ld thumbnails\n", smsRows, conversations,
                contactCount, thumbnails);
    std::printf("resident before %ld KiB, with the scan %ld KiB (+%ld), after return %ld KiB (+%ld over before)\n", before,
                filled, filled - before, after, after - before);
    std::printf("return: %.1f ms\n", returnMs);
}

} // namespace

int main(int argc, char** argv) {
    std::string what = "both";
    double seconds = 3;
    long sms = 200000, contacts = 50000, thumbnails = 5000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "progress" || arg == "return") what = arg;
        else if (arg == "--seconds") seconds = std::atof(next());
        else if (arg == "--sms") sms = std::atol(next());
        else if (arg == "--contacts") contacts = std::atol(next());
        else if (arg == "--thumbnails") thumbnails = std::atol(next());
        else {
            std::fprintf(stderr, "usage: scan_screen_bench [progress|return] [--seconds S] [--sms N] [--contacts N] "
                                 "[--thumbnails N]\n");
            return 2;
        }
    }
    QApplication app(argc, argv);
    if (what != "return") progressBench(seconds);
    if (what != "progress") returnBench(sms, contacts, thumbnails);
    return 0;
}
