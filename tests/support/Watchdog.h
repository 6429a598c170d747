#pragma once

// A time limit for tests of code that could hang on bad input. A thread stuck in a loop cannot
// be stopped from outside, so a run past its limit ends the whole test process with a message
// naming what hung (ctest then reports the test as failed instead of waiting for its own
// timeout).
//
//     testkit::finishWithin(std::chrono::seconds(60), "SMS recovery of a damaged sms.db", [&] {
//         seeker.seek(3, incident);
//     });

#include <chrono>
#include <functional>
#include <string>

namespace testkit {

// Runs `work` on a thread of its own and waits for it at most `limit`. An exception of `work`
// is thrown again on the caller's thread.
void finishWithin(std::chrono::milliseconds limit, const std::string& what, const std::function<void()>& work);

// Lifts the work bound of SQL statements on source databases (SqliteWorkBound) for the
// connections opened while it lives: a statement that never ends then runs until the watchdog
// stops the test, which thus shows that the code under test never starts one.
class UnboundedSqlWork {
public:
    UnboundedSqlWork();
    ~UnboundedSqlWork();
    UnboundedSqlWork(const UnboundedSqlWork&) = delete;
    UnboundedSqlWork& operator=(const UnboundedSqlWork&) = delete;
};

} // namespace testkit
