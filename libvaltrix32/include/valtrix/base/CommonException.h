#pragma once

#include <valtrix/ValtrixExport.h>
#include <valtrix/base/SourcePlace.h>

#include <exception>
#include <ostream>
#include <string>

namespace tarvo {
namespace common {

// Thrown by operations that have no Incident to fill (typed getters, parsers, logger misuse).
class VALTRIX_EXPORT CommonException : public std::exception {
public:
    CommonException();
    explicit CommonException(long long code);
    explicit CommonException(const std::string& message);
    CommonException(long long code, const std::string& message);
    CommonException(long long code, const std::string& debugInfo, const std::string& filename,
                    const std::string& functionName, unsigned int lineNo);
    CommonException(const CommonException& other);
    CommonException& operator=(const CommonException& other);
    ~CommonException() override;

    long long getCode() const { return code; }
    std::string getMessage() const { return message; }
    std::string getDebugInfo() const { return debugInfo; }
    std::string getFilename() const { return filename; }
    std::string getFunctionName() const { return functionName; }
    unsigned int getLineNo() const { return lineNo; }

    const char* what() const noexcept override;

private:
    long long code = 0;
    std::string message;
    std::string debugInfo;
    std::string filename;
    std::string functionName;
    unsigned int lineNo = 0;
};

VALTRIX_EXPORT std::ostream& operator<<(std::ostream& out, const CommonException& e);

} // namespace common
} // namespace tarvo
