// Start-up of the real program under a private Xvfb server:
//  - process start to the main window mapped, and to its title bar painted;
//  - a later start's hand-over (process start to exit 0) with and without a display, against a
//    bare flock+connect program doing the same hand-over (the floor).
//   program_start [RUNS]
// Build it in a release build (-DVALTRIX_SANITIZE=OFF) for meaningful figures.
#include "XvfbSession.h"

#include "TestKit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void report(const char* what, std::vector<double> values) {
    if (values.empty()) {
        std::printf("%-52s no successful run\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    std::printf("%-52s median %8.1f ms   min %8.1f   max %8.1f   (%zu runs)\n", what, values[values.size() / 2],
                values.front(), values.back(), values.size());
}

// Spawns argv in folder with DISPLAY set or unset and the runtime folder; waits for the exit.
double timedRun(const std::vector<std::string>& argv, const QString& folder, const QString& runtime,
                const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    env.push_back("XDG_RUNTIME_DIR=" + runtime.toStdString());
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argsCopy = argv;
    for (auto& a : argsCopy) args.push_back(a.data());
    args.push_back(nullptr);
    const std::string cwd = folder.toStdString();
    const std::string previous = QDir::currentPath().toStdString();
    if (::chdir(cwd.c_str()) != 0) return -1;
    pid_t pid = -1;
    const auto start = Clock::now();
    const int rc = ::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data());
    int status = 0;
    if (rc == 0) ::waitpid(pid, &status, 0);
    const auto end = Clock::now();
    if (::chdir(previous.c_str()) != 0) return -1;
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return ms(end - start);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    xtest::XvfbSession xvfb;
    if (!xvfb.available()) {
        std::printf("Xvfb is not available\n");
        return 1;
    }
    testkit::TempDir dir;
    const QString root = QString::fromStdString(dir.path());
    const QString run = xtest::makeRunFolder(root, true);
    const QString runtime = xtest::makeRuntimeFolder(root);
    const QString title = QStringLiteral("Tesvolo iPhone数据恢复 ");
    const QColor strip(0, 121, 107);

    std::vector<double> mapped, painted;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        xtest::ProgramRun program(run, runtime, xvfb.display());
        xtest::TopLevel window;
        bool seen = false;
        while (ms(Clock::now() - start) < 30000) {
            for (const xtest::TopLevel& w : xvfb.topLevels())
                if (w.viewable && w.title == title && w.width > 600) {
                    window = w;
                    seen = true;
                }
            if (seen) break;
        }
        if (!seen) continue;
        mapped.push_back(ms(Clock::now() - start));
        while (ms(Clock::now() - start) < 30000 && xvfb.pixel(window.x + 500, window.y + 6) != strip) {
        }
        painted.push_back(ms(Clock::now() - start));
        if (i + 1 == runs) {
            // Keep the last instance for the hand-over runs.
            std::vector<double> withDisplay, withoutDisplay, floor;
            for (int j = 0; j < runs * 2; ++j) {
                const double a = timedRun({TESVOLO_BINARY}, run, runtime, xvfb.display());
                if (a >= 0) withDisplay.push_back(a);
                const double b = timedRun({TESVOLO_BINARY}, run, runtime, std::string());
                if (b >= 0) withoutDisplay.push_back(b);
                const double c = timedRun({HANDOVER_FLOOR, runtime.toStdString()}, run, runtime, std::string());
                if (c >= 0) floor.push_back(c);
            }
            report("start to main window mapped", mapped);
            report("start to title bar painted", painted);
            report("later start hands over (display set)", withDisplay);
            report("later start hands over (no display)", withoutDisplay);
            report("floor: bare flock+connect program", floor);
        }
        program.signal(SIGKILL);
        program.waitExit(5000);
    }
    return 0;
}
