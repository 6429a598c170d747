// Runs the whole WeChat recovery of one account's message database and prints every stage with
// its time and count, then what the result database holds.
//
//   wechat_probe MM_SQLITE TARGET_DB [--threads N] [--flags F]
//
// MM_SQLITE must exist and TARGET_DB must not (its folder must); flags bit 0 carves deleted
// contacts, bit 1 dropped chat tables. A bad argument gives the usage line and exit status 2.

#include <sqlite3.h>

#include <cstdio>
#include <string>

#include <valtrix/base/Incident.h>
#include <valtrix/carve/SeekProgressIndicator.h>
#include "ToolArgs.h"
#include <valtrix/wechat/WchatChatToDbSeeker.h>

using tarvo::common::Incident;
using tarvo::sqlite::wchat::WchatChatToDbSeeker;

namespace {

void printCount(void* db, const char* label, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(static_cast<sqlite3*>(db), sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        std::printf("  %-34s %lld\n", label, static_cast<long long>(sqlite3_column_int64(statement, 0)));
    sqlite3_finalize(statement);
}

} // namespace

int main(int argc, char** argv) {
    const char* const usage = "usage: wechat_probe MM_SQLITE TARGET_DB [--threads N] [--flags F]";
    if (argc < 3) {
        return toolargs::refuse(usage, "");
    }
    if (!toolargs::existingFile(argv[1])) {
        return toolargs::refuse(usage, std::string("no such file: ") + argv[1]);
    }
    if (!toolargs::newFile(argv[2])) {
        return toolargs::refuse(usage, std::string("TARGET_DB must be a new file in an existing folder: ") + argv[2]);
    }
    unsigned threads = 1, flags = 3;
    for (int i = 3; i < argc; i += 2) {
        const std::string option = argv[i];
        unsigned long long value = 0;
        if (option == "--threads") {
            if (i + 1 >= argc || !toolargs::number(argv[i + 1], 0, 256, value)) {
                return toolargs::refuse(usage, "--threads takes a whole number from 0 to 256");
            }
            threads = static_cast<unsigned>(value);
        } else if (option == "--flags") {
            if (i + 1 >= argc || !toolargs::number(argv[i + 1], 0, 3, value)) {
                return toolargs::refuse(usage, "--flags takes a whole number from 0 to 3");
            }
            flags = static_cast<unsigned>(value);
        } else {
            return toolargs::refuse(usage, "unknown option: " + option);
        }
    }

    WchatChatToDbSeeker seeker(argv[1], argv[2], nullptr);
    auto start = [](const char* name) { return [name] { std::printf("%-28s ...", name), std::fflush(stdout); }; };
    auto seekStart = [](const char* name) {
        return [name](unsigned n) { std::printf("%-28s (%u threads) ...", name, n), std::fflush(stdout); };
    };
    auto done = [](unsigned long long ms) { std::printf(" %llu ms\n", ms); };
    auto counted = [](unsigned long long ms, unsigned count) { std::printf(" %llu ms, %u\n", ms, count); };
    seeker.registerCallbacksToOpenSourceDb(start("OpenSourceDb"), done);
    seeker.registerCallbacksToCreateTargetDb(start("CreateTargetDb"), done);
    seeker.registerCallbacksToOpenDatabase(start("OpenDatabase"), [](unsigned long long ms, unsigned size, unsigned pages) {
        std::printf(" %llu ms, %u pages of %u bytes\n", ms, pages, size);
    });
    seeker.registerCallbacksToReadDatabaseData(start("ReadDatabaseData"), [](unsigned long long ms, unsigned long long bytes) {
        std::printf(" %llu ms, %llu bytes\n", ms, bytes);
    });
    seeker.registerCallbacksToSelectWchatFriends(start("SelectWchatFriends"), counted);
    seeker.registerCallbacksToSeekWchatFriends(seekStart("SeekWchatFriends"), counted);
    seeker.registerCallbacksToMergeWchatFriends(start("MergeWchatFriends"), counted);
    seeker.registerCallbacksToSaveWchatFriendsToTargerDb(start("SaveWchatFriendsToTargerDb"), done);
    seeker.registerCallbacksToSelectWchatTableBtrees(start("SelectWchatTableBtrees"), counted);
    seeker.registerCallbacksToSeekWchatTableBtrees(seekStart("SeekWchatTableBtrees"), counted);
    seeker.registerCallbacksToMergeWchatTableBtrees(start("MergeWchatTableBtrees"), counted);
    seeker.registerCallbacksToCollectTableBtrees(start("CollectTableBtrees"), counted);
    seeker.registerCallbacksToInitWchatFriendTracer(start("InitWchatFriendTracer"), done);
    seeker.registerCallbacksToDumpWchatChats(start("DumpWchatChats"), counted);
    seeker.registerCallbacksToSeekWchatChats(seekStart("SeekWchatChats"), counted);
    seeker.registerCallbacksToPostProcess(start("PostProcess"), done);
    tarvo::sqlite::SeekProgressIndicator friends, tables, chats;
    seeker.registerSeekFriendsProgressIndicator(&friends);
    seeker.registerSeekTableBtreesProgressIndicator(&tables);
    seeker.registerSeekChatProgressIndicator(&chats);

    Incident incident;
    seeker.seek(threads, flags, incident);
    if (!incident.succeeded()) {
        std::printf("\nfailed: %s\n", incident.toString(" ").c_str());
        return 1;
    }
    void* db = seeker.getTargetDb();
    std::printf("result %s:\n", argv[2]);
    printCount(db, "friends (live)", "SELECT count(*) FROM WC_Friend WHERE obtainWay = 1");
    printCount(db, "friends (carved)", "SELECT count(*) FROM WC_Friend WHERE obtainWay = 2");
    printCount(db, "placeholder contacts", "SELECT count(*) FROM WC_Friend WHERE obtainWay = 101");
    printCount(db, "chats (live)", "SELECT count(*) FROM WC_Chat WHERE obtainWay = 1");
    printCount(db, "chats (carved)", "SELECT count(*) FROM WC_Chat WHERE obtainWay = 2");
    printCount(db, "conversation links", "SELECT count(*) FROM WC_Chatroom");
    printCount(db, "sender links", "SELECT count(*) FROM WC_ChatFriend");
    printCount(db, "chats of unrecognised friends", "SELECT count(*) FROM WC_LostFriendChat");
    return 0;
}
