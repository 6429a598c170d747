// Makes an iPhone message database (sms.db) with the iOS layout and a chosen set of deleted
// rows, and writes its ground truth, for trying the SMS recovery by hand and for benchmarks.
//
//   make_smsdb OUT_DB [--messages N] [--handles N] [--seed N] [--nanoseconds]
//              [--truth FILE] [--no-intact-check]

#include "SmsDbGenerator.h"
#include "../ToolArgs.h"

#include <fstream>
#include <iostream>
#include <string>

namespace {

const char* const USAGE = "usage: make_smsdb OUT_DB [--messages N] [--handles N] [--seed N] [--nanoseconds]\n"
                          "                  [--truth FILE] [--no-intact-check]";

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return toolargs::refuse(USAGE, "");
    std::string out;
    std::string truthFile;
    testkit::SmsDbOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        unsigned long long value = 0;
        if (arg == "--messages") {
            if (!hasValue || !toolargs::number(argv[++i], 0, 10000000, value))
                return toolargs::refuse(USAGE, "--messages takes a whole number from 0 to 10000000");
            options.messages = static_cast<unsigned>(value);
        } else if (arg == "--handles") {
            if (!hasValue || !toolargs::number(argv[++i], 2, 100000, value))
                return toolargs::refuse(USAGE, "--handles takes a whole number from 2 to 100000");
            options.emailHandles = static_cast<unsigned>(value / 4);
            options.phoneHandles = static_cast<unsigned>(value) - options.emailHandles;
        } else if (arg == "--seed") {
            if (!hasValue || !toolargs::number(argv[++i], 0, 4294967295ULL, value))
                return toolargs::refuse(USAGE, "--seed takes a whole number from 0 to 4294967295");
            options.seed = static_cast<unsigned>(value);
        } else if (arg == "--truth") {
            if (!hasValue || !toolargs::newFile(argv[++i]))
                return toolargs::refuse(USAGE, "--truth takes a new file in an existing folder");
            truthFile = argv[i];
        } else if (arg == "--nanoseconds") {
            options.nanosecondDates = true;
        } else if (arg == "--no-intact-check") {
            options.checkIntact = false;
        } else if (!arg.empty() && arg[0] != '-' && out.empty()) {
            out = arg;
        } else {
            return toolargs::refuse(USAGE, "unexpected argument: " + arg);
        }
    }
    if (out.empty()) return toolargs::refuse(USAGE, "");
    if (!toolargs::newFile(out))
        return toolargs::refuse(USAGE, "OUT_DB must be a new file in an existing folder: " + out);
    try {
        testkit::SmsDbTruth truth = testkit::makeSmsDb(out, options);
        std::cout << out << ": " << truth.pages << " pages of " << truth.pageSize << " bytes, "
                  << truth.messages.size() << " messages, " << truth.deletedMessages() << " deleted";
        if (options.checkIntact) std::cout << " (" << truth.intactMessages() << " still whole in the file)";
        std::cout << "\n";
        if (!truthFile.empty()) {
            std::ofstream file(truthFile, std::ios::binary);
            testkit::writeSmsDbTruth(truth, file);
            if (!file) {
                std::cerr << "cannot write " << truthFile << "\n";
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
