// Contact recovery time on generated address books of growing size.
//
//   contacts_bench [--people 2000,20000,60000] [--threads 1,3,7] [--repeat N] [--dir DIR]
//
// Each address book is written by the fixture kit in the layout iOS gives it (pages of 4096
// bytes, an FTS4 full-text table), with every tenth person deleted one by one and a run of
// people deleted as a range, so the carving finds live cells, free blocks and freed pages.
// For each book and thread count it prints the median wall time of N runs (5 by default) of
// the whole recovery (open, read, carve, sort), the file size, the records found and how many
// of them are live.

#include "app/BenchChild.h"

#include "AddressBookFixture.h"

#include <valtrix/base/Incident.h>
#include <valtrix/contacts/IosAddressBookSeeker.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using tarvo::sqlite::iab::IosAddressBookSeeker;

void buildBook(const std::string& path, unsigned people) {
    std::filesystem::remove(path);
    testkit::AddressBookFixture book(path);
    book.db().exec("BEGIN");
    for (unsigned i = 0; i < people; ++i) {
        const std::string n = std::to_string(13000000000ULL + i * 7919ULL % 1000000000ULL);
        testkit::AbContact c;
        c.first = "First" + std::to_string(i);
        c.last = i % 2 ? "\xE6\x9D\x8E" : "Lee";
        c.phone = n.substr(0, 3) + "-" + n.substr(3, 4) + "-" + n.substr(7) + " " + n + " +86" + n + " 86" + n;
        if (i % 3 == 0) c.email = "person" + std::to_string(i) + "@example.com";
        if (i % 5 == 0) c.organization = "Company " + std::to_string(i % 97);
        if (i % 7 == 0) c.note = std::string(60 + i % 200, 'n');
        c.phoneValues = {n};
        book.add(c);
    }
    book.db().exec("COMMIT");
    book.db().exec("BEGIN");
    for (unsigned docid = 10; docid <= people; docid += 10) book.remove(docid);
    book.db().exec("COMMIT");
    book.removeRange(people / 2, people / 2 + people / 20);
    book.close();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<unsigned long long> peopleCounts = {2000, 20000, 60000};
    std::vector<unsigned long long> threadCounts = {1, 3, 7};
    unsigned repeats = 5;
    std::string dir = std::filesystem::temp_directory_path().string();
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--people") && i + 1 < argc)
            peopleCounts = bench::parseList(argv[++i]);
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threadCounts = bench::parseList(argv[++i]);
        else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeats = std::max(1u, static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10)));
        else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc)
            dir = argv[++i];
        else {
            std::fprintf(stderr, "usage: contacts_bench [--people N,...] [--threads N,...] [--repeat N] [--dir DIR]\n");
            return 2;
        }
    }
    if (peopleCounts.empty() || threadCounts.empty()) return 2;

    for (unsigned long long count : peopleCounts) {
        const unsigned people = static_cast<unsigned>(count);
        const std::string path = dir + "/contacts_bench-" + std::to_string(people) + ".sqlitedb";
        buildBook(path, people);
        std::printf("address book of %u people, %.1f MiB\n", people,
                    static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0));
        for (unsigned long long threadCount : threadCounts) {
            const unsigned threads = static_cast<unsigned>(threadCount);
            std::vector<double> times;
            std::size_t found = 0, live = 0;
            for (unsigned r = 0; r < repeats; ++r) {
                IosAddressBookSeeker seeker(path);
                tarvo::common::Incident incident;
                const Clock::time_point start = Clock::now();
                seeker.seek(threads, incident);
                times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
                if (!incident.succeeded()) {
                    std::fprintf(stderr, "recovery failed: %s\n", incident.toString("; ").c_str());
                    return 1;
                }
                const auto records = seeker.getAbPFTSCs();
                found = records.size();
                live = static_cast<std::size_t>(std::count_if(
                    records.begin(), records.end(), [](const auto& c) { return c->getDeletedStatus() == 1; }));
            }
            std::sort(times.begin(), times.end());
            std::printf("  %u thread(s): %8.4f s (median of %u, fastest %.4f s)  records %zu, live %zu\n", threads,
                        times[times.size() / 2], repeats, times.front(), found, live);
        }
        std::filesystem::remove(path);
    }
    return 0;
}
