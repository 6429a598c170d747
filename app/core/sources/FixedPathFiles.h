#pragma once
// The files the scan reads at a domain and path it knows, whatever the manifest says: the SMS
// database and the address book with their logs, the address book's images, the thumbnail
// cache, and for each WeChat account folder (Documents/<32 hex digits>) and each QQ account
// (Documents/contents/<number>) that some record of the manifest still shows, the account's
// message database with its logs and, for WeChat, its settings archive. A backup stores each
// under its stored name (see StoredFile), which is the second witness of these files when the
// manifest's row of one is lost or damaged (see StoredNamePlacement).
//
// A manifest too damaged to give its records (a damaged header, a file cut short) still holds
// its paths as they were written: the account folders named anywhere in its bytes give the
// files of those accounts too. A name found so is only a guess until the backup folder holds a
// file under the stored name it gives, which no chance match does.
//
//     for (const FixedPathFile& file : FixedPathFiles::of(records)) ...
//     for (const FixedPathFile& file : FixedPathFiles::ofAccountsNamedIn(manifestPath)) ...

#include "sources/ManifestRecord.h"

#include <cstddef>
#include <string>
#include <vector>

struct FixedPathFile {
    std::string domain;
    std::string relativePath;
};

class FixedPathFiles {
public:
    // The fixed files, then those of the accounts the records show, each once.
    static std::vector<FixedPathFile> of(const std::vector<ManifestRecord>& records);
    // The files of the accounts whose folders the bytes of the manifest file at `path` name
    // ("Documents/" and 32 hex digits for WeChat, "Documents/contents/" or "Documents/" and a
    // number for QQ), each once; at most MAX_ACCOUNTS of each kind, from the first
    // MAX_SCANNED_BYTES of the file.
    static std::vector<FixedPathFile> ofAccountsNamedIn(const std::string& path);

    static constexpr std::size_t MAX_ACCOUNTS = 4096;
    static constexpr unsigned long long MAX_SCANNED_BYTES = 1ULL << 30;

    FixedPathFiles() = delete;
};
