// Measures the live half of a WeChat recovery: one chat table read 1000 rows at a time,
// translated, stored in a result database and linked to its contact; then postProcess; and
// the user-name scan of one very long message.
//
//   wchat_live_dump [MESSAGES] [MESSAGE_BYTES]     (defaults 200000 and 16 MiB)

#include <valtrix/sql/SqliteAssistant.h>
#include "TestKit.h"
#include <valtrix/base/Timer.h>
#include "WchatAccountFixture.h"
#include <valtrix/wechat/WchatSourceDbDao.h>
#include <valtrix/wechat/WchatTargetDbDao.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

using namespace tarvo::sqlite::wchat;
using tarvo::common::Incident;
using tarvo::common::Timer;
using tarvo::sqlite::baseapi::SqliteAssistant;

int main(int argc, char** argv)
{
    const unsigned messages = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 200000;
    const unsigned long bytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 16ul << 20;

    testkit::TempDir dir;
    Timer timer;
    testkit::WchatSampleOptions options;
    options.extraMessages = 0;
    auto mm = testkit::buildSampleWchatAccount(dir.file("MM.sqlite"), options);
    mm->db().exec("BEGIN");
    for (unsigned i = 0; i < messages; ++i) {
        mm->addMessage("wxid_alice01", testkit::WchatMessage::text(1600001000 + static_cast<long long>(i),
                                                                   "第" + std::to_string(i) + "条 <msg fromusername=\"wxid_alice01\"/>",
                                                                   5000000000LL + i, static_cast<int>(i % 2)));
    }
    mm->db().exec("COMMIT");
    mm->close();
    std::printf("generated %u messages in %llu ms\n", messages, timer.elapsed());

    Incident incident;
    void* source = SqliteAssistant::openDatabaseReadOnly(mm->path(), incident);
    void* target = SqliteAssistant::openDatabase("", incident);
    WchatTargetDbDao::initialize(target, incident);
    auto friends = WchatSourceDbDao::selectWchatFriends(source, incident);
    WchatTargetDbDao::insertFriends(target, friends, incident);
    long long owner = 0;
    for (const auto& f : friends) {
        if (f->getUsrName() == "wxid_alice01") {
            owner = f->getRcFriendId();
        }
    }

    timer.start();
    const std::string table = testkit::WchatAccountFixture::chatTableName("wxid_alice01");
    unsigned stored = 0;
    for (unsigned offset = 0;; offset += 1000) {
        auto page = WchatSourceDbDao::selectWchatChats(source, table, offset, 1000, incident);
        if (!incident.succeeded() || page.empty()) {
            break;
        }
        WchatTargetDbDao::insertChats(target, page, incident);
        std::set<long long> ids;
        for (const auto& c : page) {
            ids.insert(c->getRcChatId());
        }
        WchatTargetDbDao::insertChatRooms(target, 1, ids, owner, incident);
        stored += static_cast<unsigned>(page.size());
        if (page.size() < 1000) {
            break;
        }
    }
    const unsigned long long dumpMs = timer.elapsed();
    std::printf("dumped %u chats in %llu ms (%.0f chats/s)%s\n", stored, dumpMs,
                dumpMs ? stored * 1000.0 / static_cast<double>(dumpMs) : 0.0,
                incident.succeeded() ? "" : (" FAILED: " + incident.getMessage()).c_str());

    timer.start();
    WchatTargetDbDao::postProcess(target, incident);
    std::printf("postProcess in %llu ms\n", timer.elapsed());

    std::string text = "wxid_big:\n<msg fromusername=\"wxid_big\" tousername=\"wxid_self\">";
    text.append(bytes, 'x');
    timer.start();
    WchatChat chat(2);
    chat.setMessageAndOthers(text);
    std::printf("scanned a %lu-byte message in %llu ms (tagged %s)\n", static_cast<unsigned long>(text.size()),
                timer.elapsed(), chat.getTaggedUserName().c_str());

    WchatTargetDbDao::releaseStatements(target);
    SqliteAssistant::closeDatabase(target);
    SqliteAssistant::closeDatabase(source);
    return 0;
}
