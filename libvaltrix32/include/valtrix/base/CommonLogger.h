#pragma once

#include <valtrix/ValtrixExport.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include <valtrix/base/Logger.h>

namespace tarvo {
namespace common {

// Writes log lines to one file. Any number of threads may share it: every operation takes the
// logger's mutex and a line is written whole under it.
class VALTRIX_EXPORT CommonLogger : public Logger {
public:
    enum LogMode { TRUNCATE = 0, BACKUP = 2 };

    CommonLogger();
    ~CommonLogger();
    CommonLogger(const CommonLogger&) = delete;
    CommonLogger& operator=(const CommonLogger&) = delete;

    // Opens (and truncates) the file. Throws CommonException when the logger is already open or
    // when mode is BACKUP. A file that cannot be opened leaves the logger open with its lines lost.
    void open(const std::string& path, LogMode mode, bool autoFlush);
    void close();

    void write(const std::string& text) override;
    void writeln(const std::string& text) override;
    // first, " ", second, " ", third, "\t", text
    void writeln(const std::string& first, const std::string& second, const std::string& third,
                 const std::string& text) override;
    // message, "\t", filename, "|", functionName, "|", lineNo
    void writeln(const std::string& filename, const std::string& functionName, int lineNo,
                 const std::string& message) override;
    // The record's message and where it was filled; the code is not written.
    void writeln(const Incident& incident) override;
    // The exception's debug info and where it was thrown; code and message are not written.
    void writeln(const CommonException& exception) override;
    void flush() override;

private:
    void writeLine(const std::string& line);

    std::mutex mutex;
    std::unique_ptr<std::ofstream> stream;
    bool autoFlush = true;
};

} // namespace common
} // namespace tarvo
