#pragma once

#include <memory>
#include <string>
#include <vector>

#include <valtrix/base/Incident.h>

namespace tarvo {
namespace sqlite {

// Decoders for the on-disk pieces of a table b-tree page: varints, record serial types and
// their values, and the cell pointer array of a table leaf page. Every decoder reads at most
// the length it is given and reports failures in the Incident; none throws.
class SqliteFacility {
public:
    SqliteFacility() = delete;

    // Serial types: 0 NULL; 1-6 integers of 1, 2, 3, 4, 6, 8 bytes; 7 REAL; 8 and 9 the
    // constants 0 and 1; 10 and 11 reserved; even N >= 12 BLOB; odd N >= 13 TEXT.
    static long long parseVarint(const char* data, unsigned int buffLength, unsigned int& bytes,
                                 tarvo::common::Incident& incident);
    // `buffer` needs room for 9 bytes.
    static void serializeVarint(long long value, char* buffer, unsigned int& bytes);
    static std::vector<long long> parseVarints(const char* data, unsigned int buffLength, unsigned int count,
                                               unsigned int& bytes, tarvo::common::Incident& incident);

    static bool isFieldTypeInteger(long long fieldType);
    static bool isFieldTypeReal(long long fieldType);
    static bool isFieldTypeText(long long fieldType);
    static bool isFieldTypeBlob(long long fieldType);

    // Big-endian unsigned number of `buffLength` bytes (a length below 2 gives the first byte).
    static unsigned long long parseUnsignedIntegerValue(char* data, unsigned int buffLength);
    static long long parseIntegerValue(char* data, unsigned int buffLength, long long fieldType, unsigned int& bytes,
                                       tarvo::common::Incident& incident);
    static double parseRealValue(char* data, unsigned int buffLength, unsigned int& bytes,
                                 tarvo::common::Incident& incident);
    // With `partialOk`, a value longer than the buffer yields what the buffer holds and
    // `partial` true.
    static std::string parseTextValue(char* data, unsigned int buffLength, long long fieldType, bool partialOk,
                                      bool& partial, unsigned int& bytes, tarvo::common::Incident& incident);
    static std::shared_ptr<char> parseBlobValue(char* data, unsigned int buffLength, long long fieldType,
                                                bool partialOk, bool& partial, unsigned int& bytes,
                                                tarvo::common::Incident& incident);

    // Cell offsets of a table leaf page whose b-tree header is at `page` (any page but the
    // first); `pageLength` is the page's usable size.
    static std::vector<unsigned int> parseCellOffsetArrayInBtreeTablePage(const char* page, unsigned int pageLength,
                                                                        tarvo::common::Incident& incident);
};

} // namespace sqlite
} // namespace tarvo
