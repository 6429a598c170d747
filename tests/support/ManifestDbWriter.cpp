#include "ManifestDbWriter.h"

#include "BackupNames.h"

#include "PlistBytes.h"

#include <plist/plist.h>

#include <memory>

namespace testkit {

ManifestDbWriter::ManifestDbWriter(const std::string& path, const SqliteOptions& options)
    : fixture(path, options) {
    // A fixture needs no durability; syncing every write costs seconds on a slow disk.
    fixture.exec("PRAGMA synchronous=OFF");
    fixture.exec(
        "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB);"
        "CREATE INDEX FilesDomainIdx ON Files(domain);"
        "CREATE INDEX FilesRelativePathIdx ON Files(relativePath);"
        "CREATE INDEX FilesFlagsIdx ON Files(flags);"
        "CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB);");
    fixture.run("INSERT INTO Properties (key, value) VALUES (?, ?)", {"salt", Value::blob(std::string(20, '\x5a'))});
}

std::string ManifestDbWriter::fileBlob(std::uint64_t size, unsigned mode) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(root, "$version", plist_new_uint(100000));
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(1));
    plist_dict_set_item(root, "$top", top);
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_t file = plist_new_dict();
    plist_dict_set_item(file, "Size", plist_new_uint(size));
    plist_dict_set_item(file, "Mode", plist_new_uint(mode));
    plist_dict_set_item(file, "LastModified", plist_new_uint(1451606400));
    plist_dict_set_item(file, "Birth", plist_new_uint(1451606400));
    plist_dict_set_item(file, "ProtectionClass", plist_new_uint(3));
    plist_dict_set_item(file, "UserID", plist_new_uint(501));
    plist_dict_set_item(file, "GroupID", plist_new_uint(501));
    plist_array_append_item(objects, file);
    plist_dict_set_item(root, "$objects", objects);
    return binaryPlistBytes(root);
}

void ManifestDbWriter::addFile(const std::string& domain, const std::string& relativePath,
                               std::uint64_t size, bool withFileBlob) {
    addRow(storedNameOf(domain, relativePath), domain, relativePath, File,
           withFileBlob ? Value::blob(fileBlob(size, 0100644)) : Value());
}

void ManifestDbWriter::addDirectory(const std::string& domain, const std::string& relativePath) {
    addRow(storedNameOf(domain, relativePath), domain, relativePath, Directory,
           Value::blob(fileBlob(0, 040755)));
}

void ManifestDbWriter::addLink(const std::string& domain, const std::string& relativePath) {
    addRow(storedNameOf(domain, relativePath), domain, relativePath, Link, Value::blob(fileBlob(0, 0120755)));
}

void ManifestDbWriter::addRow(const Value& fileID, const Value& domain, const Value& relativePath,
                              const Value& flags, const Value& file) {
    fixture.run("INSERT INTO Files (fileID, domain, relativePath, flags, file) VALUES (?, ?, ?, ?, ?)",
                {fileID, domain, relativePath, flags, file});
}

void ManifestDbWriter::begin() { fixture.exec("BEGIN"); }
void ManifestDbWriter::commit() { fixture.exec("COMMIT"); }

} // namespace testkit
