// A mutation fuzzer for the program's readers of a backup: writes the kit's sample backup, then,
// case by case, damages one of its files and runs the headless tools on the backup:
//
//   sms        HomeDomain Library/SMS/sms.db          tesvolo_scan BACKUP
//   mm         a WeChat account's DB/MM.sqlite        tesvolo_scan BACKUP
//   archive    that account's mmsetting.archive       tesvolo_scan BACKUP
//   manifest   Manifest.db                            tesvolo_scan BACKUP
//   info       Info.plist                             backup_index_dump --no-records BACKUP
//   smswal     sms.db's write-ahead log                tesvolo_scan BACKUP
//   mmwal      MM.sqlite's write-ahead log             tesvolo_scan BACKUP
//
// The sample's sms.db and MM.sqlite are given a log of committed changes first (rows added,
// changed and deleted, written by SQLite and left unapplied), as a phone leaves them.
//
// A case is a crash when the tool ends by a signal or with an exit code other than 0 and 1 (the
// sanitizers are told to exit with 86), a hang when it runs past the time limit (it is killed),
// a change when any file of the backup differs after the run from what the case wrote (the
// backup is evidence), a leftover when the tool leaves anything in its temporary folder, and a
// silent loss when the scan exits 0 although SQLite reads a live text (sms.db's message, with
// its log; MM.sqlite's chat tables, with theirs) that its JSON lacks. Where such a text is
// missing and the scan reported a failure (exit 1) the case is counted as a reported loss; both
// are findings. For the manifest, a damage that changes the rows SQLite reads from Files (their
// fileID, domain and relative path; a read that fails counts) must end the scan with exit 1 (the
// file list is damaged): exit 0 then is a silent loss too.
// Findings are kept under WORK/findings (the damaged file and the tool's output); the summary
// is printed per kind.
//
//   backup_fuzz --scan build/tools/tesvolo_scan --dump build/tools/backup_index_dump
//               [--kinds sms,mm,archive,manifest,info,smswal,mmwal] [--cases N] [--seed S] [--jobs J]
//               [--timeout SECONDS] WORK
//
// WORK must not exist yet (or be empty). Each job works on a copy of the sample of its own, with
// a private TMPDIR; the same seed gives the same damages.

#include "BackupFixture.h"
#include "BackupNames.h"
#include "FileBytes.h"
#include "RandomDamageKit.h"
#include "SampleBackup.h"
#include "SqliteFixture.h"

#include <QByteArray>
#include <QString>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

const int SANITIZER_EXIT = 86;

int usage(const std::string& why = std::string()) {
    if (!why.empty()) std::cerr << "backup_fuzz: " << why << "\n";
    std::cerr << "usage: backup_fuzz --scan TESVOLO_SCAN --dump BACKUP_INDEX_DUMP [--kinds LIST] [--cases N] "
                 "[--seed S] [--jobs J] [--timeout SECONDS] WORK\n";
    return 2;
}

bool parseNumber(const std::string& text, unsigned long long max, unsigned long long& value) {
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end != '\0' || parsed > max) return false;
    value = parsed;
    return true;
}

struct Kind {
    std::string name;
    std::string file;  // relative to the backup folder
    bool sqlite = false;
    bool dump = false;  // run the index dump instead of the scan
    bool log = false;   // a write-ahead log
};

struct Outcome {
    unsigned long long cases = 0, exit0 = 0, exit1 = 0, crashes = 0, hangs = 0, changes = 0, leftovers = 0,
                       silentLosses = 0, reportedLosses = 0;
};

// The stored file of `relativePath` in a sample written with the two-digit layout.
std::string storedPath(const std::string& domain, const std::string& relativePath) {
    const std::string name = testkit::storedNameOf(domain, relativePath);
    return name.substr(0, 2) + "/" + name;
}

// ---- running a tool ----

// The environment of a tool's run: this process's, with the sanitizers' exit code, TMPDIR and
// the offscreen platform set.
std::vector<std::string> toolEnvironment(const std::string& tmpDir) {
    const auto value = [](const char* name) { return std::string(std::getenv(name) ? std::getenv(name) : ""); };
    const std::map<std::string, std::string> set = {
        {"ASAN_OPTIONS", value("ASAN_OPTIONS") + ":abort_on_error=0:exitcode=" + std::to_string(SANITIZER_EXIT)},
        {"UBSAN_OPTIONS", value("UBSAN_OPTIONS") + ":halt_on_error=1:exitcode=" + std::to_string(SANITIZER_EXIT)},
        {"TMPDIR", tmpDir},
        {"QT_QPA_PLATFORM", "offscreen"},
    };
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        if (!set.count(text.substr(0, text.find('=')))) entries.push_back(text);
    }
    for (const auto& [name, text] : set) entries.push_back(name + "=" + text);
    return entries;
}

// Runs `argv` with the environment's sanitizer exit code and TMPDIR set, its standard output
// into `log` and its errors into `errors`; returns the wait status, or -1 when it ran past
// `timeout` (it is then killed). The jobs run on threads of their own, so everything the child
// needs is made before the fork: between fork and exec it may only make async-signal-safe calls
// (an allocation there can wait for ever on a lock another thread held at the fork).
int runTool(const std::vector<std::string>& argv, const std::string& tmpDir, const std::string& log,
            const std::string& errors, std::chrono::seconds timeout) {
    std::vector<std::string> environment = toolEnvironment(tmpDir);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = argv;
    std::vector<char*> args;
    for (std::string& arg : arguments) args.push_back(arg.data());
    args.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) return -2;
    if (child == 0) {
        setpgid(0, 0);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) _exit(127);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    setpgid(child, child);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return status;
        if (done < 0) return -2;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// ---- what SQLite reads live, and what the scan shows ----

// Runs one statement of a check with a bound on its time (a damaged file may make it long).
int onCheckProgress(void* deadline) {
    return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(deadline);
}

// The texts of `sqlFor(db)`'s statements as SQLite reads them from a copy of `database` and its
// log `log` (when given) made in `scratch`; rows before a failure count.
std::set<std::string> liveTexts(const std::string& database, const std::string& log, const std::string& scratch,
                                const std::function<std::vector<std::string>(sqlite3*)>& sqlFor) {
    std::set<std::string> texts;
    std::error_code ec;
    fs::remove_all(scratch, ec);
    fs::create_directories(scratch);
    const std::string copy = scratch + "/check.db";
    fs::copy_file(database, copy, ec);
    if (ec) return texts;
    if (!log.empty() && fs::exists(log)) fs::copy_file(log, copy + "-wal", ec);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        sqlite3_progress_handler(db, 1000, onCheckProgress, &deadline);
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 64 * 1024 * 1024);
        for (const std::string& sql : sqlFor(db)) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    const unsigned char* text = sqlite3_column_text(statement, 0);
                    // As the JSON carries it: bytes that are no UTF-8 become U+FFFD.
                    if (text)
                        texts.insert(QString::fromUtf8(reinterpret_cast<const char*>(text), sqlite3_column_bytes(statement, 0))
                                         .toStdString());
                }
            }
            sqlite3_finalize(statement);
        }
    }
    sqlite3_close(db);
    fs::remove_all(scratch, ec);
    return texts;
}

// The rows of Files as SQLite reads them from a copy of `manifest` made in `scratch`, each as
// its fileID, domain and relative path; a read that fails adds a row saying so.
std::multiset<std::string> manifestRows(const std::string& manifest, const std::string& scratch) {
    std::multiset<std::string> rows;
    std::error_code ec;
    fs::remove_all(scratch, ec);
    fs::create_directories(scratch);
    const std::string copy = scratch + "/manifest.db";
    fs::copy_file(manifest, copy, ec);
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    int rc = SQLITE_ERROR;
    if (!ec && sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        sqlite3_progress_handler(db, 1000, onCheckProgress, &deadline);
        if (sqlite3_prepare_v2(db, "SELECT quote(fileID), quote(domain), quote(relativePath) FROM Files", -1, &statement,
                               nullptr) == SQLITE_OK) {
            while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
                std::string row;
                for (int i = 0; i < 3; ++i) {
                    const unsigned char* text = sqlite3_column_text(statement, i);
                    row += std::string(text ? reinterpret_cast<const char*>(text) : "") + "|";
                }
                rows.insert(row);
            }
        }
    }
    if (rc != SQLITE_DONE) rows.insert(std::string("<read failed: ") + (db ? sqlite3_errmsg(db) : "no copy") + ">");
    sqlite3_finalize(statement);
    sqlite3_close(db);
    fs::remove_all(scratch, ec);
    return rows;
}

std::vector<std::string> smsTextQueries(sqlite3*) {
    return {"SELECT text FROM message WHERE length(text) > 0"};
}

std::vector<std::string> chatTextQueries(sqlite3* db) {
    std::vector<std::string> queries;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'Chat\\_%' ESCAPE '\\'",
                           -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* name = sqlite3_column_text(statement, 0);
            std::string quoted = "\"";
            for (const char* c = reinterpret_cast<const char*>(name); c && *c; ++c) {
                quoted += *c;
                if (*c == '"') quoted += '"';
            }
            queries.push_back("SELECT Message FROM " + quoted + "\" WHERE length(Message) > 0");
        }
    }
    sqlite3_finalize(statement);
    return queries;
}

// Every text the scan's JSON shows: SMS contents and WeChat chat messages.
std::set<std::string> shownTexts(const std::string& json) {
    std::set<std::string> texts;
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    for (const QJsonValue& conversation : root.value("sms").toArray()) {
        for (const QJsonValue& message : conversation.toObject().value("messages").toArray())
            texts.insert(message.toObject().value("content").toString().toStdString());
    }
    for (const QJsonValue& account : root.value("wechat").toArray()) {
        for (const QJsonValue& chat : account.toObject().value("chats").toArray())
            texts.insert(chat.toObject().value("message").toString().toStdString());
    }
    return texts;
}

// Gives the sample's database a log of committed changes that SQLite has not copied into it.
void addLog(const std::string& storedDatabase, const std::string& storedLog, const std::string& scratch,
            const std::vector<std::string>& statements) {
    std::error_code ec;
    fs::create_directories(scratch);
    const std::string copy = scratch + "/log.db";
    fs::copy_file(storedDatabase, copy, fs::copy_options::overwrite_existing);
    fs::remove(copy + "-wal", ec);
    testkit::writeToLog(copy, statements);
    testkit::writeFile(storedDatabase, testkit::readFile(copy));
    testkit::writeFile(storedLog, testkit::readFile(copy + "-wal"));
    fs::remove_all(scratch, ec);
}

struct Settings {
    std::string scan, dump, work;
    std::vector<Kind> kinds;
    unsigned long long cases = 1000, seed = 1, jobs = 3, timeout = 180;
};

class Fuzzer {
public:
    explicit Fuzzer(const Settings& settings) : settings(settings) {}

    int run() {
        const std::string pristine = settings.work + "/pristine";
        testkit::SampleBackupOptions options;
        options.wchatAccounts = 1;
        options.qqAccounts = 1;
        options.smsMessages = 120;
        const testkit::SampleBackupTruth truth = testkit::buildSampleBackup(pristine, options);
        const std::string account = truth.wchatAccountKeys.at(0);
        const std::string folder = account.substr(0, account.rfind('/'));
        smsDb = storedPath("HomeDomain", "Library/SMS/sms.db");
        mmDb = storedPath("AppDomain-com.tencent.xin", folder + "/DB/MM.sqlite");
        smsLog = storedPath("HomeDomain", "Library/SMS/sms.db-wal");
        mmLog = storedPath("AppDomain-com.tencent.xin", folder + "/DB/MM.sqlite-wal");
        addLogs(pristine);
        pristineManifest = manifestRows(pristine + "/Manifest.db", settings.work + "/manifest-scratch");
        for (Kind& kind : settings.kinds) {
            if (kind.name == "sms") kind.file = smsDb;
            if (kind.name == "smswal") kind.file = smsLog;
            if (kind.name == "mm") kind.file = mmDb;
            if (kind.name == "mmwal") kind.file = mmLog;
            if (kind.name == "archive") kind.file = storedPath("AppDomain-com.tencent.xin", account);
            if (!fs::is_regular_file(pristine + "/" + kind.file))
                throw std::runtime_error("the sample has no " + kind.file + " for " + kind.name);
        }
        fs::create_directories(settings.work + "/findings");
        std::vector<std::thread> jobs;
        for (unsigned long long job = 0; job < settings.jobs; ++job) {
            jobs.emplace_back([this, job, pristine] { work(job, pristine); });
        }
        for (std::thread& job : jobs) job.join();

        std::cout << summary();
        int failed = 0;
        for (const Kind& kind : settings.kinds) {
            const Outcome& o = outcomes[kind.name];
            failed += o.crashes + o.hangs + o.changes + o.leftovers + o.silentLosses > 0 ? 1 : 0;
        }
        return failed == 0 ? 0 : 1;
    }

private:
    // The figures so far, one line per kind (also kept in WORK/summary.txt after every case, so
    // a run cut short still has them).
    std::string summary() {
        std::ostringstream out;
        for (const Kind& kind : settings.kinds) {
            const Outcome& o = outcomes[kind.name];
            out << kind.name << ": cases " << o.cases << ", exit 0: " << o.exit0 << ", exit 1: " << o.exit1
                      << ", crashes " << o.crashes << ", hangs " << o.hangs << ", backups changed " << o.changes
                      << ", leftovers " << o.leftovers << ", silent losses " << o.silentLosses
                      << ", losses reported " << o.reportedLosses << "\n";
        }
        return out.str();
    }

    // The logs are stored under the names of the sample's own "-wal" records, where the program
    // finds them through the manifest.
    void addLogs(const std::string& pristine) {
        const std::string scratch = settings.work + "/log-scratch";
        // Messages added (their texts new), changed and deleted after the file was last written.
        addLog(pristine + "/" + smsDb, pristine + "/" + smsLog, scratch,
               {"INSERT INTO message (guid, text, handle_id, service, date, is_from_me) "
                "SELECT guid || '-log', 'added in the log ' || ROWID, handle_id, service, date + 1, is_from_me "
                "FROM message WHERE ROWID % 5 = 0",
                "INSERT INTO chat_message_join (chat_id, message_id) SELECT j.chat_id, m.ROWID FROM message m "
                "JOIN message o ON m.guid = o.guid || '-log' JOIN chat_message_join j ON j.message_id = o.ROWID",
                "UPDATE message SET text = 'changed in the log ' || ROWID WHERE ROWID % 7 = 0 AND text IS NOT NULL",
                "DELETE FROM message WHERE ROWID % 11 = 0"});
        std::vector<std::string> chatChanges;
        {
            sqlite3* db = nullptr;
            if (sqlite3_open_v2((pristine + "/" + mmDb).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
                for (const std::string& query : chatTextQueries(db)) {
                    const std::string table = query.substr(query.find("FROM ") + 5, query.find(" WHERE") - query.find("FROM ") - 5);
                    chatChanges.push_back("INSERT INTO " + table + " (MesSvrID, CreateTime, Message, Status, ImgStatus, "
                                          "Type, Des) SELECT MesSvrID + 1000000, CreateTime + 1, 'added in the log ' || "
                                          "MesLocalID, Status, ImgStatus, Type, Des FROM " + table +
                                          " WHERE MesLocalID % 3 = 0 AND Type = 1");
                    chatChanges.push_back("UPDATE " + table + " SET Message = 'changed in the log ' || MesLocalID "
                                          "WHERE MesLocalID % 4 = 0 AND Type = 1");
                    chatChanges.push_back("DELETE FROM " + table + " WHERE MesLocalID % 7 = 0");
                }
            }
            sqlite3_close(db);
        }
        addLog(pristine + "/" + mmDb, pristine + "/" + mmLog, scratch, chatChanges);
    }

    // The live texts of the backup's sms.db and MM.sqlite (with their logs) that `json` lacks.
    std::vector<std::string> missingTexts(const std::string& backup, const std::string& scratch,
                                          const std::string& json) {
        const std::set<std::string> shown = shownTexts(json);
        std::vector<std::string> missing;
        const auto sms = std::make_tuple(smsDb, smsLog, &smsTextQueries);
        const auto mm = std::make_tuple(mmDb, mmLog, &chatTextQueries);
        for (const auto& [db, log, queries] : {sms, mm}) {
            for (const std::string& text : liveTexts(backup + "/" + db, backup + "/" + log, scratch, queries))
                if (!shown.count(text)) missing.push_back(text);
        }
        return missing;
    }

    void work(unsigned long long job, const std::string& pristine) {
        const std::string slot = settings.work + "/job-" + std::to_string(job);
        const std::string backup = slot + "/backup", tmp = slot + "/tmp", log = slot + "/output.json",
                          errors = slot + "/errors.txt", scratch = slot + "/check";
        fs::create_directories(tmp);
        fs::copy(pristine, backup, fs::copy_options::recursive);
        for (;;) {
            const unsigned long long number = next.fetch_add(1);
            if (number >= settings.cases * settings.kinds.size()) return;
            const Kind& kind = settings.kinds[number % settings.kinds.size()];
            const unsigned long long caseNumber = number / settings.kinds.size();
            std::mt19937_64 random(settings.seed * 1000003ULL + number);
            std::string what;
            const std::string original = testkit::readFile(pristine + "/" + kind.file);
            testkit::writeFile(backup + "/" + kind.file, kind.log && random() % 2 == 0
                                                             ? testkit::randomLogDamage(original, random, what)
                                                             : testkit::randomDamage(original, kind.sqlite || kind.log, random, what));
            const auto before = testkit::treeDigest(backup);

            std::vector<std::string> argv;
            if (kind.dump) argv = {settings.dump, "--no-records", backup};
            else argv = {settings.scan, "--threads", "2", backup};
            const int status = runTool(argv, tmp, log, errors, std::chrono::seconds(settings.timeout));
            const bool changed = testkit::treeDigest(backup) != before;
            std::error_code ec;
            const bool leftover = !fs::is_empty(tmp, ec);
            const bool ran = status >= 0 && WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
            const std::vector<std::string> missing =
                ran && !kind.dump ? missingTexts(backup, scratch, testkit::readFile(log)) : std::vector<std::string>();
            // The scan must say that the file list is damaged when the rows SQLite reads changed.
            const bool manifestChanged =
                ran && kind.name == "manifest" && manifestRows(backup + "/Manifest.db", scratch) != pristineManifest;
            const bool silentLoss = (!missing.empty() || manifestChanged) && WEXITSTATUS(status) == 0;

            std::string finding;
            if (status == -1) finding = "hang";
            else if (status < -1) finding = "could not run";
            else if (WIFSIGNALED(status)) finding = "signal " + std::to_string(WTERMSIG(status));
            else if (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)
                finding = "exit " + std::to_string(WEXITSTATUS(status));
            const auto add = [&finding](const std::string& what) { finding += (finding.empty() ? "" : ", ") + what; };
            if (changed) add("backup changed");
            if (leftover) add("left files in its temporary folder");
            if (!missing.empty())
                add("exit " + std::to_string(WEXITSTATUS(status)) + " without " + std::to_string(missing.size()) +
                    " live texts, e.g. \"" + missing.front().substr(0, 60) + "\"");
            if (manifestChanged && WEXITSTATUS(status) == 0) add("exit 0 though the rows of Files changed");
            {
                std::lock_guard<std::mutex> lock(mutex);
                Outcome& o = outcomes[kind.name];
                ++o.cases;
                if (status == -1) ++o.hangs;
                else if (status < -1 || WIFSIGNALED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1))
                    ++o.crashes;
                else if (WEXITSTATUS(status) == 0) ++o.exit0;
                else ++o.exit1;
                if (changed) ++o.changes;
                if (leftover) ++o.leftovers;
                if (silentLoss) ++o.silentLosses;
                else if (!missing.empty()) ++o.reportedLosses;
                if (!finding.empty()) {
                    const std::string name =
                        settings.work + "/findings/" + kind.name + "-" + std::to_string(caseNumber);
                    testkit::writeFile(name + ".input", testkit::readFile(backup + "/" + kind.file));
                    fs::copy_file(log, name + ".output", fs::copy_options::overwrite_existing);
                    fs::copy_file(errors, name + ".errors", fs::copy_options::overwrite_existing);
                    std::cout << kind.name << " case " << caseNumber << " (" << what << "): " << finding << std::endl;
                }
                testkit::writeFile(settings.work + "/summary.txt", summary());
            }
            // The next case starts from the pristine sample again.
            std::error_code ignored;
            fs::remove_all(tmp, ignored);
            fs::create_directories(tmp);
            if (changed) {
                fs::remove_all(backup, ignored);
                fs::copy(pristine, backup, fs::copy_options::recursive);
            } else {
                testkit::writeFile(backup + "/" + kind.file, original);
            }
        }
    }

    Settings settings;
    std::string smsDb, mmDb, smsLog, mmLog;  // stored paths in the sample
    std::multiset<std::string> pristineManifest;  // the sample's rows of Files
    std::atomic<unsigned long long> next{0};
    std::mutex mutex;
    std::map<std::string, Outcome> outcomes;
};

} // namespace

int main(int argc, char** argv) {
    Settings settings;
    std::string kinds = "sms,mm,archive,manifest,info,smswal,mmwal";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--scan" && hasValue) {
            settings.scan = argv[++i];
        } else if (arg == "--dump" && hasValue) {
            settings.dump = argv[++i];
        } else if (arg == "--kinds" && hasValue) {
            kinds = argv[++i];
        } else if (arg == "--cases" && hasValue) {
            if (!parseNumber(argv[++i], 10000000, settings.cases)) return usage("--cases takes a number");
        } else if (arg == "--seed" && hasValue) {
            if (!parseNumber(argv[++i], ~0ULL, settings.seed)) return usage("--seed takes a number");
        } else if (arg == "--jobs" && hasValue) {
            if (!parseNumber(argv[++i], 64, settings.jobs) || settings.jobs == 0)
                return usage("--jobs takes a number from 1 to 64");
        } else if (arg == "--timeout" && hasValue) {
            if (!parseNumber(argv[++i], 86400, settings.timeout) || settings.timeout == 0)
                return usage("--timeout takes a number of seconds");
        } else if (!arg.empty() && arg[0] != '-' && settings.work.empty()) {
            settings.work = arg;
        } else {
            return usage("unexpected argument: " + arg);
        }
    }
    if (settings.scan.empty() || settings.dump.empty() || settings.work.empty()) return usage();
    for (std::string* tool : {&settings.scan, &settings.dump}) {
        if (access(tool->c_str(), X_OK) != 0) return usage("not a program: " + *tool);
        *tool = fs::absolute(*tool).string();
    }
    std::error_code ec;
    if (fs::exists(settings.work, ec) && !fs::is_empty(settings.work, ec)) return usage("WORK is not empty");
    settings.work = fs::absolute(settings.work).string();

    std::stringstream list(kinds);
    std::string name;
    while (std::getline(list, name, ',')) {
        Kind kind;
        kind.name = name;
        if (name == "sms" || name == "mm") {
            kind.sqlite = true;
        } else if (name == "smswal" || name == "mmwal") {
            kind.log = true;
        } else if (name == "manifest") {
            kind.file = "Manifest.db";
            kind.sqlite = true;
        } else if (name == "info") {
            kind.file = "Info.plist";
            kind.dump = true;
        } else if (name != "archive") {
            return usage("unknown kind: " + name);
        }
        settings.kinds.push_back(kind);
    }
    if (settings.kinds.empty()) return usage("no kinds");
    try {
        return Fuzzer(settings).run();
    } catch (const std::exception& e) {
        std::cerr << "backup_fuzz: " << e.what() << "\n";
        return 2;
    }
}
