// The developer tools check their numbers and paths: a bad one is answered with the usage line
// and exit status 2 before anything is read or written; good ones still work.

#include "FileBytes.h"
#include "SqliteFixture.h"
#include "TestKit.h"
#include "Watchdog.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status = -1;  // exit status, or -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

// Where a tool of the build is.
std::string toolPath(const std::string& tool) {
#ifdef VALTRIX_PROGRAM_TOOLS_DIR
    if (tool == "render_pages" || tool == "backup_index_dump" || tool == "resgen" || tool == "tesvolo_scan")
        return std::string(VALTRIX_PROGRAM_TOOLS_DIR) + "/" + tool;
#endif
    return std::string(VALTRIX_TOOLS_DIR) + "/" + tool;
}

// Runs a tool of the build with `args` (no shell), its output kept in files of `dir`.
ToolRun runTool(const testkit::TempDir& dir, const std::string& tool, const std::vector<std::string>& args) {
    const std::string path = toolPath(tool);
    const std::string outFile = dir.file(tool + ".out");
    const std::string errFile = dir.file(tool + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ToolRun run;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << path;
        return run;
    }
    testkit::finishWithin(std::chrono::seconds(120), tool, [&] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
        }
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    });
    run.out = testkit::readFile(outFile);
    run.err = testkit::readFile(errFile);
    return run;
}

struct BadCase {
    const char* tool;
    std::vector<std::string> args;  // "@" stands for the test folder
    const char* reason;             // a part of what the tool says is wrong ("" for none)
};

TEST(ToolArguments, BadNumbersAndPathsGetTheUsageLine) {
    testkit::TempDir dir;
    const std::string db = dir.file("a.db");
    {
        testkit::SqliteFixture fixture(db);
        fixture.exec("CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT)");
    }
    const std::string ddl = "CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT)";
    const std::string missing = dir.file("missing.db");
    const std::string noFolder = dir.file("no/such/folder/out.db");
    const BadCase cases[] = {
        {"carve_probe", {}, ""},
        {"carve_probe", {db}, ""},
        {"carve_probe", {db, ddl, "--threads", "-1"}, "--threads takes a whole number from 0 to 256"},
        {"carve_probe", {db, ddl, "--threads", "4294967295"}, "--threads"},
        {"carve_probe", {db, ddl, "--threads", "99999999999999999999999"}, "--threads"},
        {"carve_probe", {db, ddl, "--threads", "3x"}, "--threads"},
        {"carve_probe", {db, ddl, "--threads", ""}, "--threads"},
        {"carve_probe", {db, ddl, "--threads"}, "--threads"},
        {"carve_probe", {db, ddl, "--fast"}, "unknown argument: --fast"},
        {"carve_probe", {missing, ddl}, "no such file"},
        {"carve_probe", {dir.path(), ddl}, "no such file"},
        {"sms_probe", {db}, ""},
        {"sms_probe", {missing, dir.file("r.db")}, "no such file"},
        {"sms_probe", {db, db}, "TARGET_DB must be a new file"},
        {"sms_probe", {db, noFolder}, "TARGET_DB must be a new file"},
        {"sms_probe", {db, dir.file("r.db"), "--threads", "-1"}, "--threads"},
        {"sms_probe", {db, dir.file("r.db"), "extra"}, "unexpected argument: extra"},
        {"sms_probe", {db, dir.file("r.db"), "--fast"}, "unknown option: --fast"},
        {"wechat_probe", {db}, ""},
        {"wechat_probe", {missing, dir.file("r.db")}, "no such file"},
        {"wechat_probe", {db, db}, "TARGET_DB must be a new file"},
        {"wechat_probe", {db, dir.file("r.db"), "--threads", "-1"}, "--threads"},
        {"wechat_probe", {db, dir.file("r.db"), "--flags", "4"}, "--flags takes a whole number from 0 to 3"},
        {"wechat_probe", {db, dir.file("r.db"), "--flags"}, "--flags"},
        {"wechat_probe", {db, dir.file("r.db"), "--speed", "1"}, "unknown option: --speed"},
        {"backup_probe", {"abc"}, ""},
        {"backup_probe", {"../../etc", dir.path()}, "UDID holds hexadecimal digits and '-' only"},
        {"backup_probe", {"../evil", dir.path()}, "UDID holds hexadecimal digits and '-' only"},
        {"backup_probe", {"00008030/001A", dir.path()}, "UDID holds hexadecimal digits and '-' only"},
        {"backup_probe", {"iPhone-of-Zed", dir.path()}, "UDID holds hexadecimal digits and '-' only"},
        {"backup_probe", {"", dir.path()}, "UDID holds hexadecimal digits and '-' only"},
        {"backup_probe", {"00008030-001A2B3C", missing}, "no such folder"},
        {"device_probe", {"x"}, "takes no arguments"},
        {"gen_printable_table", {"one"}, ""},
        {"gen_printable_table", {missing, missing}, "no such file"},
        {"make_smsdb", {}, ""},
        {"make_smsdb", {db}, "OUT_DB must be a new file"},
        {"make_smsdb", {noFolder}, "OUT_DB must be a new file"},
        {"make_smsdb", {dir.file("s.db"), "--messages", "-5"}, "--messages"},
        {"make_smsdb", {dir.file("s.db"), "--handles", "1"}, "--handles takes a whole number from 2"},
        {"make_smsdb", {dir.file("s.db"), "--seed", "4294967296"}, "--seed"},
        {"make_smsdb", {dir.file("s.db"), "--truth", db}, "--truth takes a new file"},
        {"make_smsdb", {dir.file("s.db"), "--unknown"}, "unexpected argument"},
        {"make_mm_sqlite", {}, ""},
        {"make_mm_sqlite", {db}, "OUTPUT must be a new file"},
        {"make_mm_sqlite", {dir.file("m.db"), "--page-size", "1000"}, "--page-size takes a power of two"},
        {"make_mm_sqlite", {dir.file("m.db"), "--page-size", "131072"}, "--page-size"},
        {"make_mm_sqlite", {dir.file("m.db"), "--extra-messages", "-1"}, "--extra-messages"},
        {"make_mm_sqlite", {dir.file("m.db"), "--other"}, "unknown argument: --other"},
        {"mkbackup", {}, ""},
        {"mkbackup", {"--layout", "tree", dir.file("b")}, ""},
        {"mkbackup", {"--wechat-accounts", "9", dir.file("b")}, ""},
        {"mkbackup", {"--sms-messages", "-20", dir.file("b")}, ""},
        {"mkbackup", {"--sms-messages", "5", dir.file("b")}, ""},
        {"mkbackup", {db}, "exists and is not an empty folder"},
        {"make_damaged_copy", {db, dir.file("d.db"), "t"}, ""},
        {"make_damaged_copy", {missing, dir.file("d.db"), "t", "Truncated"}, "no such file"},
        {"make_damaged_copy", {db, db, "t", "Truncated"}, "TARGET must be a new file"},
        {"make_damaged_copy", {db, dir.file("d.db"), "t", "Flooded"}, "unknown KIND: Flooded"},
    };
    std::vector<BadCase> all(std::begin(cases), std::end(cases));
#ifdef VALTRIX_PROGRAM_TOOLS_DIR
    const std::vector<BadCase> programTools = {
        {"render_pages", {"sms", db}, ""},
        {"render_pages", {"mms", db, dir.file("pages")}, "unknown KIND: mms"},
        {"render_pages", {"sms", missing, dir.file("pages")}, "no such file"},
        {"render_pages", {"sms", db, db}, "OUT_DIR is no folder"},
        {"backup_index_dump", {}, ""},
        {"backup_index_dump", {missing}, ""},
        {"backup_index_dump", {db}, ""},
        {"tesvolo_scan", {}, ""},
        {"tesvolo_scan", {missing}, "no such folder"},
        {"tesvolo_scan", {db}, "no such folder"},
        {"tesvolo_scan", {dir.path(), "--threads", "0"}, "--threads takes a whole number from 1 to 256"},
        {"tesvolo_scan", {dir.path(), "--threads", "257"}, "--threads"},
        {"tesvolo_scan", {dir.path(), "--threads"}, "--threads"},
        {"tesvolo_scan", {dir.path(), "--fast"}, "unknown option: --fast"},
        {"tesvolo_scan", {dir.path(), dir.path()}, "unexpected argument"},
        {"tesvolo_scan", {dir.path(), "--audio"}, "--audio takes an existing folder"},
        {"tesvolo_scan", {dir.path(), "--audio", missing}, "--audio takes an existing folder"},
        {"tesvolo_scan", {dir.path(), "--audio", db}, "--audio takes an existing folder"},
        {"tesvolo_scan", {"--db"}, "--db takes one database file"},
        {"tesvolo_scan", {"--db", missing}, "no such file"},
        {"tesvolo_scan", {"--db", dir.path()}, "no such file"},
        {"tesvolo_scan", {"--db", db, "--db", db}, "--db takes one database file"},
        {"tesvolo_scan", {dir.path(), "--db", db}, "a backup folder or --db, not both"},
        {"resgen", {db}, ""},
        {"resgen", {missing, dir.file("run")}, "no such file"},
        {"resgen", {db, db}, "RUN_FOLDER is no folder"},
        {"resgen", {db, dir.file("run"), missing}, "no such file"},
        {"resgen", {db, dir.file("run"), db, db}, ""},
    };
    all.insert(all.end(), programTools.begin(), programTools.end());
#endif
    const auto before = testkit::readFile(db);
    for (const BadCase& c : all) {
        std::string shown = c.tool;
        for (const std::string& arg : c.args) shown += " [" + arg + "]";
        const ToolRun run = runTool(dir, c.tool, c.args);
        EXPECT_EQ(run.status, 2) << shown << "\n" << run.err;
        EXPECT_NE(run.err.find("usage: " + std::string(c.tool)), std::string::npos) << shown << "\n" << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << shown << "\n" << run.err;
        EXPECT_EQ(run.out, "") << shown;
    }
    // Nothing was made or changed on the way.
    EXPECT_EQ(testkit::readFile(db), before);
    for (const char* made : {"r.db", "s.db", "m.db", "d.db", "pages", "b", "run"})
        EXPECT_FALSE(testkit::pathPresent(dir.file(made))) << made;
    // A refused udid names no log, inside the root or beside it.
    for (const char* log : {"../evil.log", "../../etc.log", "iPhone-of-Zed.log", ".log"})
        EXPECT_FALSE(testkit::pathPresent(dir.file(log))) << log;
}

TEST(ToolArguments, GoodArgumentsStillWork) {
    testkit::TempDir dir;
    const std::string sms = dir.file("sms.db");
    ToolRun made = runTool(dir, "make_smsdb", {sms, "--messages", "60", "--seed", "3", "--no-intact-check"});
    ASSERT_EQ(made.status, 0) << made.err;
    ToolRun carved = runTool(dir, "carve_probe",
                         {sms, "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT, country TEXT, service TEXT)",
                          "--threads", "0", "--no-overflow"});
    EXPECT_EQ(carved.status, 0) << carved.err;
    EXPECT_NE(carved.out.find("\"summary\""), std::string::npos);
    ToolRun probed = runTool(dir, "sms_probe", {sms, dir.file("result.db"), "--threads", "3"});
    EXPECT_EQ(probed.status, 0) << probed.err;
    EXPECT_TRUE(testkit::pathPresent(dir.file("result.db")));
    ToolRun mm =
        runTool(dir, "make_mm_sqlite", {dir.file("MM.sqlite"), "--page-size", "1024", "--extra-messages", "5"});
    EXPECT_EQ(mm.status, 0) << mm.err;
    ToolRun wechat =
        runTool(dir, "wechat_probe", {dir.file("MM.sqlite"), dir.file("wc.db"), "--threads", "2", "--flags", "0"});
    EXPECT_EQ(wechat.status, 0) << wechat.err;
    // The sample backup: its usage on request, and the same bytes for the same options.
    ToolRun help = runTool(dir, "mkbackup", {"--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind("usage: mkbackup", 0), 0u) << help.out;
    std::map<std::string, std::string> samples[2];
    for (int i = 0; i < 2; ++i) {
        const std::string folder = dir.file("sample" + std::to_string(i));
        ToolRun sample = runTool(dir, "mkbackup", {"--wechat-accounts", "1", "--sms-messages", "20", folder});
        ASSERT_EQ(sample.status, 0) << sample.err;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            samples[i][fs::relative(entry.path(), folder).string()] =
                entry.is_regular_file() ? testkit::readFile(entry.path().string()) : std::string("<folder>");
    }
    EXPECT_GT(samples[0].size(), 30u);
    EXPECT_TRUE(samples[0] == samples[1]);
    for (const auto& file : samples[0]) EXPECT_TRUE(file.second == samples[1][file.first]) << file.first;
    ToolRun damaged = runTool(dir, "make_damaged_copy", {sms, dir.file("bad.db"), "message", "InteriorSelfLoop"});
    EXPECT_EQ(damaged.status, 0) << damaged.err;
    EXPECT_NE(damaged.out.find("right child of root page"), std::string::npos) << damaged.out;
    // A table without an interior page cannot loop on one.
    ToolRun lacking = runTool(dir, "make_damaged_copy", {sms, dir.file("bad2.db"), "handle", "InteriorSelfLoop"});
    EXPECT_EQ(lacking.status, 1);
    EXPECT_NE(lacking.err.find("no interior root"), std::string::npos) << lacking.err;
}

} // namespace
