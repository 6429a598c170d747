#pragma once

// The kinds of damage backup_fuzz makes (see its head comment), and the damaged copy of each of
// their cases: the same seed, kind and number give the same copy, whichever other kinds run.

#include "FileDamageKit.h"
#include "LiveRowCensus.h"
#include "OverflowChainDamage.h"
#include "RandomDamageKit.h"
#include "SchemaDamageChoice.h"
#include "SurvivingRows.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fuzzkinds {

// The databases whose live rows are checked, by the names the kinds give them.
const std::vector<std::pair<std::string, testkit::CensusKind>> DATABASES = {
    {"sms", testkit::CensusKind::Sms},
    {"mm", testkit::CensusKind::Wechat},
    {"abook", testkit::CensusKind::AddressBook},
    {"qq", testkit::CensusKind::Qq},
    {"manifest", testkit::CensusKind::Manifest}};

// The sample's databases stored with a log.
const std::set<std::string> LOGGED = {"sms", "mm", "abook", "qq"};

enum class Mode { Random, Header, Cut, LogHeader, LogCut, Schema, Trailing, LogSchema, LogName, LogOverflow };

// The kinds of damage to a whole database, "GROUP-DB" each.
struct Group {
    const char* name;
    Mode mode;
    bool logged;  // only for a database with a log
};
const std::vector<Group> GROUPS = {{"header", Mode::Header, false},  {"cut", Mode::Cut, false},
                                   {"loghead", Mode::LogHeader, true}, {"logcut", Mode::LogCut, true},
                                   {"schema", Mode::Schema, false},    {"trailing", Mode::Trailing, false},
                                   {"logschema", Mode::LogSchema, true}, {"logname", Mode::LogName, true},
                                   {"logoverflow", Mode::LogOverflow, true}};

// Whether a kind of `mode` makes N seeded cases (else one case per fixed damage).
inline bool seededCases(Mode mode) { return mode != Mode::Header && mode != Mode::Cut && mode != Mode::LogCut; }

// Whether a kind's damage leaves every page of the database's rows as it was.
inline bool keepsEveryRowPage(Mode mode) {
    return mode == Mode::Header || mode == Mode::LogHeader || mode == Mode::Schema || mode == Mode::Trailing ||
           mode == Mode::LogSchema || mode == Mode::LogName;
}

// Whether a kind's copies are held against SQLite's reading: sound ones must not be called
// damaged, others must be reported.
inline bool judgesSoundness(Mode mode) {
    return mode == Mode::LogHeader || mode == Mode::Schema || mode == Mode::Trailing || mode == Mode::LogSchema ||
           mode == Mode::LogName || mode == Mode::LogOverflow;
}

// Whether a kind cuts the database's main file short.
inline bool cuts(Mode mode) { return mode == Mode::Cut || mode == Mode::LogCut; }

struct Kind {
    std::string name;
    std::string file;  // relative to the backup folder
    bool sqlite = false;
    bool dump = false;  // run the index dump instead of the scan
    bool log = false;   // a write-ahead log
    Mode mode = Mode::Random;
    std::string database;  // the database whose rows the damage touches ("" none)
    std::vector<std::string> tables;  // schema: the tables a damage may pick
    std::vector<unsigned> schemaCuts;  // logcut: the schema's pages the log does not hold, page 1 aside
    std::string logBytes;  // logoverflow: the database's log, whose committed image the damage reads
};

const std::vector<std::string> RANDOM_KINDS = {"sms",  "mm",     "abook",    "qq",       "archive",  "manifest",
                                               "info", "smswal", "mmwal",    "abookwal", "qqwal"};

// The kinds of a group: "GROUP-DB" for each database it applies to.
inline std::vector<std::string> groupKinds(const Group& group) {
    std::vector<std::string> names;
    for (const auto& database : DATABASES)
        if (!group.logged || LOGGED.count(database.first))
            names.push_back(std::string(group.name) + "-" + database.first);
    return names;
}

inline bool knownKind(const std::string& name) {
    if (std::find(RANDOM_KINDS.begin(), RANDOM_KINDS.end(), name) != RANDOM_KINDS.end()) return true;
    for (const Group& group : GROUPS) {
        const std::vector<std::string> names = groupKinds(group);
        if (std::find(names.begin(), names.end(), name) != names.end()) return true;
    }
    return false;
}

// The fixed damages of a kind (none for a seeded one); a logcut kind's cuts past these two are
// those before its schema pages.
inline const std::vector<testkit::FileDamage>& fixedDamages(Mode mode) {
    static const std::vector<testkit::FileDamage> none;
    return mode == Mode::Header ? testkit::headerDamages()
                                : mode == Mode::Cut || mode == Mode::LogCut ? testkit::cutDamages() : none;
}

// The random generator of one case: the same seed, kind and number give the same damage,
// whichever other kinds run beside it.
inline std::mt19937_64 caseRandom(unsigned long long seed, const std::string& kind, unsigned long long number) {
    std::uint32_t name = 2166136261u;  // FNV-1a of the kind's name
    for (char c : kind) name = (name ^ static_cast<unsigned char>(c)) * 16777619u;
    std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                           static_cast<std::uint32_t>(number), static_cast<std::uint32_t>(number >> 32), name};
    return std::mt19937_64(sequence);
}

// The tables of a database's main file a schema damage may pick (SQLite's own aside).
inline std::vector<std::string> schemaTables(const std::string& file) {
    std::vector<std::string> tables;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                           "ESCAPE '\\' ORDER BY name",
                           -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (tables.empty()) throw std::runtime_error("no table in the schema of " + file);
    return tables;
}

// The pages of a database's schema (`intact`, with its log `log`), in the log's last committed
// image, that neither the log holds nor are page 1: a cut before one of them takes away schema
// the log cannot give back.
inline std::vector<unsigned> schemaCuts(const std::string& intact, const std::string& log) {
    const unsigned pageSize = testkit::headerPageSize(intact);
    const std::set<unsigned> held = testkit::committedLog(log, pageSize).pageNumbers;
    std::vector<unsigned> before;
    const std::size_t pages = intact.size() / pageSize;
    for (unsigned page : testkit::schemaPages(testkit::committedImage(intact, log))) {
        // The cut at half is made anyway.
        const bool atHalf = page - 1 == std::max<std::size_t>(1, pages / 2);
        if (page > 1 && !held.count(page) && page <= pages && !atHalf) before.push_back(page);
    }
    return before;
}

// A fixed damage's name: the file damage's, or the schema page a logcut cut comes before.
inline std::string fixedLabel(const Kind& kind, unsigned long long number) {
    const std::vector<testkit::FileDamage>& damages = fixedDamages(kind.mode);
    if (number < damages.size()) return testkit::fileDamageName(damages[number]);
    return "cut-before-page-" + std::to_string(kind.schemaCuts.at(number - damages.size()));
}

// The copy of case `number` of `kind` made of `original` (the file's intact bytes) with `seed`;
// `what` says what was done.
inline std::string damagedCopy(const Kind& kind, unsigned long long seed, unsigned long long number,
                               const std::string& original, std::string& what) {
    std::mt19937_64 random = caseRandom(seed, kind.name, number);
    if (!seededCases(kind.mode)) {
        const std::vector<testkit::FileDamage>& damages = fixedDamages(kind.mode);
        if (number >= damages.size()) {
            const unsigned page = kind.schemaCuts.at(number - damages.size());
            const std::size_t kept = static_cast<std::size_t>(page - 1) * testkit::headerPageSize(original);
            what = fixedLabel(kind, number) + ": cut after page " + std::to_string(page - 1) + " of " +
                   std::to_string(original.size() / testkit::headerPageSize(original)) +
                   ", before a page of the schema the log does not hold";
            return original.substr(0, kept);
        }
        const testkit::FileDamage damage = damages[number];
        const std::string bytes = testkit::damageFile(original, damage, random, what);
        what = testkit::fileDamageName(damage) + ": " + what;
        return bytes;
    }
    if (kind.mode == Mode::LogHeader) return testkit::damageLogHeader(original, random, what);
    if (kind.mode == Mode::Trailing) return testkit::withTrailingBytes(original, &random, what);
    if (kind.mode == Mode::Schema)
        return testkit::damageSomeSchema(original, kind.tables, testkit::schemaDamages(), random, what);
    if (kind.mode == Mode::LogSchema)
        return testkit::damageSomeSchema(original, kind.tables, {testkit::SchemaDamage::ByteFlips}, random, what);
    if (kind.mode == Mode::LogName)
        return testkit::damageSomeSchema(original, kind.tables,
                                         {testkit::SchemaDamage::NameCharacter, testkit::SchemaDamage::NameNotUtf8},
                                         random, what);
    if (kind.mode == Mode::LogOverflow) {
        static const testkit::ChainTarget TARGETS[] = {testkit::ChainTarget::Self, testkit::ChainTarget::PageOne,
                                                       testkit::ChainTarget::Leaf};
        return testkit::damageOverflowChain(original, kind.logBytes, TARGETS[random() % 3], random, what);
    }
    return kind.log && random() % 2 == 0 ? testkit::randomLogDamage(original, random, what)
                                         : testkit::randomDamage(original, kind.sqlite || kind.log, random, what);
}

} // namespace fuzzkinds
