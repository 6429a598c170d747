#include <valtrix/base/Incident.h>

#include <cstdio>

namespace tarvo {
namespace common {

Incident::Incident() = default;

Incident::Incident(long long code) : code(code) {}

Incident::Incident(long long code, const std::string& message) : code(code), message(message) {}

Incident::Incident(long long code, const std::string& message, const std::string& filename,
                   const std::string& functionName, unsigned int lineNo)
    : filename(filename), functionName(functionName), lineNo(lineNo), code(code), message(message) {}

Incident::Incident(const Incident& other)
    : filename(other.filename), functionName(other.functionName), lineNo(other.lineNo),
      code(other.code), message(other.message),
      extras(other.extras ? std::make_unique<std::map<std::string, std::string>>(*other.extras)
                          : nullptr) {}

Incident& Incident::operator=(const Incident& other) {
    if (this == &other) return *this;
    filename = other.filename;
    functionName = other.functionName;
    lineNo = other.lineNo;
    code = other.code;
    message = other.message;
    if (other.extras)
        extras = std::make_unique<std::map<std::string, std::string>>(*other.extras);
    else
        extras.reset();
    return *this;
}

Incident& Incident::operator=(long long newCode) {
    code = newCode;
    filename.clear();
    functionName.clear();
    message.clear();
    lineNo = 0;
    extras.reset();
    return *this;
}

Incident::~Incident() = default;

void Incident::reset() { *this = 0LL; }

void Incident::set(long long newCode, const std::string& newMessage, const std::string& newFilename,
                   const std::string& newFunctionName, unsigned int newLineNo) {
    code = newCode;
    message = newMessage;
    filename = newFilename;
    functionName = newFunctionName;
    lineNo = newLineNo;
    extras.reset();
}

void Incident::set(const std::string& key, long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", value);
    set(key, std::string(text));
}

void Incident::set(const std::string& key, std::string value) {
    if (value.empty()) return;
    if (!extras) extras = std::make_unique<std::map<std::string, std::string>>();
    (*extras)[key] = std::move(value);
}

std::string Incident::get(const std::string& key) const {
    if (!extras) return std::string();
    auto it = extras->find(key);
    return it == extras->end() ? std::string() : it->second;
}

std::string Incident::codeText(long long value) {
    std::string text;
    unsigned long long magnitude = static_cast<unsigned long long>(value);
    if (value < 0) {
        text = "-";
        magnitude = 0ULL - magnitude;
    }
    char buffer[20];
    unsigned int high = static_cast<unsigned int>(magnitude >> 32);
    unsigned int low = static_cast<unsigned int>(magnitude & 0xFFFFFFFFULL);
    if (high != 0) {
        std::snprintf(buffer, sizeof buffer, "%08X", high);
        text += buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%08X", low);
    text += buffer;
    return text;
}

std::string Incident::toString(std::string separator) const {
    std::string text;
    text += "FileName: " + filename + separator;
    text += "FunctionName: " + functionName + separator;
    text += "LineNo: " + std::to_string(lineNo) + separator;
    text += "Code: " + codeText(code) + separator;
    text += "Message: " + message;
    if (extras) {
        for (const auto& pair : *extras) text += separator + pair.first + ": " + pair.second;
    }
    return text;
}

} // namespace common
} // namespace tarvo
