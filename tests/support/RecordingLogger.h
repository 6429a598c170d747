#pragma once

// A logger for tests that keeps every line it is given (the message of an error record, the
// text of the others), safe to share between threads.

#include <valtrix/base/Logger.h>

#include <mutex>
#include <string>
#include <vector>

namespace testkit {

class RecordingLogger : public tarvo::common::Logger {
public:
    void write(const std::string& text) override;
    void writeln(const std::string& text) override;
    void writeln(const std::string& first, const std::string& second, const std::string& third,
                 const std::string& text) override;
    void writeln(const std::string& filename, const std::string& functionName, int lineNo,
                 const std::string& message) override;
    void writeln(const tarvo::common::Incident& incident) override;
    void writeln(const tarvo::common::CommonException& exception) override;
    void flush() override {}

    std::vector<std::string> lines() const;
    // Whether a line holds `part`.
    bool has(const std::string& part) const;
    // All lines, one a line, for test messages.
    std::string text() const;

private:
    void keep(const std::string& line);

    mutable std::mutex mutex;
    std::vector<std::string> kept;
};

} // namespace testkit
