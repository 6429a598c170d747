// Runs the SMS recovery of an iPhone message database into a named result database and
// prints each stage as it starts and ends, with its counts and milliseconds. For developers
// and for checking the recovery from outside; not part of the product.
//
//   sms_probe SMS_DB TARGET_DB [--threads N]
//
// SMS_DB must exist and TARGET_DB must not (its folder must); a bad argument gives the usage
// line and exit status 2. On failure the error record is printed and the exit status is 1.

#include <valtrix/sms/SmsSeeker.h>
#include "ToolArgs.h"

#include <iostream>
#include <string>
#include <thread>

using tarvo::sqlite::isms::SmsSeeker;

namespace {

const char* const USAGE = "usage: sms_probe SMS_DB TARGET_DB [--threads N]";

void line(const std::string& text) { std::cout << text << std::endl; }

std::string ms(unsigned long long elapsed) { return " (" + std::to_string(elapsed) + " ms)"; }

} // namespace

int main(int argc, char** argv) {
    std::string source;
    std::string target;
    unsigned threads = std::thread::hardware_concurrency() > 1 ? std::thread::hardware_concurrency() - 1 : 1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--threads") {
            unsigned long long n = 0;
            if (i + 1 >= argc || !toolargs::number(argv[++i], 0, 256, n))
                return toolargs::refuse(USAGE, "--threads takes a whole number from 0 to 256");
            threads = static_cast<unsigned>(n);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return toolargs::refuse(USAGE, "unknown option: " + arg);
        } else if (source.empty()) {
            source = arg;
        } else if (target.empty()) {
            target = arg;
        } else {
            return toolargs::refuse(USAGE, "unexpected argument: " + arg);
        }
    }
    if (source.empty() || target.empty()) return toolargs::refuse(USAGE, "");
    if (!toolargs::existingFile(source)) return toolargs::refuse(USAGE, "no such file: " + source);
    if (!toolargs::newFile(target))
        return toolargs::refuse(USAGE, "TARGET_DB must be a new file in an existing folder: " + target);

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
