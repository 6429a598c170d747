#include "window/WorkerThread.h"

#include <valtrix/sql/SqliteWorkBound.h>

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
            // A stop request also ends the SQL statement the body is running.
            const tarvo::sqlite::baseapi::SqliteWorkBound::StopScope sqlStop(&stopFlag);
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
