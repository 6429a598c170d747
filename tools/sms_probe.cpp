// Runs the SMS recovery of an iPhone message database into a named result database and
// prints each stage as it starts and ends, with its counts and milliseconds. For developers
// and for checking the recovery from outside; not part of the product.
//
//   sms_probe SMS_DB TARGET_DB [--threads N]
//
// An existing TARGET_DB is refused. On failure the error record is printed and the exit
// status is 1.

#include "SmsSeeker.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

using tarvo::sqlite::isms::SmsSeeker;

namespace {

int usage() {
    std::cerr << "usage: sms_probe SMS_DB TARGET_DB [--threads N]\n";
    return 2;
}

void line(const std::string& text) { std::cout << text << std::endl; }

std::string ms(unsigned long long elapsed) { return " (" + std::to_string(elapsed) + " ms)"; }

} // namespace

int main(int argc, char** argv) {
    std::string source;
    std::string target;
    unsigned threads = std::thread::hardware_concurrency() > 1 ? std::thread::hardware_concurrency() - 1 : 1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--threads" && i + 1 < argc) {
            char* end = nullptr;
            unsigned long n = std::strtoul(argv[++i], &end, 10);
            if (!end || *end) return usage();
            threads = static_cast<unsigned>(n);
        } else if (source.empty()) {
            source = arg;
        } else if (target.empty()) {
            target = arg;
        } else {
            return usage();
        }
    }
    if (source.empty() || target.empty()) return usage();

    SmsSeeker seeker(source, target, nullptr);
    auto start = [](const char* stage) { return [stage]() { line(std::string(stage) + ": start"); }; };
    auto done = [](const char* stage) {
        return [stage](unsigned long long elapsed) { line(std::string(stage) + ": done" + ms(elapsed)); };
    };
    auto counted = [](const char* stage, const char* what) {
        return [stage, what](unsigned long long elapsed, unsigned count) {
            line(std::string(stage) + ": done, " + std::to_string(count) + " " + what + ms(elapsed));
        };
    };
    auto seekStart = [](const char* stage) {
        return [stage](unsigned t) { line(std::string(stage) + ": start, " + std::to_string(t) + " threads"); };
    };
    seeker.registerCallbacksToOpenSourceDb(start("OpenSourceDb"), done("OpenSourceDb"));
    seeker.registerCallbacksToCreateTargetDb(start("CreateTargetDb"), done("CreateTargetDb"));
    seeker.registerCallbacksToOpenDatabase(start("OpenDatabase"),
                                           [](unsigned long long elapsed, unsigned pageSize, unsigned pages) {
                                               line("OpenDatabase: done, page size " + std::to_string(pageSize) +
                                                    ", " + std::to_string(pages) + " pages" + ms(elapsed));
                                           });
    seeker.registerCallbacksToReadDatabaseData(start("ReadDatabaseData"),
                                               [](unsigned long long elapsed, unsigned long long bytes) {
                                                   line("ReadDatabaseData: done, " + std::to_string(bytes) +
                                                        " bytes" + ms(elapsed));
                                               });
    seeker.registerCallbacksToSelectSmsHandles(start("SelectSmsHandles"), counted("SelectSmsHandles", "live handles"));
    seeker.registerCallbacksToSeekSmsHandles(seekStart("SeekSmsHandles"), counted("SeekSmsHandles", "carved handles"));
    seeker.registerCallbacksToSaveSmsHandlesToTargerDb(start("SaveSmsHandlesToTargerDb"),
                                                       done("SaveSmsHandlesToTargerDb"));
    seeker.registerCallbacksToSelectSmsMessages(start("SelectSmsMessages"),
                                                counted("SelectSmsMessages", "live messages"));
    seeker.registerCallbacksToSaveSmsMessagesToTargerDb(start("SaveSmsMessagesToTargerDb"),
                                                        done("SaveSmsMessagesToTargerDb"));
    seeker.registerCallbacksToSeekSmsMessages(seekStart("SeekSmsMessages"),
                                              counted("SeekSmsMessages", "carved messages"));
    seeker.registerCallbacksToPostProcess(start("PostProcess"), done("PostProcess"));

    tarvo::common::Incident incident;
    seeker.seek(threads, incident);
    if (!incident.succeeded()) {
        std::cerr << incident.toString("\n") << std::endl;
        return 1;
    }
    return 0;
}
