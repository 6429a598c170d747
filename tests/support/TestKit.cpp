#include "TestKit.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace testkit {

TempDir::TempDir() {
    std::filesystem::path base = std::filesystem::temp_directory_path();
    if (const char* root = std::getenv("VALTRIX_TEST_TMP")) {
        base = root;
        std::filesystem::create_directories(base);
    }
    std::string pattern = (base / "valtrix-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    dir = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

} // namespace testkit
