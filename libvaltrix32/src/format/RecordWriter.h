#pragma once

#include <string>
#include <vector>

namespace tarvo {
namespace sqlite {

// A record as SQLite writes one: its header (its size, then a serial type a value) and its
// values, for rows the library writes itself (the rows of a rebuilt schema).
class RecordWriter {
public:
    RecordWriter& null();
    RecordWriter& integer(long long value);
    RecordWriter& real(double value);
    RecordWriter& text(const std::string& value);
    RecordWriter& blob(const std::string& value);

    // The record's bytes.
    std::vector<unsigned char> bytes() const;

private:
    std::vector<unsigned long long> types;
    std::vector<unsigned char> values;
};

} // namespace sqlite
} // namespace tarvo
