#include <valtrix/sql/StatementRow.h>

#include <sqlite3.h>

#include <string>

namespace tarvo {
namespace sqlite {
namespace baseapi {

int StatementRow::columnCount() const { return sqlite3_column_count(statement); }

const char* StatementRow::columnName(int column) const {
    const char* name = sqlite3_column_name(statement, column);
    return name ? name : "";
}

unsigned char StatementRow::storeClass(int column) const {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return ColValue::STORE_INTEGER;
    case SQLITE_FLOAT:
        return ColValue::STORE_REAL;
    case SQLITE_TEXT:
        return ColValue::STORE_TEXT;
    case SQLITE_BLOB:
        return ColValue::STORE_BLOB;
    default:
        return ColValue::STORE_NULL;
    }
}

long long StatementRow::integer(int column) const {
    return static_cast<long long>(sqlite3_column_int64(statement, column));
}

double StatementRow::real(int column) const { return sqlite3_column_double(statement, column); }

const char* StatementRow::text(int column, std::size_t& bytes) const {
    const unsigned char* value = sqlite3_column_text(statement, column);
    // The length is asked after the text: that is when SQLite knows it in this form.
    bytes = value ? static_cast<std::size_t>(sqlite3_column_bytes(statement, column)) : 0;
    return reinterpret_cast<const char*>(value);
}

const void* StatementRow::blob(int column, std::size_t& bytes) const {
    const void* value = sqlite3_column_blob(statement, column);
    bytes = value ? static_cast<std::size_t>(sqlite3_column_bytes(statement, column)) : 0;
    return value;
}

std::shared_ptr<ColValue> StatementRow::copy(int column) const {
    std::size_t bytes = 0;
    switch (storeClass(column)) {
    case ColValue::STORE_INTEGER:
        return std::make_shared<ColValue>(integer(column));
    case ColValue::STORE_REAL:
        return std::make_shared<ColValue>(real(column));
    case ColValue::STORE_TEXT: {
        // The whole text: a NUL inside a message is part of what its sender stored.
        const char* value = text(column, bytes);
        return std::make_shared<ColValue>(value ? std::string(value, bytes) : std::string());
    }
    case ColValue::STORE_BLOB: {
        const void* value = blob(column, bytes);
        return std::make_shared<ColValue>(static_cast<const char*>(value), static_cast<unsigned>(bytes));
    }
    default:
        return std::make_shared<ColValue>();
    }
}

} // namespace baseapi
} // namespace sqlite
} // namespace tarvo
