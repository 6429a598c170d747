#pragma once

#include <valtrix/ValtrixExport.h>

#include <cstddef>
#include <memory>

#include <valtrix/sql/ColValue.h>

struct sqlite3_stmt;

namespace tarvo {
namespace sqlite {
namespace baseapi {

// One result row as SQLite holds it while its statement stands on it: read in place, nothing
// copied. Valid only during the visit that hands it out (see SqliteAssistant::queryEach).
// Columns are counted from 0 and must be below columnCount().
class VALTRIX_EXPORT StatementRow {
public:
    explicit StatementRow(sqlite3_stmt* statement) : statement(statement) {}

    int columnCount() const;
    // The column's name as the statement gives it; never null.
    const char* columnName(int column) const;
    // ColValue's storage class: STORE_INTEGER, STORE_REAL, STORE_TEXT, STORE_BLOB or STORE_NULL.
    unsigned char storeClass(int column) const;
    long long integer(int column) const;
    double real(int column) const;
    // The value as text and its length in bytes (it may hold NUL bytes); null for NULL.
    const char* text(int column, std::size_t& bytes) const;
    // The value's bytes and their count; null when there are none.
    const void* blob(int column, std::size_t& bytes) const;

    // The value copied as a query copies it into its result.
    std::shared_ptr<ColValue> copy(int column) const;

private:
    sqlite3_stmt* statement;
};

} // namespace baseapi
} // namespace sqlite
} // namespace tarvo
