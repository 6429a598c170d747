// The backup fuzzer's "sound file called damaged": a copy is sound exactly when SQLite reads it
// whole (bytes past its last page, a tbl_name whose case changed), and the scan calls it
// damaged when it says more than it says of the intact backup.
#include "FileBytes.h"
#include "FileDamageKit.h"
#include "LogSession.h"
#include "SoundCopy.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

// An sms.db-shaped file over some pages, with a log of changes beside it.
struct Pair {
    std::string database, log;
};

Pair loggedMessages(const testkit::TempDir& dir) {
    Pair pair{dir.file("sms.db"), dir.file("sms.db-wal")};
    {
        testkit::SqliteOptions options;
        options.pageSize = 1024;
        testkit::SqliteFixture db(pair.database, options);
        db.exec("CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT)");
        db.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT, handle_id INTEGER)");
        db.exec("BEGIN");
        for (int i = 1; i <= 120; ++i)
            db.insert("message", {"text", "handle_id"}, {"message " + std::to_string(i) + std::string(40, 'm'), 1});
        db.exec("COMMIT");
        db.close();
    }
    testkit::LogSession(pair.database).exec("PRAGMA journal_mode=WAL; UPDATE message SET text = 'changed ' || ROWID "
                                           "WHERE ROWID > 100");
    return pair;
}

// `bytes` written to the file `name` of `dir`; its path.
std::string copyWith(const testkit::TempDir& dir, const std::string& name, const std::string& bytes) {
    testkit::writeFile(dir.file(name), bytes);
    return dir.file(name);
}

TEST(SoundCopy, SoundOnlyWhereSqliteReadsEveryRowWhole) {
    testkit::TempDir dir;
    const Pair pair = loggedMessages(dir);
    const testkit::TableContents intact = testkit::tableContents(pair.database, pair.log, dir.file("contents"));
    ASSERT_EQ(intact.at("message").rows, 120u);
    EXPECT_TRUE(intact.at("message").failed.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("contents")));
    const std::string bytes = testkit::readFile(pair.database);
    std::mt19937_64 random(3);
    std::string what, why;
    const auto sound = [&](const std::string& database, const std::string& log) {
        return testkit::soundCopy(database, log, intact, dir.file("sound"), &why);
    };

    EXPECT_TRUE(sound(pair.database, pair.log)) << why;
    EXPECT_TRUE(why.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("sound")));
    EXPECT_TRUE(sound(copyWith(dir, "trailing.db", testkit::withTrailingBytes(bytes, &random, what)), pair.log)) << why;
    const std::string caseChanged =
        testkit::damageSchema(bytes, "message", testkit::SchemaDamage::TableNameCase, random, what);
    EXPECT_TRUE(sound(copyWith(dir, "case.db", caseChanged), pair.log)) << what << ": " << why;

    // SQLite refuses the schema.
    const std::string paren = testkit::damageSchema(bytes, "handle", testkit::SchemaDamage::CreateParen, random, what);
    EXPECT_FALSE(sound(copyWith(dir, "paren.db", paren), pair.log));
    EXPECT_FALSE(why.empty());
    // SQLite ignores the log: the changed rows read as they were.
    const std::string log = testkit::readFile(pair.log);
    EXPECT_FALSE(sound(pair.database, copyWith(dir, "bad.db-wal", testkit::damageLogHeader(log, random, what))));
    EXPECT_NE(why.find("table message"), std::string::npos) << why;
    // SQLite reads the file without its log whole, but not the pair's rows.
    EXPECT_FALSE(sound(pair.database, ""));
    // A text changed in place (every copy of it, stale ones in free space too): the integrity
    // check passes, a row is another.
    std::string changed = bytes;
    const std::string seventh = "message 7" + std::string(40, 'm');
    ASSERT_NE(changed.find(seventh), std::string::npos);
    for (std::size_t at = changed.find(seventh); at != std::string::npos; at = changed.find(seventh, at + 1))
        changed[at] = 'M';
    EXPECT_FALSE(sound(copyWith(dir, "changed.db", changed), pair.log));
    EXPECT_NE(why.find("other values"), std::string::npos) << why;
    // A column renamed in the CREATE text: every value reads, under another name.
    std::string renamed = bytes;
    for (std::size_t at = renamed.find("handle_id INTEGER"); at != std::string::npos;
         at = renamed.find("handle_id INTEGER", at + 1))
        renamed[at + 8] = 'x';
    EXPECT_FALSE(sound(copyWith(dir, "renamed.db", renamed), pair.log));
    EXPECT_NE(why.find("table message"), std::string::npos) << why;
    // A page count past the file's end, the count valid (the file without a log, so that SQLite
    // takes it): the integrity check fails.
    std::string alone = bytes;
    alone[18] = alone[19] = 1;
    const testkit::TableContents aloneRead =
        testkit::tableContents(copyWith(dir, "alone.db", alone), "", dir.file("contents"));
    EXPECT_TRUE(testkit::soundCopy(dir.file("alone.db"), "", aloneRead, dir.file("sound"), &why)) << why;
    random.seed(5);
    const std::string beyond = testkit::damageFile(alone, testkit::FileDamage::PageCountBeyond, random, what);
    EXPECT_FALSE(testkit::soundCopy(copyWith(dir, "beyond.db", beyond), "", aloneRead, dir.file("sound"), &why));
    EXPECT_FALSE(why.empty());
}

TEST(SoundCopy, TheScanCallsDamagedWhatItDoesNotSayOfTheIntactBackup) {
    const testkit::ListedFailure manifest{"Manifest.db", "manifest_damaged", "read in part"};
    const testkit::ListedFailure sms{"HomeDomain/Library/SMS/sms.db", "database_read_in_part", "cut short"};
    const testkit::IntactScan clean;
    EXPECT_FALSE(testkit::calledDamaged(0, {}, clean));
    EXPECT_TRUE(testkit::calledDamaged(1, {sms}, clean));
    EXPECT_TRUE(testkit::calledDamaged(1, {}, clean));
    // The intact backup's own failures are no verdict on the damaged file.
    testkit::IntactScan failing;
    failing.exitCode = 1;
    failing.failures = {manifest};
    EXPECT_FALSE(testkit::calledDamaged(1, {manifest}, failing));
    EXPECT_TRUE(testkit::calledDamaged(1, {manifest, sms}, failing));
    testkit::ListedFailure reworded = manifest;
    reworded.reason = "other words";
    EXPECT_FALSE(testkit::calledDamaged(1, {reworded}, failing));

    const std::vector<testkit::ListedFailure> listed = testkit::listedFailures(
        R"({"sms": [], "failures": [{"category": "sms", "file": "HomeDomain/Library/SMS/sms.db",
            "kind": "database_read_in_part", "reason": "cut short"},
            {"file": "Manifest.db", "kind": "manifest_damaged", "reason": "read in part"}]})");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].file, sms.file);
    EXPECT_EQ(listed[0].kind, sms.kind);
    EXPECT_EQ(listed[0].reason, sms.reason);
    EXPECT_EQ(listed[1].kind, manifest.kind);
    EXPECT_TRUE(testkit::listedFailures("{}").empty());
    EXPECT_TRUE(testkit::listedFailures("not json").empty());
}

} // namespace
