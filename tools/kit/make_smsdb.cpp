// Makes an iPhone message database (sms.db) with the iOS layout and a chosen set of deleted
// rows, and writes its ground truth, for trying the SMS recovery by hand and for benchmarks.
//
//   make_smsdb OUT_DB [--messages N] [--handles N] [--seed N] [--nanoseconds]
//              [--truth FILE] [--no-intact-check]

#include "SmsDbGenerator.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {
int usage() {
    std::cerr << "usage: make_smsdb OUT_DB [--messages N] [--handles N] [--seed N] [--nanoseconds]\n"
                 "                  [--truth FILE] [--no-intact-check]\n";
    return 2;
}

bool number(const char* text, unsigned& out) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (!end || *end || end == text) return false;
    out = static_cast<unsigned>(v);
    return true;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string out;
    std::string truthFile;
    testkit::SmsDbOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--messages" && hasValue) {
            if (!number(argv[++i], options.messages)) return usage();
        } else if (arg == "--handles" && hasValue) {
            unsigned handles = 0;
            if (!number(argv[++i], handles) || handles < 2) return usage();
            options.emailHandles = handles / 4;
            options.phoneHandles = handles - options.emailHandles;
        } else if (arg == "--seed" && hasValue) {
            if (!number(argv[++i], options.seed)) return usage();
        } else if (arg == "--truth" && hasValue) {
            truthFile = argv[++i];
        } else if (arg == "--nanoseconds") {
            options.nanosecondDates = true;
        } else if (arg == "--no-intact-check") {
            options.checkIntact = false;
        } else if (!arg.empty() && arg[0] != '-' && out.empty()) {
            out = arg;
        } else {
            return usage();
        }
    }
    if (out.empty()) return usage();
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
