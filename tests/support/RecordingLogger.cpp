#include "RecordingLogger.h"

namespace testkit {

void RecordingLogger::keep(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    kept.push_back(line);
}

void RecordingLogger::write(const std::string& text) { keep(text); }

void RecordingLogger::writeln(const std::string& text) { keep(text); }

void RecordingLogger::writeln(const std::string& first, const std::string& second, const std::string& third,
                              const std::string& text) {
    keep(first + " " + second + " " + third + "\t" + text);
}

void RecordingLogger::writeln(const std::string& filename, const std::string& functionName, int lineNo,
                              const std::string& message) {
    keep(message + "\t" + filename + "|" + functionName + "|" + std::to_string(lineNo));
}

void RecordingLogger::writeln(const tarvo::common::Incident& incident) {
    keep(incident.getMessage() + "\t" + incident.getFilename() + "|" + incident.getFunctionName());
}

void RecordingLogger::writeln(const tarvo::common::CommonException& exception) { keep(exception.what()); }

std::vector<std::string> RecordingLogger::lines() const {
    std::lock_guard<std::mutex> lock(mutex);
    return kept;
}

bool RecordingLogger::has(const std::string& part) const {
    for (const std::string& line : lines())
        if (line.find(part) != std::string::npos) return true;
    return false;
}

std::string RecordingLogger::text() const {
    std::string all;
    for (const std::string& line : lines()) all += line + "\n";
    return all;
}

} // namespace testkit
