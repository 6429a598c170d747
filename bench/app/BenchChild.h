#pragma once
// Measuring in child processes for the program's benchmarks: each round of a piece of work (or
// of a peer command) runs in a fresh child, so its time and peak resident memory are its own.
// The fastest of the rounds is printed with the highest peak.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

inline double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline long peakKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs `work` in a child process and waits for it: fixtures are built there, so that this
// process stays small and the children measured after it (which start as its copies) show
// their own memory.
inline void inChild(const std::function<void()>& work) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        work();
        std::fflush(stdout);
        std::_Exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

// Runs `work` in a child process `rounds` times; prints the fastest time, the child's peak
// memory and the text the work returned. Returns the fastest time in milliseconds.
inline double measure(const std::string& name, const std::function<std::string()>& work, int rounds = 3) {
    double best = -1;
    long peak = 0;
    std::string detail;
    for (int round = 0; round < rounds; ++round) {
        int channel[2];
        if (pipe(channel) != 0) return -1;
        std::cout.flush();
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            ::close(channel[0]);
            const double start = nowMs();
            const std::string text = work();
            const double elapsed = nowMs() - start;
            const std::string line = std::to_string(elapsed) + " " + std::to_string(peakKib()) + " " + text;
            ssize_t ignored = ::write(channel[1], line.data(), line.size());
            (void)ignored;
            std::_Exit(0);
        }
        ::close(channel[1]);
        std::string line;
        char buffer[512];
        for (ssize_t got; (got = ::read(channel[0], buffer, sizeof(buffer))) > 0;) line.append(buffer, got);
        ::close(channel[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        std::istringstream in(line);
        double elapsed = 0;
        long kib = 0;
        in >> elapsed >> kib;
        std::getline(in, detail);
        if (best < 0 || elapsed < best) best = elapsed;
        peak = std::max(peak, kib);
    }
    std::printf("  %-44s %9.1f ms  peak %6ld MiB %s\n", name.c_str(), best, peak / 1024, detail.c_str());
    std::fflush(stdout);
    return best;
}

// One run of a command: its wall time, its peak resident memory and its exit status.
struct CommandRun {
    double ms = -1;  // -1: it could not start
    long peakKib = 0;
    int status = -1;  // the exit code, -1 when it did not exit
};

// Runs a command (no shell) once with its output to /dev/null and, when `input` is not empty,
// its input from that file.
inline CommandRun runCommand(const std::vector<std::string>& args, const std::string& input = std::string()) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    CommandRun run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    const double start = nowMs();
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return run;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.ms = nowMs() - start;
    run.peakKib = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Runs a command `rounds` times as runCommand; prints the fastest time and its peak memory.
// Returns the fastest time in milliseconds (-1 when it cannot start).
inline double measureCommand(const std::string& name, const std::vector<std::string>& args, int rounds = 3,
                             const std::string& input = std::string()) {
    double best = -1;
    long peak = 0;
    for (int round = 0; round < rounds; ++round) {
        const CommandRun run = runCommand(args, input);
        if (run.ms < 0) {
            std::printf("  %-44s (cannot start %s)\n", name.c_str(), args.front().c_str());
            return -1;
        }
        if (best < 0 || run.ms < best) best = run.ms;
        peak = std::max(peak, run.peakKib);
    }
    std::printf("  %-44s %9.1f ms  peak %6ld MiB\n", name.c_str(), best, peak / 1024);
    std::fflush(stdout);
    return best;
}

// "N,N,..." as numbers; empty when any is not a positive whole number.
inline std::vector<unsigned long long> parseList(const std::string& text) {
    std::vector<unsigned long long> values;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        unsigned long long v = std::strtoull(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || v == 0) return {};
        values.push_back(v);
    }
    return values;
}

} // namespace bench
