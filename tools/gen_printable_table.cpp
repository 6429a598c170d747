// Generates the printable table used by StringFacility::isPrintable, isUcs2Printable and
// washUtf8, from the Unicode character database (Debian's unicode-data package).
//
// A code point (U+0000 to U+10FFFF) is printable unless its general category is Cc, Cf, Cs, Co
// or Cn (unassigned, noncharacters included). Three exceptions count as printable:
//   - U+000A LINE FEED, which separates the lines of a message;
//   - U+200D ZERO WIDTH JOINER, which joins emoji into one (families, professions, rainbow flag);
//   - U+E0020 to U+E007F, the tag characters that spell a subdivision flag (England, Scotland,
//     Wales) after U+1F3F4; they have no other use today.
//
// The table has two levels: every block of 256 code points (c >> 8) names one of the distinct
// 256-bit blocks; bit (c & 31) of word ((c >> 5) & 7) of that block is the code point's bit.
// DerivedAge.txt is read only for the version of the database, named in the output.
//
// Usage: gen_printable_table [UnicodeData.txt DerivedAge.txt] > libvaltrix32/src/StringFacilityPrintable.inc
#include "ToolArgs.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const unsigned int kCodePoints = 0x110000;
const unsigned int kBlockShift = 8;
const unsigned int kBlockBits = 1u << kBlockShift;
const unsigned int kBlockWords = kBlockBits / 32;

struct Exception { unsigned int first, last; };
const Exception kPrintableExceptions[] = {
    {0x000A, 0x000A},   // LINE FEED
    {0x200D, 0x200D},   // ZERO WIDTH JOINER
    {0xE0020, 0xE007F}, // TAG SPACE to CANCEL TAG
};

bool nonPrintableCategory(const std::string& gc) {
    return gc == "Cc" || gc == "Cf" || gc == "Cs" || gc == "Co" || gc == "Cn";
}

// "15.0.0" from the first line "# DerivedAge-15.0.0.txt"; empty when it is not there.
std::string readVersion(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::string();
    const std::string prefix = "# DerivedAge-";
    const std::size_t end = line.rfind(".txt");
    if (line.compare(0, prefix.size(), prefix) != 0 || end == std::string::npos || end <= prefix.size())
        return std::string();
    return line.substr(prefix.size(), end - prefix.size());
}

// Sets printable[c] for every code point listed with a printable category; ranges are given by
// a "<..., First>" line followed by a "<..., Last>" line.
bool readCategories(const std::string& path, std::vector<bool>& printable) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    unsigned int rangeFirst = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string f;
        while (std::getline(ss, f, ';')) fields.push_back(f);
        if (fields.size() < 3) continue;
        const unsigned int c = std::stoul(fields[0], nullptr, 16);
        if (c >= kCodePoints) continue;
        const std::string& name = fields[1];
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ", First>") == 0) {
            rangeFirst = c;
            continue;
        }
        unsigned int first = c;
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ", Last>") == 0) first = rangeFirst;
        const bool p = !nonPrintableCategory(fields[2]);
        for (unsigned int x = first; x <= c; ++x) printable[x] = p;
    }
    return true;
}

struct Count { unsigned int nonPrintable = 0, ranges = 0; };

Count countNonPrintable(const std::vector<bool>& printable, unsigned int end) {
    Count count;
    for (unsigned int c = 0; c < end; ++c) {
        if (printable[c]) continue;
        ++count.nonPrintable;
        if (c == 0 || printable[c - 1]) ++count.ranges;
    }
    return count;
}

} // namespace

int main(int argc, char** argv) {
    const char* const usage = "usage: gen_printable_table [UnicodeData.txt DerivedAge.txt]";
    if (argc != 1 && argc != 3) return toolargs::refuse(usage, "");
    if (argc == 3 && (!toolargs::existingFile(argv[1]) || !toolargs::existingFile(argv[2])))
        return toolargs::refuse(usage,
                                std::string("no such file: ") + (toolargs::existingFile(argv[1]) ? argv[2] : argv[1]));
    const std::string unicodeData = argc > 2 ? argv[1] : "/usr/share/unicode/UnicodeData.txt";
    const std::string derivedAge = argc > 2 ? argv[2] : "/usr/share/unicode/DerivedAge.txt";
    const std::string version = readVersion(derivedAge);
    std::vector<bool> printable(kCodePoints, false);
    if (version.empty() || !readCategories(unicodeData, printable)) {
        std::cerr << "cannot read " << derivedAge << " or " << unicodeData << "\n";
        return 1;
    }
    for (const Exception& e : kPrintableExceptions)
        for (unsigned int c = e.first; c <= e.last; ++c) printable[c] = true;

    // Distinct blocks in order of first use, so that the output depends only on the data.
    std::vector<std::vector<unsigned int>> blocks;
    std::map<std::vector<unsigned int>, unsigned int> blockIds;
    std::vector<unsigned int> index;
    for (unsigned int start = 0; start < kCodePoints; start += kBlockBits) {
        std::vector<unsigned int> words(kBlockWords, 0);
        for (unsigned int b = 0; b < kBlockBits; ++b)
            if (printable[start + b]) words[b / 32] |= 1u << (b % 32);
        auto found = blockIds.find(words);
        if (found == blockIds.end()) {
            found = blockIds.emplace(words, static_cast<unsigned int>(blocks.size())).first;
            blocks.push_back(words);
        }
        index.push_back(found->second);
    }
    if (blocks.size() > 256) {
        std::cerr << blocks.size() << " distinct blocks do not fit an index of bytes\n";
        return 1;
    }

    const Count all = countNonPrintable(printable, kCodePoints);
    const Count bmp = countNonPrintable(printable, 0x10000);
    std::printf("// Generated by tools/gen_printable_table from the Unicode character database; do not edit.\n");
    std::printf("// Printable code points of Unicode %s: not Cc, Cf, Cs, Co or Cn, except LINE FEED,\n",
                version.c_str());
    std::printf("// ZERO WIDTH JOINER and the tag characters U+E0020-U+E007F, which count as printable.\n");
    std::printf("// Not printable: %u code points in %u ranges (%u in %u ranges below U+10000).\n",
                all.nonPrintable, all.ranges, bmp.nonPrintable, bmp.ranges);
    std::printf("// Code point c: bit (c & 31) of kPrintableBlocks[kPrintableIndex[c >> 8]][(c >> 5) & 7].\n");
    std::printf("static const unsigned char kPrintableIndex[%zu] = {\n", index.size());
    for (std::size_t i = 0; i < index.size(); ++i)
        std::printf("%s%3u,%s", i % 16 == 0 ? "    " : " ", index[i], i % 16 == 15 ? "\n" : "");
    std::printf("};\n");
    std::printf("static const unsigned int kPrintableBlocks[%zu][%u] = {\n", blocks.size(), kBlockWords);
    for (const auto& words : blocks) {
        std::printf("    {");
        for (unsigned int w = 0; w < kBlockWords; ++w) std::printf("%s0x%08X", w ? ", " : "", words[w]);
        std::printf("},\n");
    }
    std::printf("};\n");
    std::fprintf(stderr, "Unicode %s: %u non-printable code points in %u ranges; %zu distinct blocks\n",
                 version.c_str(), all.nonPrintable, all.ranges, blocks.size());
    return 0;
}
