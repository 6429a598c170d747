#pragma once

#include <valtrix/ValtrixExport.h>
#include <valtrix/base/SourcePlace.h>

#include <map>
#include <memory>
#include <string>

namespace tarvo {
namespace common {

// The error record passed by reference into every fallible library operation.
class VALTRIX_EXPORT Incident {
public:
    Incident();
    explicit Incident(long long code);
    Incident(long long code, const std::string& message);
    Incident(long long code, const std::string& message, const std::string& filename,
             const std::string& functionName, unsigned int lineNo);
    Incident(const Incident& other);
    Incident& operator=(const Incident& other);
    Incident& operator=(long long code);
    ~Incident();

    bool succeeded() const { return code == 0; }
    void reset();

    void set(long long code, const std::string& message, const std::string& filename,
             const std::string& functionName, unsigned int lineNo);
    void set(const std::string& key, long long value);
    void set(const std::string& key, std::string value);
    std::string get(const std::string& key) const;

    long long getCode() const { return code; }
    std::string getMessage() const { return message; }
    std::string getFilename() const { return filename; }
    std::string getFunctionName() const { return functionName; }
    unsigned int getLineNo() const { return lineNo; }

    std::string toString(std::string separator) const;

    // Code text shared by both text forms: "-" for negatives, then the magnitude's
    // high 32 bits (only when not zero) and low 32 bits as "%08X".
    static std::string codeText(long long code);

private:
    std::string filename;
    std::string functionName;
    unsigned int lineNo = 0;
    long long code = 0;
    std::string message;
    std::unique_ptr<std::map<std::string, std::string>> extras;
};

} // namespace common
} // namespace tarvo
