// Helper programs: found by absolute path only, run with their exact argument vector and no
// shell, null standard input, drained output, a time-out on every wait, success only on exit
// code 0, the step's outputs removed whenever it did not succeed.

#include "services/HelperProcess.h"

#include "FakeHelpers.h"
#include "FileBytes.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Outcome = HelperResult::Outcome;

QString q(const std::string& s) { return QString::fromStdString(s); }

HelperCall callOf(const std::string& program, const QStringList& arguments = {}, int timeoutMs = 10000) {
    HelperCall call;
    call.program = q(program);
    call.arguments = arguments;
    call.timeoutMs = timeoutMs;
    return call;
}

// Sets an environment variable for the scope of a test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name(name) {
        const char* old = std::getenv(name);
        had = old != nullptr;
        if (had) previous = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had) ::setenv(name, previous.c_str(), 1);
        else ::unsetenv(name);
    }

private:
    const char* name;
    bool had = false;
    std::string previous;
};

// Runs the test body with the current directory set to `dir`.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir) {
        char buffer[4096];
        previous = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
        EXPECT_EQ(::chdir(dir.c_str()), 0);
    }
    ~ScopedCwd() { (void)::chdir(previous.c_str()); }

private:
    std::string previous;
};

TEST(HelperProcessLocate, BesideTheProgramFirstThenAbsolutePathFoldersOnly) {
    testkit::TempDir dir;
    const std::string beside = dir.file("beside");
    const std::string onPath = dir.file("onpath");
    const std::string cwd = dir.file("cwd");
    for (const std::string& d : {beside, onPath, cwd}) ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    fakes::writeScript(beside, "both", "exit 0");
    fakes::writeScript(onPath, "both", "exit 0");
    fakes::writeScript(onPath, "pathonly", "exit 0");
    testkit::writeFile(beside + "/notexec", "#!/bin/sh\n");  // not executable: passed over
    fakes::writeScript(onPath, "notexec", "exit 0");
    ASSERT_EQ(::mkdir((beside + "/adir").c_str(), 0755), 0);  // a folder is no program
    fakes::writeScript(cwd, "here", "exit 0");
    fakes::writeScript(cwd, "adir", "exit 0");
    ScopedCwd inCwd(cwd);

    const QByteArray path = QByteArray("relative:.::") + onPath.c_str() + ":";
    struct Case {
        const char* name;
        std::string expected;
    } cases[] = {
        {"both", beside + "/both"},
        {"pathonly", onPath + "/pathonly"},
        {"notexec", onPath + "/notexec"},
        {"here", ""},  // only in the current directory, reachable through ".", "" and "relative"
        {"adir", ""},
        {"missing", ""},
        {"../cwd/here", ""},
        {"", ""},
        {".", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HelperProcess::locate(QString::fromUtf8(c.name), q(beside), path).toStdString(), c.expected)
            << c.name;
    }
    // A relative folder "beside the program" is not searched either.
    EXPECT_EQ(HelperProcess::locate(QStringLiteral("here"), QStringLiteral("."), QByteArray()), QString());
    EXPECT_EQ(HelperProcess::locate(QStringLiteral("both"), QString(), path).toStdString(), onPath + "/both");
}

TEST(HelperProcessLocate, SearchPathKeepsAbsoluteFoldersOnly) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/usr/bin:/bin", "/usr/bin:/bin"},
        {"/usr/bin::/bin", "/usr/bin:/bin"},
        {":/usr/bin", "/usr/bin"},
        {"/usr/bin:", "/usr/bin"},
        {".:bin:./x:/opt/x/bin", "/opt/x/bin"},
        {"", ""},
        {"relative", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HelperProcess::absoluteSearchPath(c.in), QByteArray(c.out)) << c.in;
}

TEST(HelperProcessRun, PassesTheExactArgumentVectorWithoutAShell) {
    testkit::TempDir dir;
    const std::string log = dir.file("args.log");
    const std::string fake = fakes::writeScript(dir.path(), "fake", fakes::logArguments(log));
    const QStringList arguments = {QStringLiteral("a"),
                                   QStringLiteral("--"),
                                   QStringLiteral("-x"),
                                   QStringLiteral("two words"),
                                   QStringLiteral("*"),
                                   QStringLiteral("$HOME"),
                                   QStringLiteral("a;b`c`|d"),
                                   QString(),
                                   QStringLiteral("@list"),
                                   QStringLiteral("语音 ✓")};
    HelperResult r = HelperProcess::run(callOf(fake, arguments));
    ASSERT_TRUE(r.succeeded()) << r.describe();
    auto runs = fakes::loggedRuns(log);
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::string> expected;
    for (const QString& a : arguments) expected.push_back(a.toStdString());
    EXPECT_EQ(runs[0], expected);
}

TEST(HelperProcessRun, AProgramThatCannotStartEndsTheWaitAtOnce) {
    testkit::TempDir dir;
    testkit::writeFile(dir.file("plain"), "#!/bin/sh\nexit 0\n");  // not executable
    fakes::writeScript(dir.path(), "badinterp", "exit 0");
    testkit::writeFile(dir.file("badinterp"), "#!/nonexistent/interpreter\n");
    struct Case {
        const char* what;
        std::string program;
        Outcome outcome;
    } cases[] = {
        {"not found (empty)", "", Outcome::NotFound},
        {"missing file", dir.file("missing"), Outcome::NotStarted},
        {"not executable", dir.file("plain"), Outcome::NotStarted},
        {"relative name", "sh", Outcome::NotStarted},
        {"a folder", dir.path(), Outcome::NotStarted},
        {"interpreter missing", dir.file("badinterp"), Outcome::NotStarted},
    };
    for (const Case& c : cases) {
        testkit::writeFile(dir.file("out"), "old");
        HelperCall call = callOf(c.program, {}, 60000);
        call.outputs = QStringList{q(dir.file("out"))};
        HelperResult r = HelperProcess::run(call);
        EXPECT_EQ(r.outcome, c.outcome) << c.what << ": " << r.describe();
        EXPECT_FALSE(r.succeeded()) << c.what;
        EXPECT_LT(r.elapsedMs, 2000u) << c.what;
        EXPECT_FALSE(testkit::pathPresent(dir.file("out"))) << c.what << ": the step's output stays";
    }
}

TEST(HelperProcessRun, OnlyExitCodeZeroSucceedsAndFailuresRemoveTheOutputs) {
    testkit::TempDir dir;
    const std::string out = dir.file("out.bin");
    const std::string other = dir.file("other.bin");
    testkit::writeFile(other, "not an output of the step");
    struct Case {
        const char* what;
        std::string body;
        Outcome outcome;
        int exitCode;
        int signal;
    } cases[] = {
        {"success", "printf done > '" + out + "'; exit 0", Outcome::Exited, 0, 0},
        {"exit 1", "printf half > '" + out + "'; exit 1", Outcome::Exited, 1, 0},
        {"exit 2", "printf half > '" + out + "'; exit 2", Outcome::Exited, 2, 0},
        {"exit 255", "printf half > '" + out + "'; exit 255", Outcome::Exited, 255, 0},
        {"segfault", "printf half > '" + out + "'; kill -SEGV $$", Outcome::Crashed, -1, SIGSEGV},
        {"terminated", "printf half > '" + out + "'; kill -TERM $$", Outcome::Crashed, -1, SIGTERM},
    };
    for (const Case& c : cases) {
        const std::string fake = fakes::writeScript(dir.path(), "fake", c.body);
        HelperCall call = callOf(fake);
        call.outputs = QStringList{q(out)};
        HelperResult r = HelperProcess::run(call);
        EXPECT_EQ(r.outcome, c.outcome) << c.what << ": " << r.describe();
        if (c.outcome == Outcome::Exited) {
            EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
        } else {
            EXPECT_EQ(r.signalNumber, c.signal) << c.what;
        }
        const bool ok = c.outcome == Outcome::Exited && c.exitCode == 0;
        EXPECT_EQ(r.succeeded(), ok) << c.what;
        EXPECT_EQ(testkit::pathPresent(out), ok) << c.what;
        EXPECT_EQ(testkit::readFile(other), "not an output of the step") << c.what;
        ::unlink(out.c_str());
    }
}

TEST(HelperProcessRun, AHangingHelperIsKilledWithEverythingItStartedAtTheTimeOut) {
    testkit::TempDir dir;
    const std::string out = dir.file("partial.pcm");
    const std::string fake = fakes::writeScript(
        dir.path(), "hang",
        "printf partial > '" + out + "'\n"
        "sleep 30 &\n"
        "echo $! > '" + dir.file("grandchild") + "'\n"
        "echo $$ > '" + dir.file("child") + "'\n"
        "echo started\n"
        "wait\n");
    // Long enough for the script to reach its wait even on a busy machine.
    HelperCall call = callOf(fake, {}, 1000);
    call.outputs = QStringList{q(out)};
    const auto start = std::chrono::steady_clock::now();
    HelperResult r = HelperProcess::run(call);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.outcome, Outcome::TimedOut) << r.describe();
    EXPECT_GE(r.elapsedMs, 1000u);
    EXPECT_LT(took, std::chrono::seconds(6));
    EXPECT_FALSE(testkit::pathPresent(out)) << "the partial output stays";
    ASSERT_NE(r.output.find("started"), std::string::npos) << r.output;
    EXPECT_TRUE(fakes::processGone(std::stol(testkit::readFile(dir.file("child")))));
    EXPECT_TRUE(fakes::processGone(std::stol(testkit::readFile(dir.file("grandchild")))))
        << "a process the helper started outlives it";
}

TEST(HelperProcessRun, AStopRequestEndsTheWaitPromptly) {
    testkit::TempDir dir;
    const std::string fake = fakes::writeScript(dir.path(), "hang", "echo $$ > '" + dir.file("child") + "'\nexec sleep 30");
    std::atomic<bool> stop{false};
    HelperCall call = callOf(fake, {}, 60000);
    call.stop = &stop;
    const std::string childFile = dir.file("child");
    std::thread stopper([&stop, childFile]() {
        // Once the helper runs (it has written its pid), ask it to stop.
        for (int i = 0; i < 1000 && testkit::readFile(childFile).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop = true;
    });
    HelperResult r = HelperProcess::run(call);
    stopper.join();
    EXPECT_EQ(r.outcome, Outcome::Stopped) << r.describe();
    EXPECT_LT(r.elapsedMs, 8000u);
    ASSERT_FALSE(testkit::readFile(childFile).empty());
    EXPECT_TRUE(fakes::processGone(std::stol(testkit::readFile(childFile))));

    // Asked to stop before it starts: nothing runs.
    const std::string log = dir.file("ran");
    HelperResult never = HelperProcess::run([&]() {
        HelperCall c = callOf(fakes::writeScript(dir.path(), "never", "touch '" + log + "'"));
        c.stop = &stop;
        return c;
    }());
    EXPECT_EQ(never.outcome, Outcome::Stopped);
    EXPECT_FALSE(testkit::pathPresent(log));
}

TEST(HelperProcessRun, StandardInputIsTheNullDeviceAndOutputIsDrained) {
    testkit::TempDir dir;
    // Reads its input to the end: with the null device it ends at once.
    HelperResult input = HelperProcess::run(
        callOf(fakes::writeScript(dir.path(), "reader", "cat > /dev/null; readlink /proc/self/fd/0"), {}, 5000));
    ASSERT_TRUE(input.succeeded()) << input.describe();
    EXPECT_NE(input.output.find("/dev/null"), std::string::npos) << input.output;

    // Far more output than a pipe holds, on both channels: no dead-lock, the tail is kept.
    HelperResult flood = HelperProcess::run(callOf(
        fakes::writeScript(dir.path(), "flood",
                           "head -c 3000000 /dev/zero | tr '\\0' x\n"
                           "head -c 3000000 /dev/zero | tr '\\0' y >&2\n"
                           "echo; echo the last line >&2"),
        {}, 20000));
    ASSERT_TRUE(flood.succeeded()) << flood.describe();
    EXPECT_LE(flood.output.size(), HelperProcess::keptOutputBytes);
    EXPECT_NE(flood.output.find("the last line"), std::string::npos);
    EXPECT_EQ(flood.describe(), "exited with code 0: the last line");
}

TEST(HelperProcessRun, TheHelperGetsNoDescriptorsAndOnlyAbsolutePathFolders) {
    testkit::TempDir dir;
    // A descriptor of ours without close-on-exec must not reach the helper.
    const int leaky = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(leaky, 0);
    ScopedEnv path("PATH", "/usr/bin:.:relative::/bin");
    HelperResult r = HelperProcess::run(callOf(
        fakes::writeScript(dir.path(), "env", "echo \"PATH=$PATH\"; exec /bin/ls -1 /proc/self/fd"), {}, 5000));
    ::close(leaky);
    ASSERT_TRUE(r.succeeded()) << r.describe();
    EXPECT_EQ(r.output, "PATH=/usr/bin:/bin\n0\n1\n2\n3\n");  // 3: the folder ls reads
}

TEST(HelperProcessRun, RunsFromSeveralThreadsAtOnce) {
    testkit::TempDir dir;
    const std::string fake = fakes::writeScript(dir.path(), "echoer", "sleep 0.05; printf '%s' \"$1\"");
    for (unsigned threads : {1u, 3u, 7u}) {
        std::vector<HelperResult> results(threads * 2);
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back([&, t]() {
                for (unsigned i = t * 2; i < t * 2 + 2; ++i)
                    results[i] = HelperProcess::run(callOf(fake, {QString::number(i)}));
            });
        }
        for (std::thread& w : workers) w.join();
        for (unsigned i = 0; i < results.size(); ++i) {
            EXPECT_TRUE(results[i].succeeded()) << threads << " threads, run " << i;
            EXPECT_EQ(results[i].output, std::to_string(i)) << threads << " threads";
        }
    }
}

TEST(HelperProcessRun, DescribesEachOutcomeInOneLine) {
    HelperResult r;
    struct Case {
        Outcome outcome;
        int code;
        int signal;
        int error;
        std::string output;
        std::string text;
    } cases[] = {
        {Outcome::NotFound, -1, 0, 0, "", "helper not found"},
        {Outcome::NotStarted, -1, 0, ENOENT, "", "could not start: No such file or directory"},
        {Outcome::Exited, 2, 0, 0, "7-Zip\nERROR: no space\n\n", "exited with code 2: ERROR: no space"},
        {Outcome::Crashed, -1, 9, 0, "", "killed by signal 9"},
        {Outcome::Stopped, -1, 0, 0, "", "stopped"},
    };
    for (const Case& c : cases) {
        r.outcome = c.outcome;
        r.exitCode = c.code;
        r.signalNumber = c.signal;
        r.errorNumber = c.error;
        r.output = c.output;
        EXPECT_EQ(r.describe(), c.text);
    }
}

} // namespace
