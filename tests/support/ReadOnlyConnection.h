#pragma once

#include <string>

namespace testkit {

// A test's read-only SQLite connection to `path`, closed with it. A file SQLite cannot open
// fails the test where it is opened, and leaves `db` null.
class ReadOnlyConnection {
public:
    explicit ReadOnlyConnection(const std::string& path);
    ~ReadOnlyConnection();
    ReadOnlyConnection(const ReadOnlyConnection&) = delete;
    ReadOnlyConnection& operator=(const ReadOnlyConnection&) = delete;

    void* db = nullptr;
};

} // namespace testkit
