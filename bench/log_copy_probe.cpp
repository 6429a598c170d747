// The address book recovery of one database kept with its write-ahead log, step by step:
// the copy with the log applied made alone, then the whole recovery with its read and carve
// times (the carving's callbacks).
//
//   log_copy_probe DATABASE [THREADS]
//
// DATABASE has its "-wal" beside it (log_bench --keep 1 leaves one under staging/).

#include <valtrix/base/Incident.h>
#include <valtrix/contacts/IosAddressBookSeeker.h>

#include "sql/LogAppliedCopy.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: log_copy_probe DATABASE [THREADS]\n");
        return 2;
    }
    const std::string path = argv[1];
    const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 4;
    {
        const auto start = Clock::now();
        tarvo::common::Incident incident;
        tarvo::sqlite::LogAppliedCopy copy(path, incident, false, threads);
        std::printf("copy with the log applied  %8.1f ms  %u pages of the database, %s\n", msSince(start),
                    copy.databasePages(), incident.succeeded() ? "made" : incident.getMessage().c_str());
    }
    const auto start = Clock::now();
    tarvo::sqlite::iab::IosAddressBookSeeker seeker(path);
    seeker.registerCallbacksToReadDatabaseData(
        [] {}, [](unsigned long long ms, unsigned long long bytes) {
            std::printf("  read                     %8llu ms  %llu bytes\n", ms, bytes);
        });
    seeker.registerCallbacksToSeekAbPFTSCs(
        [](unsigned) {}, [](unsigned long long ms, unsigned int found) {
            std::printf("  carve                    %8llu ms  %u records\n", ms, found);
        });
    tarvo::common::Incident incident;
    seeker.seek(threads, incident);
    std::printf("whole recovery             %8.1f ms  %s\n", msSince(start),
                incident.succeeded() ? "" : incident.getMessage().c_str());
    return 0;
}
