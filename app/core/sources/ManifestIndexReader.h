#pragma once
// The entries that the indexes of a Manifest.db's table Files keep of its rows. An index entry
// holds its columns' values with the row's rowid, so the indexes iOS writes (the fileID's own,
// on domain, on relativePath and on flags) hold a row together again when the table's page that
// held it is damaged, or when a damaged page ended the table's read early without an error.
//
// The indexes read are those the file's schema names for Files (sqlite_master, their columns
// from index_info), whatever they are called; columns other than fileID, domain, relativePath
// and flags are not read. Each index is read alone (a covering scan: the table is never
// looked at), and only the rows `wanted` asks for are kept. A damaged index gives what it gives
// up to its damage; why it ended is added to `error`.
//
//     std::map<long long, IndexedRow> rows = ManifestIndexReader::read(db, wanted, error);

#include <functional>
#include <map>
#include <string>

struct sqlite3;

// What the indexes keep of one row: each value the index of its column holds, as text (flags:
// as an integer); a value an index lacks, or holds as another type, is not set.
struct IndexedRow {
    std::string fileID;
    std::string domain;
    std::string relativePath;
    long long flags = 0;
    bool hasFileID = false;
    bool hasDomain = false;
    bool hasRelativePath = false;
    bool hasFlags = false;
};

class ManifestIndexReader {
public:
    // The rows of the rowids `wanted` accepts, by rowid.
    static std::map<long long, IndexedRow> read(sqlite3* db, const std::function<bool(long long)>& wanted,
                                                std::string& error);

    ManifestIndexReader() = delete;
};
