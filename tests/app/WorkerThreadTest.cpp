// The joinable worker: it sees its stop flag, is joined when stopped or destroyed, and an
// exception ends its body, not the process.
#include "window/WorkerThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace {

void waitFor(const std::atomic<bool>& stop) {
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(WorkerThread, StopRequestsAndJoins) {
    std::atomic<bool> ended{false};
    WorkerThread worker;
    worker.start([&](const std::atomic<bool>& stop) {
        waitFor(stop);
        ended = true;
    });
    EXPECT_TRUE(worker.running());
    worker.stop();
    EXPECT_TRUE(ended.load());
    EXPECT_FALSE(worker.running());
}

TEST(WorkerThread, DestructionJoinsTheBody) {
    std::atomic<bool> ended{false};
    {
        WorkerThread worker;
        worker.start([&](const std::atomic<bool>& stop) {
            waitFor(stop);
            ended = true;
        });
    }
    EXPECT_TRUE(ended.load());
}

TEST(WorkerThread, ExceptionEndsTheBodyOnly) {
    WorkerThread worker;
    worker.start([](const std::atomic<bool>&) { throw std::runtime_error("broken input"); });
    worker.stop();
    EXPECT_EQ(worker.lastError(), "broken input");
    worker.start([](const std::atomic<bool>&) { throw 42; });
    worker.stop();
    EXPECT_EQ(worker.lastError(), "unknown exception");
}

TEST(WorkerThread, RestartStopsThePreviousBodyFirst) {
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    WorkerThread worker;
    auto body = [&](const std::atomic<bool>& stop) {
        most = std::max(most.load(), ++running);
        waitFor(stop);
        --running;
    };
    worker.start(body);
    worker.start(body);
    worker.stop();
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(worker.lastError(), "");
}

} // namespace
