#pragma once

#include <string>

#include <valtrix/base/Logger.h>

namespace tarvo {
namespace common {

// Lets the first `limit` lines through to another logger, then a notice, then nothing, so that
// a flood of like failures leaves a bounded trace. write() and flush() always pass. No lock:
// one instance belongs to one thread; the target must be safe for the threads sharing it.
class LimitedLogger : public Logger {
public:
    // target is not owned; a null target swallows everything.
    LimitedLogger(Logger* target, unsigned int limit);

    void write(const std::string& text) override;
    void writeln(const std::string& text) override;
    void writeln(const std::string& first, const std::string& second, const std::string& third,
                 const std::string& text) override;
    void writeln(const std::string& filename, const std::string& functionName, int lineNo,
                 const std::string& message) override;
    void writeln(const Incident& incident) override;
    void writeln(const CommonException& exception) override;
    void flush() override;

    virtual ~LimitedLogger();

private:
    // Counts one line; true when it is to be forwarded.
    bool admit();
    // Writes the notice once the limit is reached.
    void noticeAtLimit();

    unsigned int limit;
    unsigned int count = 0;
    Logger* target;
};

} // namespace common
} // namespace tarvo
