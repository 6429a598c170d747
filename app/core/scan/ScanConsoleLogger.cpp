#include "scan/ScanConsoleLogger.h"

#include "scan/ScanEvents.h"

namespace {

std::string located(const std::string& message, const std::string& filename, const std::string& functionName,
                    long long lineNo) {
    return message + "\t" + filename + "|" + functionName + "|" + std::to_string(lineNo);
}

} // namespace

void ScanConsoleLogger::write(const std::string& text) { events.consoleText(text); }

void ScanConsoleLogger::writeln(const std::string& text) { events.console(text); }

void ScanConsoleLogger::writeln(const std::string& first, const std::string& second, const std::string& third,
                                const std::string& text) {
    events.console(first + " " + second + " " + third + "\t" + text);
}

void ScanConsoleLogger::writeln(const std::string& filename, const std::string& functionName, int lineNo,
                                const std::string& message) {
    events.console(located(message, filename, functionName, lineNo));
}

void ScanConsoleLogger::writeln(const tarvo::common::Incident& incident) {
    events.console(located(incident.getMessage(), incident.getFilename(), incident.getFunctionName(),
                           incident.getLineNo()));
}

void ScanConsoleLogger::writeln(const tarvo::common::CommonException& exception) {
    events.console(located(exception.getDebugInfo(), exception.getFilename(), exception.getFunctionName(),
                           exception.getLineNo()));
}
