#pragma once

// Writes Manifest.mbdb, the binary manifest of older iTunes backups, field by field as iTunes
// does (all numbers big-endian):
//
//   "mbdb" 0x05 0x00, then per file:
//     domain, relative path, link target, data hash, encryption key   (16-bit length + bytes;
//                                                                     0xFFFF = absent)
//     mode u16, inode u64, uid u32, gid u32, mtime u32, atime u32, ctime u32, size u64,
//     protection class u8, property count u8
//     properties: name, value (string fields)
//
// Single fields can be written raw so that tests build odd or damaged files.
//
//     testkit::MbdbEntry e = testkit::MbdbEntry::file("HomeDomain", "Library/SMS/sms.db", content);
//     std::string bytes = testkit::mbdbHeader() + testkit::encodeMbdbEntry(e);

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

struct MbdbEntry {
    std::string domain;
    std::string relativePath;
    std::optional<std::string> linkTarget;     // nullopt: written as absent (0xFFFF)
    std::optional<std::string> dataHash;       // the content's SHA-1 (20 bytes) for files
    std::optional<std::string> encryptionKey;
    std::uint16_t mode = 0100644;
    std::uint64_t inode = 0;
    std::uint32_t uid = 501;
    std::uint32_t gid = 501;
    std::uint32_t mtime = 1451606400;
    std::uint32_t atime = 1451606400;
    std::uint32_t ctime = 1451606400;
    std::uint64_t size = 0;
    std::uint8_t protection = 3;
    std::vector<std::pair<std::string, std::string>> properties;
    // Byte 39 as written; nullopt: the number of properties.
    std::optional<std::uint8_t> propertyCountByte;

    // A regular file: mode 0100644, its size and the SHA-1 of its content as data hash.
    static MbdbEntry file(const std::string& domain, const std::string& relativePath,
                          const std::string& content);
    // A directory: mode 040755, no data hash.
    static MbdbEntry directory(const std::string& domain, const std::string& relativePath);
    // A symbolic link: mode 0120755 and its target.
    static MbdbEntry link(const std::string& domain, const std::string& relativePath,
                          const std::string& target);
};

// The six header bytes.
std::string mbdbHeader();
// One string field: 16-bit length and the bytes (must be shorter than 0xFFFF).
std::string mbdbString(const std::string& bytes);
// The field of an absent string (length 0xFFFF, no bytes).
std::string mbdbAbsent();
// The 40 fixed bytes of an entry.
std::string mbdbFixedBytes(const MbdbEntry& entry);
// A whole record.
std::string encodeMbdbEntry(const MbdbEntry& entry);
// Header and records.
std::string encodeMbdb(const std::vector<MbdbEntry>& entries);

} // namespace testkit
