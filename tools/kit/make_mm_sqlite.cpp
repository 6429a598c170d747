// Writes a sample WeChat account database (MM.sqlite) in the iOS client's layout, for
// trying the WeChat recovery by hand.
//
//   make_mm_sqlite OUTPUT [--extra-messages N] [--page-size N] [--no-deletions]
//
// The output must not exist yet (its folder must); a bad argument gives the usage line and exit
// status 2. Prints the chat tables and what was deleted.

#include "WchatAccountFixture.h"
#include "../ToolArgs.h"

#include <exception>
#include <iostream>
#include <string>

namespace {

const char* const USAGE = "usage: make_mm_sqlite OUTPUT [--extra-messages N] [--page-size N] [--no-deletions]";

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return toolargs::refuse(USAGE, "");
    }
    const std::string output = argv[1];
    if (!toolargs::newFile(output)) {
        return toolargs::refuse(USAGE, "OUTPUT must be a new file in an existing folder: " + output);
    }
    testkit::WchatSampleOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        unsigned long long value = 0;
        if (arg == "--extra-messages") {
            if (i + 1 >= argc || !toolargs::number(argv[++i], 0, 10000000, value)) {
                return toolargs::refuse(USAGE, "--extra-messages takes a whole number from 0 to 10000000");
            }
            options.extraMessages = static_cast<unsigned>(value);
        } else if (arg == "--page-size") {
            if (i + 1 >= argc || !toolargs::number(argv[++i], 512, 65536, value) || (value & (value - 1)) != 0) {
                return toolargs::refuse(USAGE, "--page-size takes a power of two from 512 to 65536");
            }
            options.pageSize = static_cast<unsigned>(value);
        } else if (arg == "--no-deletions") {
            options.withDeletions = false;
        } else {
            return toolargs::refuse(USAGE, "unknown argument: " + arg);
        }
    }
    try {
        auto mm = testkit::buildSampleWchatAccount(output, options);
        for (const auto& conversation : mm->conversations()) {
            unsigned deleted = 0;
            for (const auto& message : conversation.messages) {
                deleted += message.deleted ? 1 : 0;
            }
            std::cout << conversation.tableName << "  " << conversation.usrName << "  "
                      << conversation.messages.size() << " messages, " << deleted << " deleted"
                      << (conversation.dropped ? ", table dropped" : "") << "\n";
        }
        for (const auto& contact : mm->contacts()) {
            if (contact.deleted) {
                std::cout << "deleted contact " << contact.row.usrName.bytes << "\n";
            }
        }
        mm->close();
    } catch (const std::exception& e) {
        std::cerr << "make_mm_sqlite: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
