#pragma once

#include <valtrix/ValtrixExport.h>

#include <ostream>
#include <string>

namespace tarvo {
namespace sqlite {

// One value of a query's result row with its SQLite storage class. Only the member of the
// value's class is meaningful; a BLOB is kept as lower-case hexadecimal text.
class VALTRIX_EXPORT ColValue {
public:
    static constexpr unsigned char STORE_INTEGER = 1;
    static constexpr unsigned char STORE_REAL = 2;
    static constexpr unsigned char STORE_TEXT = 3;
    static constexpr unsigned char STORE_BLOB = 4;
    static constexpr unsigned char STORE_NULL = 5;

    ColValue();                                    // NULL
    explicit ColValue(long long value);            // INTEGER
    explicit ColValue(double value);               // REAL
    explicit ColValue(const std::string& value);   // TEXT
    ColValue(const char* data, unsigned length);   // BLOB

    unsigned char getStoreClass() const { return storeClass; }

    bool isNull() const { return storeClass == STORE_NULL; }
    bool isInteger() const { return storeClass == STORE_INTEGER; }
    bool isReal() const { return storeClass == STORE_REAL; }
    bool isText() const { return storeClass == STORE_TEXT; }
    bool isBlob() const { return storeClass == STORE_BLOB; }

    // Each getter throws CommonException when the value is of another class.
    long long getIntegerValue() const;
    double getRealValue() const;
    std::string getTextValue() const;
    unsigned getBlobLength() const;
    std::string getBlobHexValue() const;
    // Writes the getBlobLength() bytes of the BLOB into `out`.
    void copyBlob(char* out) const;

private:
    void requireClass(unsigned char wanted, const char* verdict, const char* file, const char* functionName,
                      unsigned line) const;

    unsigned char storeClass;
    long long integerValue = 0;
    double realValue = 0.0;
    std::string textValue;
    std::string blobHexValue;
};

} // namespace sqlite
} // namespace tarvo

// INTEGER in decimal, REAL in the stream's floating-point format, TEXT as is, BLOB as its
// hexadecimal text, NULL as "<NULL>".
VALTRIX_EXPORT std::ostream& operator<<(std::ostream& out, const tarvo::sqlite::ColValue& value);
