#include <valtrix/base/CommonLogger.h>

#include <locale>

namespace tarvo {
namespace common {

namespace {

std::string located(const std::string& message, const std::string& filename, const std::string& functionName,
                    long long lineNo) {
    return message + "\t" + filename + "|" + functionName + "|" + std::to_string(lineNo);
}

} // namespace

CommonLogger::CommonLogger() = default;

CommonLogger::~CommonLogger() { close(); }

void CommonLogger::open(const std::string& path, LogMode mode, bool newAutoFlush) {
    std::lock_guard<std::mutex> lock(mutex);
    if (stream) throw CommonException(-1, "The CommonLogger instance has been opened!", VALTRIX_PLACE);
    if (mode == BACKUP) throw CommonException(-1, "logger::LogMode::BACKUP has NOT support", VALTRIX_PLACE);
    auto file = std::make_unique<std::ofstream>();
    // Lines are byte texts; keep the program's locale out of the stream.
    file->imbue(std::locale::classic());
    file->open(path, std::ios::out | std::ios::trunc);
    stream = std::move(file);
    autoFlush = newAutoFlush;
}

void CommonLogger::close() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!stream) return;
    stream->close();
    stream.reset();
}

void CommonLogger::write(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!stream) return;
    *stream << text;
}

void CommonLogger::writeLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!stream) return;
    *stream << line << '\n';
    stream->flush();
    if (autoFlush) stream->flush();
}

void CommonLogger::writeln(const std::string& text) { writeLine(text); }

void CommonLogger::writeln(const std::string& first, const std::string& second, const std::string& third,
                           const std::string& text) {
    writeLine(first + " " + second + " " + third + "\t" + text);
}

void CommonLogger::writeln(const std::string& filename, const std::string& functionName, int lineNo,
                           const std::string& message) {
    writeLine(located(message, filename, functionName, lineNo));
}

void CommonLogger::writeln(const Incident& incident) {
    writeLine(located(incident.getMessage(), incident.getFilename(), incident.getFunctionName(), incident.getLineNo()));
}

void CommonLogger::writeln(const CommonException& exception) {
    writeLine(located(exception.getDebugInfo(), exception.getFilename(), exception.getFunctionName(),
                      exception.getLineNo()));
}

void CommonLogger::flush() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!stream) return;
    stream->flush();
}

} // namespace common
} // namespace tarvo
