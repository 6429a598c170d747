#pragma once

#include "sources/BackupSnapshot.h"
#include "sources/ManifestRecord.h"

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

// Reads Manifest.mbdb, the binary manifest of older iTunes backups. Numbers are big-endian.
//
//   header   'm' 'b' 'd' 'b' 0x05 0x00
//   records  to the end of the file, each:
//              domain, relative path, link target        string fields, plain rule
//              data hash, encryption key                 string fields, hex rule
//              40 fixed bytes (mode, inode, uid, gid, times, size, protection; byte 38 the flag,
//              byte 39 the property count, both signed)
//              property count times: name (plain rule), value (hex rule)
//
// A string field is a 16-bit length L and L bytes; L = 0xFFFF is an empty string with no bytes.
// Plain rule: the text up to the first zero byte. Hex rule: when any byte is below 0x20 or at
// least 0x80, all bytes as uppercase hex; otherwise the bytes as they are.
//
// The stored name of each record is computed (SHA-1 of domain, "-", relative path), so a
// record can never name a path outside the backup. A file that ends inside a record keeps the
// records before it; the cut record is dropped and the report says truncated.
class MbdbReader {
public:
    static const char HEADER[6];
    static const std::size_t FIXED_BYTES = 40;

    // An unreadable file or a wrong header gives no records (and an error in the report).
    static std::vector<ManifestRecord> read(const std::string& path, ManifestReadReport* report = nullptr);
    static std::vector<ManifestRecord> read(std::istream& in, ManifestReadReport* report = nullptr);

    // Reads one string field by the hex rule; "" when the stream ends first.
    static std::string readHexString(std::istream& in);

    static std::string plainText(const char* bytes, std::size_t size);
    static std::string hexRuleText(const char* bytes, std::size_t size);
    // The 40 fixed bytes as uppercase hex, a blank at each field boundary (before bytes 2, 6,
    // 10, 14, 18, 22, 26, 30, 38 and 39): 90 characters.
    static std::string fixedFieldsText(const unsigned char* bytes);

    MbdbReader() = delete;
};
