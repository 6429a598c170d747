#include "WorkerThread.h"

#include <exception>

WorkerThread::~WorkerThread() {
    stop();
}

void WorkerThread::start(Body body) {
    stop();
    stopFlag.store(false);
    error.clear();
    busy.store(true);
    thread = std::thread([this, body = std::move(body)] {
        try {
            body(stopFlag);
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "unknown exception";
        }
        busy.store(false);
    });
}

void WorkerThread::requestStop() {
    stopFlag.store(true);
}

void WorkerThread::stop() {
    requestStop();
    if (thread.joinable()) thread.join();
}

std::string WorkerThread::lastError() const {
    return error;
}
