/*
 * Judges whether a damaged SQLite file still reads like the intact one, and whether a scan
 * reported damage that the intact scan did not. A table is boiled down to a row count, a running
 * hash and a failure text, so two files compare without holding their rows. The intact file's
 * contents are taken first and passed in; the copy must pass the integrity check before its tables
 * are read and compared. Separately, a scan's JSON becomes a list of failures to set against the
 * intact scan's.
 */
#include "SoundCopy.h"

#include "ScratchCopy.h"

#include <valtrix/sql/SqliteAssistant.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

using tarvo::sqlite::baseapi::SqliteAssistant;

namespace testkit {

namespace {

// FNV-1a over `length` bytes, on from `hash`.
std::uint64_t mix(std::uint64_t hash, const void* bytes, std::size_t length) {
    const unsigned char* at = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < length; ++i) hash = (hash ^ at[i]) * 1099511628211ULL;
    return hash;
}

const unsigned SECONDS = 60;  // for each copy's statements

// "PRAGMA integrity_check"'s lines joined, "" when it cannot run.
std::string integrityOf(const ScratchCopy& copy) {
    std::string said;
    if (ScratchStatement check = copy.prepare("PRAGMA integrity_check")) {
        while (sqlite3_step(check.get()) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(check.get(), 0);
            // A sound database answers with the single row "ok", so the joined text equals "ok"
            // only when nothing else was reported.
            said += (said.empty() ? "" : "; ") + std::string(text ? reinterpret_cast<const char*>(text) : "");
        }
    }
    return said;
}

TableContents contentsOf(const ScratchCopy& copy) {
    TableContents tables;
    std::vector<std::string> names;
    if (ScratchStatement list = copy.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND rootpage > 0")) {
        while (sqlite3_step(list.get()) == SQLITE_ROW)
            if (const unsigned char* name = sqlite3_column_text(list.get(), 0))
                names.emplace_back(reinterpret_cast<const char*>(name));
    }
    for (const std::string& name : names) {
        // The entry is made before the read, so a table that cannot even be prepared is still
        // listed, with its failure.
        TableRead& read = tables[name];
        read.hash = 14695981039346656037ULL;
        ScratchStatement rows = copy.prepare("SELECT * FROM " + SqliteAssistant::quoteIdentifier(name));
        if (!rows) {
            read.failed = copy.error();
            continue;
        }
        // A column read under another name is no longer the intact file's.
        for (int i = 0; i < sqlite3_column_count(rows.get()); ++i) {
            const char* column = sqlite3_column_name(rows.get(), i);
            // The terminating zero is hashed too, so columns "ab", "c" and "a", "bc" feed
            // different bytes.
            if (column) read.hash = mix(read.hash, column, std::strlen(column) + 1);
        }
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
            ++read.rows;
            for (int i = 0; i < sqlite3_column_count(rows.get()); ++i) {
                // The type is asked for before the text, which may convert the value. Hashing it
                // keeps the integer 1 apart from the text '1'.
                const int type = sqlite3_column_type(rows.get(), i);
                read.hash = mix(read.hash, &type, sizeof type);
                const void* bytes = type == SQLITE_BLOB ? sqlite3_column_blob(rows.get(), i)
                                                        : static_cast<const void*>(sqlite3_column_text(rows.get(), i));
                // Asked for after the text or blob, so it is the length of that form. A NULL has
                // no bytes and length 0, leaving just its type and length in the hash.
                const int length = sqlite3_column_bytes(rows.get(), i);
                if (bytes && length > 0) read.hash = mix(read.hash, bytes, static_cast<std::size_t>(length));
                read.hash = mix(read.hash, &length, sizeof length);
            }
        }
        if (rc != SQLITE_DONE) read.failed = copy.error();
    }
    return tables;
}

} // namespace

TableContents tableContents(const std::string& database, const std::string& log, const std::string& scratch) {
    // The temporary copy lives until the end of this full expression, so it is still there while
    // the tables are read.
    return contentsOf(ScratchCopy(database, log, scratch, SECONDS));
}

bool soundCopy(const std::string& database, const std::string& log, const TableContents& intact,
               const std::string& scratch, std::string* why) {
    std::string reason;
    {
        const ScratchCopy copy(database, log, scratch, SECONDS);
        const std::string integrity = integrityOf(copy);
        if (integrity != "ok") {
            reason = integrity.empty() ? "SQLite cannot open it or check it: " + copy.error()
                                       : "integrity check: " + integrity.substr(0, 200);
        } else {
            const TableContents read = contentsOf(copy);
            for (const auto& [table, rows] : intact) {
                const auto found = read.find(table);
                if (found == read.end()) {
                    reason = "no table " + table;
                } else if (found->second != rows) {
                    const TableRead& other = found->second;
                    // With 3 rows on both sides this gives "3 rows read, the intact file's 3
                    // (other values)": the hash or the failure text differs, not the count.
                    reason = "table " + table + ": " + std::to_string(other.rows) + " rows read, the intact file's " +
                             std::to_string(rows.rows) + (other.failed.empty() ? "" : ", " + other.failed) +
                             (other.rows == rows.rows ? " (other values)" : "");
                }
                if (!reason.empty()) break;
            }
            // The loop found all the intact tables here, so a different size means the copy has
            // extra ones.
            if (reason.empty() && read.size() != intact.size()) reason = "other tables than the intact file's";
        }
    }
    // Written on success too, where it becomes empty.
    if (why) *why = reason;
    return reason.empty();
}

std::vector<ListedFailure> listedFailures(const std::string& json) {
    std::vector<ListedFailure> failures;
    // Text that does not parse as a JSON object gives an empty object, hence no failures rather
    // than an error.
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    for (const QJsonValue& value : root.value("failures").toArray()) {
        const QJsonObject entry = value.toObject();
        failures.push_back({entry.value("file").toString().toStdString(), entry.value("kind").toString().toStdString(),
                            entry.value("reason").toString().toStdString()});
    }
    return failures;
}

bool calledDamaged(int exitCode, const std::vector<ListedFailure>& failures, const IntactScan& intact) {
    // Other exit codes decide nothing by themselves; the failure lists do.
    if (exitCode == 1 && intact.exitCode == 0) return true;
    return std::any_of(failures.begin(), failures.end(), [&intact](const ListedFailure& failure) {
        return std::none_of(intact.failures.begin(), intact.failures.end(), [&failure](const ListedFailure& known) {
            // The reason is left out of the match, so the same failure worded differently is not
            // new.
            return known.file == failure.file && known.kind == failure.kind;
        });
    });
}

} // namespace testkit
