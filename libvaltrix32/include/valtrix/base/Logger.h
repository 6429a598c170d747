#pragma once

#include <valtrix/ValtrixExport.h>

#include <string>

#include <valtrix/base/CommonException.h>
#include <valtrix/base/Incident.h>

namespace tarvo {
namespace common {

// Sink of the step logs. Library objects take it by pointer or reference and never own it;
// a logger is never deleted through this base.
class VALTRIX_EXPORT Logger {
public:
    virtual void write(const std::string& text) = 0;
    virtual void writeln(const std::string& text) = 0;
    virtual void writeln(const std::string& first, const std::string& second, const std::string& third,
                         const std::string& text) = 0;
    virtual void writeln(const std::string& filename, const std::string& functionName, int lineNo,
                         const std::string& message) = 0;
    virtual void writeln(const Incident& incident) = 0;
    virtual void writeln(const CommonException& exception) = 0;
    virtual void flush() = 0;
};

} // namespace common
} // namespace tarvo
