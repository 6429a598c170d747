#pragma once

// Fake helper programs for tests: small /bin/sh scripts written into a test's folder at test
// time. The usual fake writes its arguments, one per line, to a log beside it, so a test can
// compare the exact argument vector.

#include "FileBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fakes {

// Writes the executable script `dir`/`name` running `body` under /bin/sh; returns its path.
inline std::string writeScript(const std::string& dir, const std::string& name, const std::string& body) {
    const std::string path = dir + "/" + name;
    testkit::writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// Shell lines that append the script's arguments, one per line, to `log`, closed by a line "--end".
inline std::string logArguments(const std::string& log) {
    return "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log + "'; done; echo --end >> '" + log + "'\n";
}

// The argument vectors a logging fake was called with, one per run.
inline std::vector<std::vector<std::string>> loggedRuns(const std::string& log) {
    std::vector<std::vector<std::string>> runs;
    std::vector<std::string> current;
    std::string text = testkit::pathPresent(log) ? testkit::readFile(log) : std::string();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line == "--end") {
            runs.push_back(current);
            current.clear();
        } else {
            current.push_back(line);
        }
    }
    return runs;
}

// Whether the process `pid` has ended (waits up to two seconds for it to end). A process that
// ended but whose new parent has not reaped it yet counts as ended.
inline bool processGone(long pid) {
    for (int i = 0; i < 200; ++i) {
        if (::kill(static_cast<pid_t>(pid), 0) != 0) return true;
        const std::string stat = testkit::readFile("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace fakes
