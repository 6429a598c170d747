#pragma once

// The arguments the mutation tools share:
//
//   TOOL [--copies N] [--seed S] [--jobs J] [--threads T] [--timeout SECONDS] WORK
//
// WORK must be a new or empty folder; it is given back as an absolute path.

#include "../ToolArgs.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

namespace toolargs {

struct MutantArgs {
    unsigned long long copies = 900, seed = 1, jobs = 3, threads = 3, timeout = 300;
    std::string work;
};

// Reads the arguments into `args`: -1 when they are good, else the exit status to end with
// (the reason and the usage line written).
inline int mutantArgs(int argc, char** argv, const char* usage, MutantArgs& args) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--copies" && hasValue) {
            if (!number(argv[++i], 1, 1000000, args.copies))
                return refuse(usage, "--copies takes a whole number from 1 to 1000000");
        } else if (arg == "--seed" && hasValue) {
            if (!number(argv[++i], 0, ~0ULL, args.seed)) return refuse(usage, "--seed takes a whole number");
        } else if (arg == "--jobs" && hasValue) {
            if (!number(argv[++i], 1, 64, args.jobs)) return refuse(usage, "--jobs takes a whole number from 1 to 64");
        } else if (arg == "--threads" && hasValue) {
            if (!number(argv[++i], 1, 64, args.threads))
                return refuse(usage, "--threads takes a whole number from 1 to 64");
        } else if (arg == "--timeout" && hasValue) {
            if (!number(argv[++i], 1, 86400, args.timeout))
                return refuse(usage, "--timeout takes a number of seconds from 1 to 86400");
        } else if (!arg.empty() && arg[0] != '-' && args.work.empty()) {
            args.work = arg;
        } else {
            return refuse(usage, "unexpected argument: " + arg);
        }
    }
    if (args.work.empty()) return refuse(usage, "");
    std::error_code ec;
    if (std::filesystem::exists(args.work, ec) && !std::filesystem::is_empty(args.work, ec))
        return refuse(usage, "WORK must be a new or empty folder");
    args.work = std::filesystem::absolute(args.work).string();
    return -1;
}

// A mutation tool's main: reads the arguments and runs `run` on them; an exception ends the
// tool with status 2 and its text after the tool's `name`.
inline int mutantMain(int argc, char** argv, const char* usage, const char* name,
                      const std::function<int(const MutantArgs&)>& run) {
    MutantArgs settings;
    const int refused = mutantArgs(argc, argv, usage, settings);
    if (refused >= 0) return refused;
    try {
        return run(settings);
    } catch (const std::exception& e) {
        std::cerr << name << ": " << e.what() << "\n";
        return 2;
    }
}

} // namespace toolargs
