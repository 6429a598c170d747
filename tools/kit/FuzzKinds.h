#pragma once

// The kinds of damage backup_fuzz makes (see its head comment), and the damaged copy of each of
// their cases: the same seed, kind and number give the same copy, whichever other kinds run.

#include "CommittedPageDamage.h"
#include "FileDamageKit.h"
#include "LiveRowCensus.h"
#include "OverflowChainDamage.h"
#include "RandomDamageKit.h"
#include "SchemaDamageChoice.h"
#include "SurvivingRows.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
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

enum class Mode {
    Random,
    Header,
    Cut,
    LogHeader,
    LogCut,
    Schema,
    Trailing,
    LogSchema,
    LogName,
    LogOverflow,
    PageOneCut,
    PageOneHeader,
    PageOneSchema,
    Rename,
    Column,
    LeafHeader,
    FirstPointer
};

// The kinds of damage to a whole database, "GROUP-DB" each.
struct Group {
    const char* name;
    Mode mode;
    bool logged;                  // only for a database with a log
    std::set<std::string> only = {};  // only for these databases (none: every one)
};
const std::vector<Group> GROUPS = {{"header", Mode::Header, false},  {"cut", Mode::Cut, false},
                                   {"loghead", Mode::LogHeader, true}, {"logcut", Mode::LogCut, true},
                                   {"schema", Mode::Schema, false},    {"trailing", Mode::Trailing, false},
                                   {"logschema", Mode::LogSchema, true}, {"logname", Mode::LogName, true},
                                   {"logoverflow", Mode::LogOverflow, true}, {"page1cut", Mode::PageOneCut, true},
                                   {"page1head", Mode::PageOneHeader, true}, {"page1schema", Mode::PageOneSchema, true},
                                   {"rename", Mode::Rename, true, {"sms", "mm", "qq"}},
                                   {"column", Mode::Column, true},
                                   {"leafhead", Mode::LeafHeader, true, {"sms", "mm", "qq"}},
                                   {"firstchain", Mode::FirstPointer, true}};

// Whether a kind of `mode` makes N seeded cases (else one case per fixed damage).
inline bool seededCases(Mode mode) {
    return mode != Mode::Header && mode != Mode::Cut && mode != Mode::LogCut && mode != Mode::PageOneCut;
}

// The places inside page 1 where a page1cut kind cuts the main file (a smaller page: its last
// byte but one).
const std::vector<std::size_t> PAGE_ONE_CUTS = {100, 2048, 4095};

// Whether a kind's damage leaves every page of the database's rows as it was.
inline bool keepsEveryRowPage(Mode mode) {
    return mode == Mode::Header || mode == Mode::LogHeader || mode == Mode::Schema || mode == Mode::Trailing ||
           mode == Mode::LogSchema || mode == Mode::LogName || mode == Mode::PageOneHeader ||
           mode == Mode::PageOneSchema || mode == Mode::Rename || mode == Mode::Column || mode == Mode::LeafHeader;
}

// Whether a kind's copies are held against SQLite's reading: sound ones must not be called
// damaged, others must be reported.
inline bool judgesSoundness(Mode mode) {
    return mode == Mode::LogHeader || mode == Mode::Schema || mode == Mode::Trailing || mode == Mode::LogSchema ||
           mode == Mode::LogName || mode == Mode::LogOverflow || mode == Mode::PageOneHeader ||
           mode == Mode::PageOneSchema || mode == Mode::Rename || mode == Mode::LeafHeader ||
           mode == Mode::FirstPointer;
}

// Whether a kind cuts the database's main file short.
inline bool cuts(Mode mode) { return mode == Mode::Cut || mode == Mode::LogCut || mode == Mode::PageOneCut; }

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
    std::vector<std::string> renamed;  // rename, column, leafhead: the tables whose rows a reader knows
    // The database's intact main file and log ("" none), whose committed image the damage reads.
    std::string intactFile, intactLog;
};

// The damaged copy of one case: the bytes of the kind's file, and of the database's log when
// the damage changed it too (a page the log holds damaged there).
struct CaseCopy {
    std::string file;
    std::string log;
    bool logChanged = false;
    std::string what;
};

const std::vector<std::string> RANDOM_KINDS = {"sms",  "mm",     "abook",    "qq",       "archive",  "manifest",
                                               "info", "smswal", "mmwal",    "abookwal", "qqwal"};

// The kinds of a group: "GROUP-DB" for each database it applies to.
inline std::vector<std::string> groupKinds(const Group& group) {
    std::vector<std::string> names;
    for (const auto& database : DATABASES)
        if ((!group.logged || LOGGED.count(database.first)) && (group.only.empty() || group.only.count(database.first)))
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
    if (kind.mode == Mode::PageOneCut) return "cut-at-" + std::to_string(PAGE_ONE_CUTS.at(number));
    const std::vector<testkit::FileDamage>& damages = fixedDamages(kind.mode);
    if (number < damages.size()) return testkit::fileDamageName(damages[number]);
    return "cut-before-page-" + std::to_string(kind.schemaCuts.at(number - damages.size()));
}

// Whether a copy damaged nothing SQLite reads: the committed image of the damaged pair (main
// file and log, "" none) is the intact pair's; bytes past the last page (trailing) count, for
// they are the kind's damage. `database`: the files are a database's, else they are compared
// as they are.
inline bool damagesNothing(Mode mode, bool database, const std::string& intactFile, const std::string& intactLog,
                           const std::string& damagedFile, const std::string& damagedLog) {
    if (!database || mode == Mode::Trailing) return intactFile == damagedFile && intactLog == damagedLog;
    return testkit::committedImage(intactFile, intactLog) == testkit::committedImage(damagedFile, damagedLog);
}

// The tables a kind's rename or leaf damage picks for a database (those whose rows a reader
// knows), of those its main file lists.
inline std::vector<std::string> readerTables(const std::string& database, const std::vector<std::string>& tables) {
    std::vector<std::string> picked;
    for (const std::string& table : tables) {
        const bool wanted = database == "sms"    ? table == "message"
                            : database == "mm"   ? table.compare(0, 5, "Chat_") == 0
                            : database == "qq"   ? table.compare(0, 10, "tb_c2cMsg_") == 0 ||
                                                     table.compare(0, 12, "tb_TroopMsg_") == 0
                            : database == "abook" ? table == "ABPerson" || table == "ABMultiValue"
                                                  : table == "Files";
        if (wanted) picked.push_back(table);
    }
    return picked;
}

// A page count past the file's end that the log's committed image still reaches damages
// nothing SQLite reads of the pair (the log holds those pages): `bytes` (`original` with such a
// count) gets a count as far past the committed image as it was past the file.
inline std::string countPastTheLog(const std::string& original, std::string bytes, const std::string& log,
                                   std::string& what) {
    const unsigned pageSize = testkit::headerPageSize(original);
    if (pageSize == 0 || bytes.size() < 100) return bytes;
    const std::uint64_t filePages = original.size() / pageSize;
    const std::uint64_t imagePages = testkit::committedImage(original, log).size() / pageSize;
    std::uint32_t count = 0;
    for (std::size_t i = 28; i < 32; ++i) count = count << 8 | static_cast<unsigned char>(bytes[i]);
    if (imagePages <= filePages || count > imagePages || count + (imagePages - filePages) > 0xFFFFFFFFull) return bytes;
    count += static_cast<std::uint32_t>(imagePages - filePages);
    for (std::size_t i = 0; i < 4; ++i) bytes[28 + i] = static_cast<char>(count >> (24 - 8 * i) & 0xFF);
    what = "page count " + std::to_string(count) + " of " + std::to_string(filePages) + " pages (" +
           std::to_string(imagePages) + " in the log's committed image)";
    return bytes;
}

// The copy of case `number` of `kind` made of `original` (the kind's file's intact bytes) with
// `seed`; `withoutLog`: the database's log is emptied for the case (nothing is carried into it).
inline CaseCopy damagedCopy(const Kind& kind, unsigned long long seed, unsigned long long number,
                            const std::string& original, bool withoutLog) {
    std::mt19937_64 random = caseRandom(seed, kind.name, number);
    CaseCopy copy;
    std::string& what = copy.what;
    const std::string log = withoutLog ? std::string() : kind.intactLog;
    // A damage of the main file carried into the log's copies of the same bytes.
    const auto carried = [&](const std::string& bytes, bool pageOne) {
        copy.file = bytes;
        if (log.empty()) return;
        std::size_t count = 0;
        const std::string changed = pageOne ? testkit::carryPageOneToLog(original, bytes, log, &count)
                                            : testkit::carryChangesToLog(original, bytes, log, &count);
        if (count == 0) return;
        copy.log = changed;
        copy.logChanged = true;
        what += pageOne ? ", and in the log's " + std::to_string(count) + (count == 1 ? " copy" : " copies") + " of page 1"
                        : ", and in the log's copies too (" + std::to_string(count) +
                              (count == 1 ? " change)" : " changes)");
    };
    // A damage of the committed image, in the log's pages or the file's.
    const auto imageDamage = [&](const std::function<void(testkit::ImageDamage&)>& make) {
        testkit::ImageDamage damage{original, log, std::string()};
        make(damage);
        copy.file = damage.file;
        copy.logChanged = damage.log != log;
        copy.log = damage.log;
        what = damage.what;
    };
    if (kind.mode == Mode::PageOneCut) {
        const unsigned pageSize = testkit::headerPageSize(original);
        const std::size_t cut = std::min<std::size_t>(PAGE_ONE_CUTS.at(number), pageSize - 1);
        what = fixedLabel(kind, number) + ": cut at " + std::to_string(cut) + " bytes, inside page 1, beside the whole log" +
               (testkit::logCopiesOf(log, 1).empty() ? " (which holds no page 1)" : " (which holds page 1)");
        copy.file = original.substr(0, cut);
        return copy;
    }
    if (!seededCases(kind.mode)) {
        const std::vector<testkit::FileDamage>& damages = fixedDamages(kind.mode);
        if (number >= damages.size()) {
            const unsigned page = kind.schemaCuts.at(number - damages.size());
            const std::size_t kept = static_cast<std::size_t>(page - 1) * testkit::headerPageSize(original);
            what = fixedLabel(kind, number) + ": cut after page " + std::to_string(page - 1) + " of " +
                   std::to_string(original.size() / testkit::headerPageSize(original)) +
                   ", before a page of the schema the log does not hold";
            copy.file = original.substr(0, kept);
            return copy;
        }
        const testkit::FileDamage damage = damages[number];
        std::string bytes = testkit::damageFile(original, damage, random, what);
        if (kind.mode == Mode::Header && damage == testkit::FileDamage::PageCountBeyond && !log.empty())
            bytes = countPastTheLog(original, std::move(bytes), log, what);
        what = testkit::fileDamageName(damage) + ": " + what;
        // A header the log's page 1 hides is damaged there too.
        if (kind.mode == Mode::Header) carried(bytes, true);
        else copy.file = bytes;
        return copy;
    }
    if (kind.mode == Mode::LogHeader) {
        copy.file = testkit::damageLogHeader(original, random, what);
    } else if (kind.mode == Mode::Trailing) {
        copy.file = testkit::withTrailingBytes(original, &random, what);
    } else if (kind.mode == Mode::Schema) {
        carried(testkit::damageSomeSchema(original, kind.tables, testkit::schemaDamages(), random, what), false);
    } else if (kind.mode == Mode::LogSchema) {
        carried(testkit::damageSomeSchema(original, kind.tables, {testkit::SchemaDamage::ByteFlips}, random, what),
                false);
    } else if (kind.mode == Mode::LogName) {
        carried(testkit::damageSomeSchema(original, kind.tables,
                                          {testkit::SchemaDamage::NameCharacter, testkit::SchemaDamage::NameNotUtf8},
                                          random, what),
                false);
    } else if (kind.mode == Mode::PageOneSchema) {
        // The log's copy alone; the file's where the log holds none.
        carried(testkit::damageSomeSchema(original, kind.tables,
                                          {testkit::SchemaDamage::ByteFlips, testkit::SchemaDamage::NameCharacter,
                                           testkit::SchemaDamage::NameNotUtf8},
                                          random, what),
                false);
        if (copy.logChanged) {
            copy.file = original;
            what += "; the file's copy left as it was";
        } else {
            what += "; the log holds no copy: the file's damaged";
        }
    } else if (kind.mode == Mode::PageOneHeader) {
        imageDamage([&](testkit::ImageDamage& d) { testkit::damagePageOneHeader(d, true, random); });
    } else if (kind.mode == Mode::Rename) {
        imageDamage([&](testkit::ImageDamage& d) {
            testkit::renameTableEverywhere(d, kind.renamed[random() % kind.renamed.size()], random);
        });
    } else if (kind.mode == Mode::Column) {
        imageDamage([&](testkit::ImageDamage& d) {
            testkit::renameColumn(d, kind.renamed[random() % kind.renamed.size()], random);
        });
    } else if (kind.mode == Mode::LeafHeader) {
        imageDamage([&](testkit::ImageDamage& d) { testkit::damageLeafHeader(d, kind.renamed, random); });
    } else if (kind.mode == Mode::FirstPointer) {
        imageDamage([&](testkit::ImageDamage& d) {
            const std::vector<testkit::FirstPointerTarget> targets = testkit::firstPointerTargets(d);
            if (targets.empty()) throw std::runtime_error("no row of the database overflows");
            // Each target in turn, from a place the seed gives: a few cases at several seeds
            // meet them all.
            testkit::damageFirstOverflowPointer(d, targets[(number + seed) % targets.size()], random);
        });
    } else if (kind.mode == Mode::LogOverflow) {
        static const testkit::ChainTarget TARGETS[] = {testkit::ChainTarget::Self, testkit::ChainTarget::PageOne,
                                                       testkit::ChainTarget::Leaf};
        copy.file = testkit::damageOverflowChain(original, kind.intactLog, TARGETS[random() % 3], random, what);
    } else {
        // A random damage that lands only on bytes SQLite does not read (a page the log
        // hides) is drawn again.
        const bool database = !kind.database.empty();
        for (int attempt = 0; attempt < 16; ++attempt) {
            copy.file = kind.log && random() % 2 == 0
                            ? testkit::randomLogDamage(original, random, what)
                            : testkit::randomDamage(original, kind.sqlite || kind.log, random, what);
            const bool nothing =
                kind.log ? damagesNothing(kind.mode, database, kind.intactFile, original, kind.intactFile, copy.file)
                         : damagesNothing(kind.mode, database, original, log, copy.file, log);
            if (!nothing) break;
        }
    }
    return copy;
}

} // namespace fuzzkinds
