#include "base/LimitedLogger.h"

namespace tarvo {
namespace common {

LimitedLogger::LimitedLogger(Logger* target, unsigned int limit) : limit(limit), target(target) {}

LimitedLogger::~LimitedLogger() = default;

bool LimitedLogger::admit() {
    if (count >= limit || !target) return false;
    ++count;
    return true;
}

void LimitedLogger::noticeAtLimit() {
    if (count == limit) target->writeln("\tSimilar type information may be has more ... , ");
}

void LimitedLogger::write(const std::string& text) {
    if (target) target->write(text);
}

void LimitedLogger::writeln(const std::string& text) {
    if (!admit()) return;
    target->writeln(text);
    noticeAtLimit();
}

void LimitedLogger::writeln(const std::string& first, const std::string& second, const std::string& third,
                            const std::string& text) {
    if (!admit()) return;
    target->writeln(first, second, third, text);
    noticeAtLimit();
}

void LimitedLogger::writeln(const std::string& filename, const std::string& functionName, int lineNo,
                            const std::string& message) {
    if (!admit()) return;
    target->writeln(filename, functionName, lineNo, message);
    noticeAtLimit();
}

void LimitedLogger::writeln(const Incident& incident) {
    if (!admit()) return;
    target->writeln(incident);
    noticeAtLimit();
}

void LimitedLogger::writeln(const CommonException& exception) {
    if (!admit()) return;
    target->writeln(exception);
    noticeAtLimit();
}

void LimitedLogger::flush() {
    if (target) target->flush();
}

} // namespace common
} // namespace tarvo
