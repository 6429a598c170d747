// The whole WeChat recovery of a generated account database: total and per-stage time and
// peak memory with 1 and 7 carving threads, then the live dump's time against table size.
//
//   wchat_recovery [MEGABYTES] [BIG_TABLE_ROWS]      (defaults 10 and 20000; try 200 100000)
//
// The account holds one large conversation of BIG_TABLE_ROWS messages, conversations of
// 1 000 and 10 000 messages, and thousands of small ones until the file reaches MEGABYTES;
// a tenth of the small conversations' messages is deleted afterwards.

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Incident.h"
#include "TestKit.h"
#include "Timer.h"
#include "WchatAccountFixture.h"
#include "WchatChatToDbSeeker.h"

using tarvo::common::Incident;
using tarvo::common::Timer;
using tarvo::sqlite::wchat::WchatChatToDbSeeker;
using testkit::WchatContact;
using testkit::WchatMessage;

namespace {

long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string text(unsigned i) {
    return "消息 " + std::to_string(i) + " 今天天气不错，我们去哪里吃饭？ message body " + std::to_string(i * 7919u);
}

void fill(testkit::WchatAccountFixture& mm, const std::string& user, unsigned rows, long long& svr) {
    for (unsigned i = 0; i < rows; ++i)
        mm.addMessage(user, WchatMessage::text(1600000000 + static_cast<long long>(i), text(i), svr++,
                                               static_cast<int>(i % 2)));
}

} // namespace

int main(int argc, char** argv) {
    const unsigned megabytes = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 10;
    const unsigned bigRows = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 20000;
    testkit::TempDir dir;
    const std::string path = dir.file("MM.sqlite");

    Timer timer;
    long long svr = 6000000000LL;
    unsigned smallTables = 0;
    {
        testkit::WchatAccountFixture mm(path);
        mm.db().exec("BEGIN");
        const std::vector<std::pair<std::string, unsigned>> sized = {
            {"wxid_big", bigRows}, {"wxid_10k", 10000}, {"wxid_1k", 1000}};
        for (const auto& entry : sized) {
            mm.addContact(WchatContact(entry.first));
            fill(mm, entry.first, entry.second, svr);
        }
        mm.db().exec("COMMIT");
        const unsigned long long wanted = static_cast<unsigned long long>(megabytes) << 20;
        while (static_cast<unsigned long long>(mm.db().pageCount()) * 4096 < wanted) {
            mm.db().exec("BEGIN");
            for (unsigned k = 0; k < 100; ++k, ++smallTables) {
                const std::string user = "wxid_s" + std::to_string(smallTables);
                if (smallTables % 10 != 0) mm.addContact(WchatContact(user));  // some contacts are gone
                fill(mm, user, 20 + smallTables % 40, svr);
            }
            mm.db().exec("COMMIT");
        }
        mm.db().exec("BEGIN");
        for (unsigned t = 0; t < smallTables; t += 3) {
            const std::string user = "wxid_s" + std::to_string(t);
            mm.deleteMessages(user, {2, 5, 9});
        }
        mm.db().exec("COMMIT");
        std::printf("generated %u pages (%llu MB), %u small conversations, in %llu ms\n", mm.db().pageCount(),
                    static_cast<unsigned long long>(mm.db().pageCount()) * 4096 >> 20, smallTables + 3,
                    timer.elapsed());
        mm.close();
    }
    std::printf("peak memory after generating: %ld MB\n\n", peakKb() / 1024);

    for (unsigned threads : {1u, 7u}) {
        WchatChatToDbSeeker seeker(path, "", nullptr);
        const char* names[] = {"OpenSourceDb", "CreateTargetDb", "OpenDatabase", "ReadDatabaseData",
                               "SelectWchatFriends", "SeekWchatFriends", "MergeWchatFriends",
                               "SaveWchatFriendsToTargerDb", "SelectWchatTableBtrees", "SeekWchatTableBtrees",
                               "MergeWchatTableBtrees", "CollectTableBtrees", "InitWchatFriendTracer",
                               "DumpWchatChats", "SeekWchatChats", "PostProcess"};
        auto done = [&names](int i) { return [&names, i](unsigned long long ms) { std::printf("  %-28s %8llu ms\n", names[i], ms); }; };
        auto counted = [&names](int i) {
            return [&names, i](unsigned long long ms, unsigned n) { std::printf("  %-28s %8llu ms  %u\n", names[i], ms, n); };
        };
        seeker.registerCallbacksToOpenSourceDb(nullptr, done(0));
        seeker.registerCallbacksToCreateTargetDb(nullptr, done(1));
        seeker.registerCallbacksToOpenDatabase(nullptr, [](unsigned long long ms, unsigned, unsigned) { std::printf("  %-28s %8llu ms\n", "OpenDatabase", ms); });
        seeker.registerCallbacksToReadDatabaseData(nullptr, [](unsigned long long ms, unsigned long long) { std::printf("  %-28s %8llu ms\n", "ReadDatabaseData", ms); });
        seeker.registerCallbacksToSelectWchatFriends(nullptr, counted(4));
        seeker.registerCallbacksToSeekWchatFriends(nullptr, counted(5));
        seeker.registerCallbacksToMergeWchatFriends(nullptr, counted(6));
        seeker.registerCallbacksToSaveWchatFriendsToTargerDb(nullptr, done(7));
        seeker.registerCallbacksToSelectWchatTableBtrees(nullptr, counted(8));
        seeker.registerCallbacksToSeekWchatTableBtrees(nullptr, counted(9));
        seeker.registerCallbacksToMergeWchatTableBtrees(nullptr, counted(10));
        seeker.registerCallbacksToCollectTableBtrees(nullptr, counted(11));
        seeker.registerCallbacksToInitWchatFriendTracer(nullptr, done(12));
        seeker.registerCallbacksToDumpWchatChats(nullptr, counted(13));
        seeker.registerCallbacksToSeekWchatChats(nullptr, counted(14));
        seeker.registerCallbacksToPostProcess(nullptr, done(15));
        std::printf("%u thread(s):\n", threads);
        Incident incident;
        timer.start();
        seeker.seek(threads, 3, incident);
        std::printf("  total %llu ms, %s, peak memory %ld MB\n\n", timer.elapsed(),
                    incident.succeeded() ? "succeeded" : incident.getMessage().c_str(), peakKb() / 1024);

        if (threads == 1) {
            // The live dump of one table against its size (the table is stored a second time).
            for (const char* user : {"wxid_1k", "wxid_10k", "wxid_big"}) {
                timer.start();
                const unsigned rows = seeker.dumpWchatChats(testkit::WchatAccountFixture::chatTableName(user), incident);
                std::printf("  live dump of %7u rows: %8llu ms\n", rows, timer.elapsed());
            }
            std::printf("\n");
        }
    }
    return 0;
}
