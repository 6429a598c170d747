// A mutation fuzzer for the program's readers of a backup: writes the kit's sample backup, then,
// case by case, damages one of its files and runs the headless tools on the backup:
//
//   sms        HomeDomain Library/SMS/sms.db          tesvolo_scan BACKUP
//   mm         a WeChat account's DB/MM.sqlite        tesvolo_scan BACKUP
//   archive    that account's mmsetting.archive       tesvolo_scan BACKUP
//   manifest   Manifest.db                            tesvolo_scan BACKUP
//   info       Info.plist                             backup_index_dump --no-records BACKUP
//
// A case is a crash when the tool ends by a signal or with an exit code other than 0 and 1 (the
// sanitizers are told to exit with 86), a hang when it runs past the time limit (it is killed),
// and a change when any file of the backup differs after the run from what the case wrote (the
// backup is evidence). Findings are kept under WORK/findings (the damaged file and the tool's
// output); the summary is printed per kind.
//
//   backup_fuzz --scan build/tools/tesvolo_scan --dump build/tools/backup_index_dump
//               [--kinds sms,mm,archive,manifest,info] [--cases N] [--seed S] [--jobs J]
//               [--timeout SECONDS] WORK
//
// WORK must not exist yet (or be empty). Each job works on a copy of the sample of its own, with
// a private TMPDIR; the same seed gives the same damages.

#include "BackupFixture.h"
#include "BackupNames.h"
#include "FileBytes.h"
#include "SampleBackup.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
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
};

struct Outcome {
    unsigned long long cases = 0, exit0 = 0, exit1 = 0, crashes = 0, hangs = 0, changes = 0;
};

// The stored file of `relativePath` in a sample written with the two-digit layout.
std::string storedPath(const std::string& domain, const std::string& relativePath) {
    const std::string name = testkit::storedNameOf(domain, relativePath);
    return name.substr(0, 2) + "/" + name;
}

// ---- damages ----

const unsigned char INTERESTING[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x0D, 0x05, 0x02, 0x0A};

std::string damage(std::string bytes, bool sqlite, std::mt19937_64& random, std::string& what) {
    const auto pick = [&random](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
    if (bytes.empty()) bytes.push_back('\0');
    std::ostringstream note;
    switch (pick(sqlite ? 7 : 6)) {
    case 0: {  // flip bits
        const std::size_t flips = 1 + pick(8);
        note << "flip " << flips << " bits";
        for (std::size_t i = 0; i < flips; ++i) bytes[pick(bytes.size())] ^= static_cast<char>(1u << pick(8));
        break;
    }
    case 1: {  // interesting bytes
        const std::size_t n = 1 + pick(16);
        note << "set " << n << " bytes";
        for (std::size_t i = 0; i < n; ++i)
            bytes[pick(bytes.size())] = static_cast<char>(INTERESTING[pick(sizeof INTERESTING)]);
        break;
    }
    case 2: {  // the first hundred bytes: headers
        const std::size_t at = pick(std::min<std::size_t>(bytes.size(), 100));
        const std::size_t n = 1 + pick(4);
        note << "header bytes at " << at;
        for (std::size_t i = 0; i < n && at + i < bytes.size(); ++i)
            bytes[at + i] = static_cast<char>(INTERESTING[pick(sizeof INTERESTING)]);
        break;
    }
    case 3: {  // cut
        const std::size_t size = pick(bytes.size());
        note << "cut to " << size;
        bytes.resize(size);
        break;
    }
    case 4: {  // a chunk copied over another place
        const std::size_t from = pick(bytes.size()), to = pick(bytes.size());
        const std::size_t n = std::min<std::size_t>({1 + pick(512), bytes.size() - from, bytes.size() - to});
        note << "copy " << n << " bytes " << from << " -> " << to;
        bytes.replace(to, n, bytes.substr(from, n));
        break;
    }
    case 5: {  // a chunk repeated in place
        const std::size_t from = pick(bytes.size());
        const std::size_t n = std::min<std::size_t>(1 + pick(64), bytes.size() - from);
        const std::size_t times = 1 + pick(200);
        note << "repeat " << n << " bytes at " << from << " x" << times;
        std::string chunk;
        for (std::size_t i = 0; i < times; ++i) chunk += bytes.substr(from, n);
        bytes.insert(from, chunk);
        break;
    }
    default: {  // a b-tree page header of one page
        const std::size_t pageSize = 4096;
        const std::size_t pages = std::max<std::size_t>(1, bytes.size() / pageSize);
        const std::size_t page = pick(pages);
        const std::size_t at = page * pageSize + (page == 0 ? 100 : 0) + pick(12);
        note << "page " << page + 1 << " header";
        if (at < bytes.size()) bytes[at] = static_cast<char>(random());
        break;
    }
    }
    what = note.str();
    return bytes;
}

// ---- running a tool ----

// Runs `argv` with the environment's sanitizer exit code and TMPDIR set, its output into `log`;
// returns the wait status, or -1 when it ran past `timeout` (it is then killed).
int runTool(const std::vector<std::string>& argv, const std::string& tmpDir, const std::string& log,
            std::chrono::seconds timeout) {
    const pid_t child = fork();
    if (child < 0) return -2;
    if (child == 0) {
        setpgid(0, 0);
        const std::string asan = std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
                                 ":abort_on_error=0:exitcode=" + std::to_string(SANITIZER_EXIT);
        const std::string ubsan = std::string(std::getenv("UBSAN_OPTIONS") ? std::getenv("UBSAN_OPTIONS") : "") +
                                  ":halt_on_error=1:exitcode=" + std::to_string(SANITIZER_EXIT);
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
        setenv("UBSAN_OPTIONS", ubsan.c_str(), 1);
        setenv("TMPDIR", tmpDir.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        FILE* out = std::freopen(log.c_str(), "w", stdout);
        if (out == nullptr || dup2(fileno(stdout), fileno(stderr)) < 0) _exit(127);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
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
        for (Kind& kind : settings.kinds) {
            if (kind.name == "sms") kind.file = storedPath("HomeDomain", "Library/SMS/sms.db");
            if (kind.name == "mm") kind.file = storedPath("AppDomain-com.tencent.xin", folder + "/DB/MM.sqlite");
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

        int failed = 0;
        for (const Kind& kind : settings.kinds) {
            const Outcome& o = outcomes[kind.name];
            std::cout << kind.name << ": cases " << o.cases << ", exit 0: " << o.exit0 << ", exit 1: " << o.exit1
                      << ", crashes " << o.crashes << ", hangs " << o.hangs << ", backups changed " << o.changes
                      << "\n";
            failed += o.crashes + o.hangs + o.changes > 0 ? 1 : 0;
        }
        return failed == 0 ? 0 : 1;
    }

private:
    void work(unsigned long long job, const std::string& pristine) {
        const std::string slot = settings.work + "/job-" + std::to_string(job);
        const std::string backup = slot + "/backup", tmp = slot + "/tmp", log = slot + "/output.txt";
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
            testkit::writeFile(backup + "/" + kind.file, damage(original, kind.sqlite, random, what));
            const auto before = testkit::treeDigest(backup);

            std::vector<std::string> argv;
            if (kind.dump) argv = {settings.dump, "--no-records", backup};
            else argv = {settings.scan, "--threads", "2", backup};
            const int status = runTool(argv, tmp, log, std::chrono::seconds(settings.timeout));
            const bool changed = testkit::treeDigest(backup) != before;

            std::string finding;
            if (status == -1) finding = "hang";
            else if (status < -1) finding = "could not run";
            else if (WIFSIGNALED(status)) finding = "signal " + std::to_string(WTERMSIG(status));
            else if (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)
                finding = "exit " + std::to_string(WEXITSTATUS(status));
            if (changed) finding += finding.empty() ? "backup changed" : ", backup changed";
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
                if (!finding.empty()) {
                    const std::string name =
                        settings.work + "/findings/" + kind.name + "-" + std::to_string(caseNumber);
                    testkit::writeFile(name + ".input", testkit::readFile(backup + "/" + kind.file));
                    fs::copy_file(log, name + ".output", fs::copy_options::overwrite_existing);
                    std::cout << kind.name << " case " << caseNumber << " (" << what << "): " << finding << std::endl;
                }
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
    std::atomic<unsigned long long> next{0};
    std::mutex mutex;
    std::map<std::string, Outcome> outcomes;
};

} // namespace

int main(int argc, char** argv) {
    Settings settings;
    std::string kinds = "sms,mm,archive,manifest,info";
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
