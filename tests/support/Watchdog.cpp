#include "Watchdog.h"

#include <valtrix/sql/SqliteWorkBound.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <thread>

namespace testkit {

void finishWithin(std::chrono::milliseconds limit, const std::string& what, const std::function<void()>& work) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread runner([&done, &work] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    if (finished.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "\nWatchdog: %s did not finish within %lld ms; stopping the test process.\n",
                     what.c_str(), static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(3);
    }
    runner.join();
    finished.get();
}

UnboundedSqlWork::UnboundedSqlWork() { tarvo::sqlite::baseapi::SqliteWorkBound::setBudget(1ULL << 60, 0); }

UnboundedSqlWork::~UnboundedSqlWork() { tarvo::sqlite::baseapi::SqliteWorkBound::setBudget(0, 0); }

} // namespace testkit
