#pragma once
// The library's step log written to a scan's console (ScanEvents::console), one line a call,
// for a recovery that reports what it gave up or refused through a Logger. Safe from any
// thread, as the events are.
//
//     ScanConsoleLogger logger(context.events);
//     SmsSeeker seeker(path, target, &logger);   // logger outlives the seek

#include <valtrix/base/Logger.h>

class ScanEvents;

class ScanConsoleLogger : public tarvo::common::Logger {
public:
    explicit ScanConsoleLogger(ScanEvents& events) : events(events) {}

    void write(const std::string& text) override;
    void writeln(const std::string& text) override;
    void writeln(const std::string& first, const std::string& second, const std::string& third,
                 const std::string& text) override;
    // "<message>\t<file>|<function>|<line>", as the library's file logger writes it.
    void writeln(const std::string& filename, const std::string& functionName, int lineNo,
                 const std::string& message) override;
    void writeln(const tarvo::common::Incident& incident) override;
    void writeln(const tarvo::common::CommonException& exception) override;
    void flush() override {}

private:
    ScanEvents& events;
};
