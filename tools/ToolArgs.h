#pragma once

// Checks of the developer tools' command-line arguments. A tool answers a bad argument with
// what is wrong, its usage line and exit status 2, before it touches anything:
//
//     unsigned long long threads = 0;
//     if (!toolargs::number(argv[i], 0, 256, threads))
//         return toolargs::refuse(USAGE, "--threads takes a whole number from 0 to 256");

#include <filesystem>
#include <iostream>
#include <string>

namespace toolargs {

// Prints `reason` and the usage line to standard error; returns exit status 2.
inline int refuse(const char* usage, const std::string& reason) {
    if (!reason.empty()) std::cerr << reason << "\n";
    std::cerr << usage << std::endl;
    return 2;
}

// A whole decimal number from `low` to `high`: digits only (no sign, blank or fraction).
inline bool number(const char* text, unsigned long long low, unsigned long long high, unsigned long long& value) {
    if (!text || !*text) return false;
    unsigned long long parsed = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        const unsigned digit = static_cast<unsigned>(*c - '0');
        // parsed * 10 + digit must stay within `high` (and so never wraps).
        if (parsed > high / 10 || (parsed == high / 10 && digit > high % 10)) return false;
        parsed = parsed * 10 + digit;
    }
    if (parsed < low) return false;
    value = parsed;
    return true;
}

// An existing regular file (links followed).
inline bool existingFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// An existing folder.
inline bool existingFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

// A file the tool may create: nothing of that name yet, in a folder that exists.
inline bool newFile(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    const std::filesystem::path file(path);
    if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return false;
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    return file.has_filename() && std::filesystem::is_directory(folder, ec);
}

} // namespace toolargs
