#pragma once

// What the mutation tools (tools/kit/*_mutants) share: seeded damage of a SQLite file aimed at
// chosen tables' b-trees, and the run of a recovery over many damaged copies, each in a child
// process of its own under a time limit.
//
// The damages every tool makes, by number:
//   0 flipped bits   1 to 8 bits anywhere in the file
//   1 header field   a byte of the file header from the page size on, the reserved bytes per
//                    page (offset 20) as often as all the others together
//   2 cell pointer   one cell pointer of a leaf moved a little, or anywhere in the page
//   3 serial type    one byte of a record's serial types set
//   4 page header    one byte of a leaf's or interior page's b-tree header set
//   5 cut short      the file cut at a page boundary or anywhere
// The same random generator gives the same damage.

#include "DamagedDbKit.h"

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace testkit {

// The b-tree pages damages 2 to 4 aim at: those of one table, or of several together.
struct MutationPages {
    unsigned pageSize = 0;
    std::vector<unsigned> leaves;
    std::vector<unsigned> interiors;
};

// The pages of `tables` in the intact `file` (their leaves, then their interior pages, table
// after table). Throws std::runtime_error when a table is missing.
MutationPages mutationPages(const std::string& file, const std::vector<std::string>& tables);

const int FILE_MUTATIONS = 6;
// "flipped bits", "header field", ... in the order of their numbers.
const char* fileMutationName(int kind);

// `bytes` with damage `kind` (0 to FILE_MUTATIONS - 1) made with `random`; `what` says what was
// done. A damage the pages offer nothing for (a leaf without cells) flips bits instead.
std::string mutateFile(const std::string& bytes, const MutationPages& pages, std::mt19937_64& random, int kind,
                       std::string& what);

// Two damages aimed at a table's own bytes, for the tools that add them to the six above:
// `bytes` with one bit flipped in one of `definitions` (a CREATE statement the file stores),
// at every copy of that text in the file.
std::string flipDefinitionBit(const std::string& bytes, const std::vector<std::string>& definitions,
                              std::mt19937_64& random, std::string& what);
// `bytes` with one byte of the values of a record on one of `pages`' leaves flipped or set (a
// time, an id or a text of a live row changes); empty when the chosen leaf offers no such byte.
std::string damageRecordValue(const std::string& bytes, const MutationPages& pages, std::mt19937_64& random,
                              std::string& what);

// The bytes of the kit's sample backup's file whose path ends with `ending` (the first such).
// Throws std::runtime_error, naming `what`, when there is none.
std::string sampleFile(const std::string& ending, const std::string& what);

// A text as lowercase hex digits (one word of a line whatever it holds), and back.
std::string hexText(const std::string& text);
std::string unhexText(const std::string& hex);

// The fields of one line a tool wrote, split at each single blank: an empty field (an empty
// text in hex) stays a field of its own, so it never shifts the fields after it.
std::vector<std::string> lineFields(const std::string& line);

// A damaged copy opened read-only as it is stored, for the ground truth: every statement run on
// it ends once `seconds` have passed since it was opened. get() is null when it cannot be opened.
class CheckedDb {
public:
    CheckedDb(const std::string& file, unsigned seconds);
    ~CheckedDb();
    CheckedDb(const CheckedDb&) = delete;
    CheckedDb& operator=(const CheckedDb&) = delete;
    sqlite3* get() const { return db; }

private:
    sqlite3* db = nullptr;
    std::chrono::steady_clock::time_point deadline;
};

// How the child of one copy ended.
struct MutantEnd {
    bool hung = false;   // killed at the time limit
    int status = 0;      // as waitpid gives it

    // Exit status 0 (recovered) or 1 (the recovery failed): anything else is a crash.
    bool recovered() const;
    bool failed() const;
    bool crashed() const;
    // "hang", "signal N" or "exit N" for a crash or hang.
    std::string finding() const;
};

struct MutantRunSettings {
    unsigned long long copies = 0;
    unsigned long long jobs = 1;            // children at a time
    unsigned long long timeoutSeconds = 300;
};

// For each copy number from 0 on, at most `jobs` at a time: `prepare(number)` in this process
// (it writes the copy and notes what to expect of it), then `recover(number)` in a child of its
// own, which ends with the status it returns (0 recovered, 1 failed), and `finish(number, end)`
// in this process once the child ended or was killed at the time limit.
void runMutants(const MutantRunSettings& settings, const std::function<void(unsigned long long)>& prepare,
                const std::function<int(unsigned long long)>& recover,
                const std::function<void(unsigned long long, const MutantEnd&)>& finish);

} // namespace testkit
