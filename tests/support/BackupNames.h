#pragma once

// Names of an iTunes backup, computed independently of the program's own code (Qt's SHA-1), so
// that tests cross-check the program's stored names against them.

#include <string>

namespace testkit {

// The stored name of a file: lowercase hex SHA-1 of domain, "-" and relative path.
std::string storedNameOf(const std::string& domain, const std::string& relativePath);
// Lowercase hex SHA-1 of any bytes.
std::string sha1Hex(const std::string& bytes);
// Lowercase hex MD5 of any bytes (WeChat names a friend's chat table and media folders so).
std::string md5Hex(const std::string& bytes);

} // namespace testkit
