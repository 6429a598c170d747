// Writes a sample WeChat account database (MM.sqlite) in the iOS client's layout, for
// trying the WeChat recovery by hand.
//
//   make_mm_sqlite OUTPUT [--extra-messages N] [--page-size N] [--no-deletions]
//
// The output must not exist yet. Prints the chat tables and what was deleted.

#include "WchatAccountFixture.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

int usage()
{
    std::cerr << "usage: make_mm_sqlite OUTPUT [--extra-messages N] [--page-size N] [--no-deletions]\n";
    return 2;
}

bool parseNumber(const char* text, unsigned& value)
{
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || parsed > 10000000UL) {
        return false;
    }
    value = static_cast<unsigned>(parsed);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return usage();
    }
    const std::string output = argv[1];
    testkit::WchatSampleOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--extra-messages" && i + 1 < argc) {
            if (!parseNumber(argv[++i], options.extraMessages)) {
                return usage();
            }
        } else if (arg == "--page-size" && i + 1 < argc) {
            if (!parseNumber(argv[++i], options.pageSize)) {
                return usage();
            }
        } else if (arg == "--no-deletions") {
            options.withDeletions = false;
        } else {
            return usage();
        }
    }
    std::error_code error;
    if (std::filesystem::exists(output, error)) {
        std::cerr << "make_mm_sqlite: " << output << " already exists\n";
        return 1;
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
