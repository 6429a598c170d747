#include "SmsTranslator.h"

#include <string>

namespace tarvo {
namespace sqlite {
namespace isms {

namespace {

const char* const SOURCE_FILE = "src/SmsTranslator";

// One column read into one field of a row of type T.
template <typename T>
struct Column {
    const char* name;
    unsigned long long bit;
    bool text;  // TEXT column; otherwise INTEGER
    void (*store)(T& row, const tarvo::sqlite::ColValue& value);
};

// Reads the columns of `row` of the result into `entity`. Returns false after setting the
// Incident when a value has the wrong storage class.
template <typename T, size_t N>
bool readRow(const tarvo::sqlite::baseapi::ResultSet& resultSet, unsigned row, const Column<T> (&columns)[N],
             T& entity, const char* functionName, tarvo::common::Incident& incident) {
    for (const Column<T>& column : columns) {
        std::shared_ptr<tarvo::sqlite::ColValue> value = resultSet.getValue(row, column.name);
        if (value->isNull()) {
            entity.setNullValue(column.bit);
        } else if (column.text ? value->isText() : value->isInteger()) {
            column.store(entity, *value);
        } else {
            incident.set(-1, std::string("'") + column.name + "' type not " + (column.text ? "TEXT!" : "INTEGER!"),
                         SOURCE_FILE, functionName, __LINE__);
            return false;
        }
    }
    return true;
}

int low32(const tarvo::sqlite::ColValue& value) {
    return static_cast<int>(static_cast<unsigned int>(value.getIntegerValue() & 0xffffffffULL));
}

int low32Seconds(const tarvo::sqlite::ColValue& value) {
    long long seconds = SmsMessage::toAppleSeconds(value.getIntegerValue());
    return static_cast<int>(static_cast<unsigned int>(seconds & 0xffffffffULL));
}

const Column<SmsMessage> MESSAGE_COLUMNS[] = {
    {"rowId", SmsMessage::FIELD_ROW_ID, false,
     [](SmsMessage& m, const tarvo::sqlite::ColValue& v) { m.setRowId(v.getIntegerValue()); }},
    {"handle_id", SmsMessage::FIELD_HANDLE_ID, false,
     [](SmsMessage& m, const tarvo::sqlite::ColValue& v) { m.setHandleId(v.getIntegerValue()); }},
    {"text", SmsMessage::FIELD_TEXT, true,
     [](SmsMessage& m, const tarvo::sqlite::ColValue& v) { m.setText(v.getTextValue()); }},
    {"service", SmsMessage::FIELD_SERVICE, true,
     [](SmsMessage& m, const tarvo::sqlite::ColValue& v) { m.setService(v.getTextValue()); }},
    {"date", SmsMessage::FIELD_DATE, false,
     [](SmsMessage& m, const tarvo::sqlite::ColValue& v) { m.setDate(low32Seconds(v)); }},
    {"date_read", SmsMessage::FIELD_DATE_READ, false,
     [](SmsMessage& m, const tarvo::sqlite::ColValue& v) { m.setDateRead(low32Seconds(v)); }},
    {"is_delivered", SmsMessage::FIELD_IS_DELIVERED, false,
     [](SmsMessage& m, const tarvo::sqlite::ColValue& v) { m.setIsDelivered(low32(v)); }},
    {"is_from_me", SmsMessage::FIELD_IS_FROM_ME, false,
     [](SmsMessage& m, const tarvo::sqlite::ColValue& v) { m.setIsFromMe(low32(v)); }},
    {"is_read", SmsMessage::FIELD_IS_READ, false,
     [](SmsMessage& m, const tarvo::sqlite::ColValue& v) { m.setIsRead(low32(v)); }},
    {"is_sent", SmsMessage::FIELD_IS_SENT, false,
     [](SmsMessage& m, const tarvo::sqlite::ColValue& v) { m.setIsSent(low32(v)); }},
};

const Column<SmsHandle> HANDLE_COLUMNS[] = {
    {"rowId", SmsHandle::FIELD_HANDLE_ID, false,
     [](SmsHandle& h, const tarvo::sqlite::ColValue& v) { h.setHandleId(v.getIntegerValue()); }},
    {"id", SmsHandle::FIELD_ID, true,
     [](SmsHandle& h, const tarvo::sqlite::ColValue& v) { h.setId(v.getTextValue()); }},
    {"country", SmsHandle::FIELD_COUNTRY, true,
     [](SmsHandle& h, const tarvo::sqlite::ColValue& v) { h.setCountry(v.getTextValue()); }},
    {"service", SmsHandle::FIELD_SERVICE, true,
     [](SmsHandle& h, const tarvo::sqlite::ColValue& v) { h.setService(v.getTextValue()); }},
    {"uncanonicalized_id", SmsHandle::FIELD_UNCANONICALIZED_ID, true,
     [](SmsHandle& h, const tarvo::sqlite::ColValue& v) { h.setUncanonicalizedId(v.getTextValue()); }},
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
        if (!readRow(resultSet, row, columns, *entity, functionName, incident)) break;
        rows.push_back(entity);
    }
    return rows;
}

} // namespace

std::vector<std::shared_ptr<SmsMessage>> SmsTranslator::translateResultSetToSmsMessages(
    const tarvo::sqlite::baseapi::ResultSet& resultSet, tarvo::common::Incident& incident) {
    return translate(resultSet, MESSAGE_COLUMNS, "translateResultSetToSmsMessages", incident);
}

std::vector<std::shared_ptr<SmsHandle>> SmsTranslator::translateResultSetToSmsHandles(
    const tarvo::sqlite::baseapi::ResultSet& resultSet, tarvo::common::Incident& incident) {
    return translate(resultSet, HANDLE_COLUMNS, "translateResultSetToSmsHandles", incident);
}

} // namespace isms
} // namespace sqlite
} // namespace tarvo
