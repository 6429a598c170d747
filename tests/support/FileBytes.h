#pragma once

#include <string>

namespace testkit {

// Whole-file helpers for tests: write bytes to a file (created or truncated), read them back
// ("" when the file cannot be read), and whether a name exists (links not followed).
void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
bool pathPresent(const std::string& path);

} // namespace testkit
