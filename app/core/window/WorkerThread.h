#pragma once
// A joinable worker with a stop flag. Its owner stops and joins it before the objects that the
// body uses go away; an exception thrown by the body ends the body, never the process. The flag
// also ends a statement the body runs on a source database (see SqliteWorkBound).

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class WorkerThread {
public:
    using Body = std::function<void(const std::atomic<bool>& stopRequested)>;

    WorkerThread() = default;
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts body on a new thread; a worker started before is stopped and joined first.
    void start(Body body);
    // Asks the body to stop; it sees the flag at its next check.
    void requestStop();
    // Asks the body to stop and waits for it to end.
    void stop();
    // Whether the body has started and not yet ended.
    bool running() const { return busy.load(); }
    // The text of the last exception that ended a body (empty when none).
    std::string lastError() const;

private:
    std::thread thread;
    std::atomic<bool> stopFlag{false};
    std::atomic<bool> busy{false};
    std::string error; // written by the worker, read after join
};
