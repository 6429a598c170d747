#include "sms/SmsTranslator.h"

#include <string>

#include <valtrix/base/CommonException.h>

#include "sms/AttributedBody.h"

namespace tarvo {
namespace sqlite {
namespace isms {

namespace {

// One column read into one field of a row of type T: an INTEGER column by `integer`, a TEXT
// column by `text`.
template <typename T>
struct Column {
    const char* name;
    unsigned long long bit;
    void (*integer)(T& row, long long value);
    void (*text)(T& row, std::string&& value);
};

// A value of a copied result row.
struct Value {
    unsigned char storeClass;
    long long integer;
    std::string text;  // filled for TEXT only
};

Value valueOf(const tarvo::sqlite::ColValue& value) {
    Value v{value.getStoreClass(), 0, std::string()};
    if (value.isInteger()) v.integer = value.getIntegerValue();
    if (value.isText()) v.text = value.getTextValue();
    return v;
}

// Reads the columns into `entity`, the value of column i given by `value(i)`. Returns false
// after setting the Incident when a value has the wrong storage class.
template <typename T, size_t N, typename ValueOf>
bool readRow(ValueOf value, const Column<T> (&columns)[N], T& entity, const char* functionName,
             tarvo::common::Incident& incident) {
    for (size_t i = 0; i < N; ++i) {
        const Column<T>& column = columns[i];
        Value v = value(i);
        if (v.storeClass == tarvo::sqlite::ColValue::STORE_NULL) {
            entity.setNullValue(column.bit);
        } else if (column.text && v.storeClass == tarvo::sqlite::ColValue::STORE_TEXT) {
            column.text(entity, std::move(v.text));
        } else if (column.integer && v.storeClass == tarvo::sqlite::ColValue::STORE_INTEGER) {
            column.integer(entity, v.integer);
        } else {
            incident.set(-1, std::string("'") + column.name + "' type not " + (column.text ? "TEXT!" : "INTEGER!"),
                         __FILE__, functionName, __LINE__);
            return false;
        }
    }
    return true;
}

// As readRow, for a row read in place: each value goes from SQLite's row into its field,
// with no copy between. With `unsetWrongKinds` a value of the wrong storage class leaves its
// field unset instead.
template <typename T, size_t N>
bool readStatementRow(const tarvo::sqlite::baseapi::StatementRow& row, const std::vector<int>& at,
                      const Column<T> (&columns)[N], T& entity, const char* functionName,
                      tarvo::common::Incident& incident, bool unsetWrongKinds = false) {
    for (size_t i = 0; i < N; ++i) {
        const Column<T>& column = columns[i];
        const unsigned char storeClass = row.storeClass(at[i]);
        if (storeClass == tarvo::sqlite::ColValue::STORE_NULL) {
            entity.setNullValue(column.bit);
        } else if (column.text && storeClass == tarvo::sqlite::ColValue::STORE_TEXT) {
            std::size_t bytes = 0;
            // Every byte: a NUL inside a text does not end it.
            const char* text = row.text(at[i], bytes);
            column.text(entity, text ? std::string(text, bytes) : std::string());
        } else if (column.integer && storeClass == tarvo::sqlite::ColValue::STORE_INTEGER) {
            column.integer(entity, row.integer(at[i]));
        } else if (!unsetWrongKinds) {
            incident.set(-1, std::string("'") + column.name + "' type not " + (column.text ? "TEXT!" : "INTEGER!"),
                         __FILE__, functionName, __LINE__);
            return false;
        }
    }
    return true;
}

int low32(long long value) { return static_cast<int>(static_cast<unsigned int>(value & 0xffffffffULL)); }

// The message columns read, for either kind of message row.
template <typename M>
struct MessageColumns {
    static const Column<M> columns[10];
};

template <typename M>
const Column<M> MessageColumns<M>::columns[10] = {
    {"rowId", SmsMessage::FIELD_ROW_ID, [](M& m, long long v) { m.setRowId(v); }, nullptr},
    {"handle_id", SmsMessage::FIELD_HANDLE_ID, [](M& m, long long v) { m.setHandleId(v); }, nullptr},
    {"text", SmsMessage::FIELD_TEXT, nullptr, [](M& m, std::string&& v) { m.setText(std::move(v)); }},
    {"service", SmsMessage::FIELD_SERVICE, nullptr, [](M& m, std::string&& v) { m.setService(std::move(v)); }},
    {"date", SmsMessage::FIELD_DATE, [](M& m, long long v) { m.setDate(SmsMessage::toAppleSeconds(v)); }, nullptr},
    {"date_read", SmsMessage::FIELD_DATE_READ, [](M& m, long long v) { m.setDateRead(SmsMessage::toAppleSeconds(v)); }, nullptr},
    {"is_delivered", SmsMessage::FIELD_IS_DELIVERED, [](M& m, long long v) { m.setIsDelivered(low32(v)); }, nullptr},
    {"is_from_me", SmsMessage::FIELD_IS_FROM_ME, [](M& m, long long v) { m.setIsFromMe(low32(v)); }, nullptr},
    {"is_read", SmsMessage::FIELD_IS_READ, [](M& m, long long v) { m.setIsRead(low32(v)); }, nullptr},
    {"is_sent", SmsMessage::FIELD_IS_SENT, [](M& m, long long v) { m.setIsSent(low32(v)); }, nullptr},
};

const auto& MESSAGE_COLUMNS = MessageColumns<SmsMessage>::columns;

const Column<SmsHandle> HANDLE_COLUMNS[] = {
    {"rowId", SmsHandle::FIELD_HANDLE_ID, [](SmsHandle& h, long long v) { h.setHandleId(v); }, nullptr},
    {"id", SmsHandle::FIELD_ID, nullptr, [](SmsHandle& h, std::string&& v) { h.setId(v); }},
    {"country", SmsHandle::FIELD_COUNTRY, nullptr, [](SmsHandle& h, std::string&& v) { h.setCountry(v); }},
    {"service", SmsHandle::FIELD_SERVICE, nullptr, [](SmsHandle& h, std::string&& v) { h.setService(v); }},
    {"uncanonicalized_id", SmsHandle::FIELD_UNCANONICALIZED_ID, nullptr,
     [](SmsHandle& h, std::string&& v) { h.setUncanonicalizedId(v); }},
};

template <typename T, size_t N>
std::vector<std::shared_ptr<T>> translate(const tarvo::sqlite::baseapi::ResultSet& resultSet,
                                          const Column<T> (&columns)[N], const char* functionName,
                                          tarvo::common::Incident& incident) {
    incident.reset();
    std::vector<std::shared_ptr<T>> rows;
    rows.reserve(resultSet.getRowsNum());
    for (unsigned row = 0; row < resultSet.getRowsNum(); ++row) {
        std::shared_ptr<T> entity = std::make_shared<T>(1);
        auto value = [&](size_t i) { return valueOf(*resultSet.getValue(row, columns[i].name)); };
        if (!readRow(value, columns, *entity, functionName, incident)) break;
        rows.push_back(entity);
    }
    return rows;
}

bool sameIgnoringAsciiCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

// Where each of `columns` is in `row`: the first column of that name, whatever its ASCII
// case, like a result set's lookup by name.
template <typename T, size_t N>
std::vector<int> columnsOf(const tarvo::sqlite::baseapi::StatementRow& row, const Column<T> (&columns)[N]) {
    std::vector<int> at;
    for (const Column<T>& column : columns) {
        int found = -1;
        for (int i = 0; i < row.columnCount() && found < 0; ++i)
            if (sameIgnoringAsciiCase(row.columnName(i), column.name)) found = i;
        if (found < 0)
            throw tarvo::common::CommonException(-1, std::string("colName[") + column.name + "] not exist!",
                                                 VALTRIX_PLACE);
        at.push_back(found);
    }
    return at;
}

// Where the optional columns of a live message row are: its guid and its attributedBody
// (selected only for messages without text); -1 for a column the row lacks.
void addOptionalColumns(const tarvo::sqlite::baseapi::StatementRow& row, std::vector<int>& at) {
    for (const char* name : {"guid", "attributedBody"}) {
        int found = -1;
        for (int i = 0; i < row.columnCount() && found < 0; ++i)
            if (sameIgnoringAsciiCase(row.columnName(i), name)) found = i;
        at.push_back(found);
    }
}

void keepGuid(SmsMessage& message, const char* guid, std::size_t bytes) { message.setGuid(std::string(guid, bytes)); }
void keepGuid(LiveSmsMessage& message, const char* guid, std::size_t bytes) {
    message.setGuidHash(SmsMessage::guidHashOf(guid, bytes));
}

// The guid, and the text a message without one keeps in its attributedBody.
template <typename M>
void readOptionalColumns(const tarvo::sqlite::baseapi::StatementRow& row, const std::vector<int>& at, M& message) {
    const int guid = at[at.size() - 2];
    const int body = at[at.size() - 1];
    if (guid >= 0 && row.storeClass(guid) == tarvo::sqlite::ColValue::STORE_TEXT) {
        std::size_t bytes = 0;
        const char* text = row.text(guid, bytes);
        if (text) keepGuid(message, text, bytes);
    }
    if (body >= 0 && message.isNull(SmsMessage::FIELD_TEXT) &&
        row.storeClass(body) == tarvo::sqlite::ColValue::STORE_BLOB) {
        std::size_t bytes = 0;
        const void* blob = row.blob(body, bytes);
        std::string text;
        if (AttributedBody::plainText(blob, bytes, text) && !text.empty()) message.setTextFromBody(std::move(text));
    }
}

} // namespace

std::vector<std::shared_ptr<SmsMessage>> SmsTranslator::translateResultSetToSmsMessages(
    const tarvo::sqlite::baseapi::ResultSet& resultSet, tarvo::common::Incident& incident) {
    return translate(resultSet, MESSAGE_COLUMNS, VALTRIX_FUNCTION, incident);
}

std::vector<std::shared_ptr<SmsHandle>> SmsTranslator::translateResultSetToSmsHandles(
    const tarvo::sqlite::baseapi::ResultSet& resultSet, tarvo::common::Incident& incident) {
    return translate(resultSet, HANDLE_COLUMNS, VALTRIX_FUNCTION, incident);
}

std::shared_ptr<SmsMessage> SmsTranslator::translateRowToSmsMessage(const tarvo::sqlite::baseapi::StatementRow& row,
                                                                   std::vector<int>& columns,
                                                                   tarvo::common::Incident& incident) {
    if (columns.empty()) {
        columns = columnsOf(row, MESSAGE_COLUMNS);
        addOptionalColumns(row, columns);
    }
    std::shared_ptr<SmsMessage> message = std::make_shared<SmsMessage>(1);
    if (!readStatementRow(row, columns, MESSAGE_COLUMNS, *message, VALTRIX_FUNCTION, incident))
        return nullptr;
    readOptionalColumns(row, columns, *message);
    return message;
}

std::shared_ptr<SmsHandle> SmsTranslator::translateRowToSmsHandle(const tarvo::sqlite::baseapi::StatementRow& row,
                                                                 std::vector<int>& columns,
                                                                 tarvo::common::Incident& incident,
                                                                 bool unsetWrongKinds) {
    if (columns.empty()) columns = columnsOf(row, HANDLE_COLUMNS);
    std::shared_ptr<SmsHandle> handle = std::make_shared<SmsHandle>(1);
    if (!readStatementRow(row, columns, HANDLE_COLUMNS, *handle, "translateResultSetToSmsHandles", incident,
                          unsetWrongKinds))
        return nullptr;
    return handle;
}

bool SmsTranslator::translateRowToLiveSmsMessage(const tarvo::sqlite::baseapi::StatementRow& row,
                                                 std::vector<int>& columns, LiveSmsMessage& message,
                                                 tarvo::common::Incident& incident, bool unsetWrongKinds) {
    const auto& messageColumns = MessageColumns<LiveSmsMessage>::columns;
    if (columns.empty()) {
        columns = columnsOf(row, messageColumns);
        addOptionalColumns(row, columns);
    }
    if (!readStatementRow(row, columns, messageColumns, message, VALTRIX_FUNCTION, incident, unsetWrongKinds))
        return false;
    readOptionalColumns(row, columns, message);
    return true;
}

} // namespace isms
} // namespace sqlite
} // namespace tarvo
