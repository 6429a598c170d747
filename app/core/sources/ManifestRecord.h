#pragma once

#include <string>
#include <utility>
#include <vector>

// One file of a backup as its manifest lists it. Only fileID, domain and relativePath are read
// by the rest of the program; the other fields are filled from Manifest.mbdb only.
struct ManifestRecord {
    std::string fileID;         // stored name: 40 lowercase hex digits
    std::string domain;
    std::string relativePath;
    std::string linkTarget;
    std::string dataHash;       // text, or uppercase hex when it holds control or non-ASCII bytes
    std::string encryptionKey;  // same rule
    std::string fixedFields;    // the 40 fixed bytes as grouped uppercase hex (90 characters)
    int flag = 0;               // fixed byte 38, signed
    int propertyCount = 0;      // fixed byte 39, signed
    std::vector<std::pair<std::string, std::string>> properties;  // name, value (hex rule)
    // The manifest lists a regular file, which the backup stores under its stored name
    // (Manifest.db: flags 1; Manifest.mbdb: a regular file's mode). Directories and links, and
    // rows whose kind cannot be read, have no stored file to find.
    bool listedAsFile = false;
};
