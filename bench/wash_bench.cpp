// Throughput of StringFacility::washUtf8 on large texts of different make-up.
//
//   wash_bench [--mib 16] [--rounds 7] [--only latin|cjk|emoji|carved]
//
// For each kind of text (generated once, deterministically) it washes the whole text `rounds`
// times and prints the best and the median throughput in MiB/s, with the washed size:
//   latin   messages in ASCII with a few accented letters, tabs and line breaks
//   cjk     Chinese text with ASCII punctuation and digits
//   emoji   short messages with emoji, skin tones, ZWJ sequences and flags
//   carved  random bytes, as a text column overwritten by other data

#include <valtrix/base/StringFacility.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using tarvo::common::StringFacility;

void appendUtf8(std::string& out, unsigned int c) {
    out += StringFacility::transformFromUnicodeToUtf8({c});
}

std::string latinText(std::mt19937& random, std::size_t size) {
    static const char* const words[] = {"call", "me", "when", "you", "land", "ok", "see", "you", "at", "the",
                                        "station", "tomorrow", "8:30", "thanks!", "caf\xC3\xA9", "na\xC3\xAFve",
                                        "Stra\xC3\x9F" "e", "?", "lol", "meeting"};
    std::string text;
    text.reserve(size + 64);
    while (text.size() < size) {
        text += words[random() % (sizeof words / sizeof *words)];
        unsigned int r = random() % 40;
        text += r == 0 ? "\r\n" : r == 1 ? "\t" : r == 2 ? "\n" : " ";
    }
    text.resize(size);
    return text;
}

std::string cjkText(std::mt19937& random, std::size_t size) {
    std::string text;
    text.reserve(size + 64);
    while (text.size() < size) {
        unsigned int r = random() % 16;
        if (r == 0)
            text += "\xEF\xBC\x8C"; // full-width comma
        else if (r == 1)
            text += std::to_string(random() % 1000);
        else if (r == 2)
            text += "\n";
        else
            appendUtf8(text, 0x4E00 + random() % 0x5000);
    }
    text.resize(size);
    return text;
}

std::string emojiText(std::mt19937& random, std::size_t size) {
    static const char* const pieces[] = {
        "call me when you land ", "\xF0\x9F\x91\x8D", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
        "\xF0\x9F\x98\x80", "\xE2\x9D\xA4\xEF\xB8\x8F",
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", // family
        "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",                                       // flag DE
        "\xE4\xBD\xA0\xE5\xA5\xBD", "ok ", "haha ", "\n"};
    std::string text;
    text.reserve(size + 64);
    while (text.size() < size) text += pieces[random() % (sizeof pieces / sizeof *pieces)];
    text.resize(size);
    return text;
}

std::string carvedText(std::mt19937& random, std::size_t size) {
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>(random() & 0xFF);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    std::size_t mib = 16;
    int rounds = 7;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mib") == 0)
            mib = std::strtoul(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--only") == 0)
            only = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: wash_bench [--mib 16] [--rounds 7] [--only latin|cjk|emoji|carved]\n");
            return 2;
        }
    }
    const std::size_t size = mib << 20;
    struct Kind { const char* name; std::string (*make)(std::mt19937&, std::size_t); };
    const Kind kinds[] = {{"latin", latinText}, {"cjk", cjkText}, {"emoji", emojiText}, {"carved", carvedText}};

    std::printf("washUtf8 on %zu MiB, %d rounds\n", mib, rounds);
    std::printf("%-8s %12s %12s %14s\n", "text", "best MiB/s", "median MiB/s", "washed bytes");
    for (const Kind& kind : kinds) {
        if (!only.empty() && only != kind.name) continue;
        std::mt19937 random(20240611);
        const std::string text = kind.make(random, size);
        std::vector<double> rates;
        std::size_t washedSize = 0;
        for (int round = 0; round < rounds; ++round) {
            const auto start = Clock::now();
            const std::string washed = StringFacility::washUtf8(text);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            washedSize = washed.size();
            rates.push_back(static_cast<double>(mib) / seconds);
        }
        std::sort(rates.begin(), rates.end());
        std::printf("%-8s %12.1f %12.1f %14zu\n", kind.name, rates.back(), rates[rates.size() / 2], washedSize);
    }
    return 0;
}
