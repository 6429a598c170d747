#pragma once

#include <valtrix/ValtrixExport.h>

#include <atomic>
#include <string>

namespace tarvo {
namespace sqlite {
namespace baseapi {

// The bound on the work one SQL statement may do on a source database, and the stop request
// that ends it early. A source is outside input: a view that recurses without end, or a join
// of tables grown on purpose, would keep a statement running for ever. Every connection that
// SqliteAssistant opens read-only gets a progress handler that ends the running statement
// (SQLITE_INTERRUPT) when
//   - it has run more virtual-machine steps than the file's size can justify:
//     BASE_STEPS + STEPS_PER_BYTE * (the file's bytes); or
//   - it has spent more time inside SQLite than the file's size can justify:
//     BASE_MILLISECONDS + MILLISECONDS_PER_MEGABYTE * (the file's megabytes), counted while a
//     step runs (not while the caller works on the rows it returned), as one step of a costly
//     expression (a generated column, a function over long texts) may take long; or
//   - the stop request of the thread stepping it is set (see StopScope).
// Both counts start anew with every statement. The connection also gets a cap on the length of
// one value (MAX_VALUE_BYTES: a longer text or blob fails with SQLITE_TOOBIG instead of being
// built), and the process a cap on SQLite's heap (HEAP_LIMIT_BYTES, when none as low is set),
// so an expression building gigabytes ends with an error.
//
//     SqliteWorkBound::StopScope scope(&stopFlag);   // on the thread that runs the statements
//     ... rc == SQLITE_INTERRUPT: SqliteWorkBound::endedWhy(db) says which of the two
class VALTRIX_EXPORT SqliteWorkBound {
public:
    static constexpr unsigned long long BASE_STEPS = 200000000ULL;
    static constexpr unsigned long long STEPS_PER_BYTE = 1000ULL;
    // Steps between two looks of the handler.
    static constexpr int STEPS_PER_CHECK = 1000;
    static constexpr unsigned long long BASE_MILLISECONDS = 60000ULL;
    static constexpr unsigned long long MILLISECONDS_PER_MEGABYTE = 1000ULL;
    static constexpr int MAX_VALUE_BYTES = 64 * 1024 * 1024;
    static constexpr long long HEAP_LIMIT_BYTES = 2LL * 1024 * 1024 * 1024;

    // Puts `db` (an sqlite3*) under the bound of the file at `path` (its size read now).
    static void install(void* db, const std::string& path);
    // Takes the bound off again (before the connection closes). Null is ignored.
    static void remove(void* db);
    // Why the connection's last statement was ended: "", or a sentence naming the stop or the
    // bound.
    static std::string endedWhy(void* db);

    // Whether the calling thread's stop request (see StopScope) is set.
    static bool stopRequested();
    // The calling thread's stop request (null: none), for the threads it starts to run under.
    static const std::atomic<bool>* currentStop();

    // The steps a statement on a file of `bytes` may take.
    static unsigned long long budgetFor(unsigned long long bytes);
    // The milliseconds a statement on a file of `bytes` may spend stepping.
    static unsigned long long timeBudgetFor(unsigned long long bytes);

    // Makes `flag` the stop request of the calling thread while the scope lives (null: none);
    // the previous one comes back after. The flag must outlive the scope.
    class StopScope {
    public:
        explicit StopScope(const std::atomic<bool>* flag);
        ~StopScope();
        StopScope(const StopScope&) = delete;
        StopScope& operator=(const StopScope&) = delete;

    private:
        const std::atomic<bool>* previous;
    };

    // Test and tool hook: the bound as BASE_STEPS and STEPS_PER_BYTE would make it, for the
    // connections installed after the call; (0, 0) restores the default.
    static void setBudget(unsigned long long baseSteps, unsigned long long stepsPerByte);
    // The same for the time bound (BASE_MILLISECONDS, MILLISECONDS_PER_MEGABYTE) and the value
    // length cap (0: MAX_VALUE_BYTES).
    static void setTimeBudget(unsigned long long baseMilliseconds, unsigned long long millisecondsPerMegabyte);
    static void setMaxValueBytes(int bytes);

    SqliteWorkBound() = delete;
};

} // namespace baseapi
} // namespace sqlite
} // namespace tarvo
