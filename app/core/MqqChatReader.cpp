#include "MqqChatReader.h"

#include "Incident.h"
#include "ResultSet.h"
#include "SqliteAssistant.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(mqqPages, "tesvolo.pages.qq")

using tarvo::sqlite::ColValue;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;

namespace {

// Runs `sql` on `table`; a statement that fails leaves the result empty, and so does a `table`
// that is a view (it can recurse without end) or another object that is no table.
ResultSet run(void* db, const std::string& table, const std::string& sql, std::ostream* diagnostics) {
    ResultSet rows;
    tarvo::common::Incident incident;
    const std::string type = db ? SqliteAssistant::schemaType(db, table) : std::string();
    if (!type.empty() && type != "table") {
        if (diagnostics) *diagnostics << table << " is a " << type << ", not a table\n";
        return rows;
    }
    if (db) SqliteAssistant::query(db, MqqChatReader::kMaxMessages, sql, rows, incident);
    if (diagnostics) {
        *diagnostics << sql << "\n" << rows.getColsNum() << "------------------" << rows.getRowsNum() << "\n";
        for (const std::string& name : rows.getColNames()) *diagnostics << name << "\n";
    }
    return rows;
}

// A number stored as INTEGER or REAL; `fallback` for any other class.
double numberOf(const ColValue& value, double fallback) {
    if (value.isInteger()) return static_cast<double>(value.getIntegerValue());
    if (value.isReal()) return value.getRealValue();
    return fallback;
}

int integerOf(const ColValue& value) {
    if (value.isInteger()) return static_cast<int>(value.getIntegerValue());
    if (value.isReal()) {
        const double v = value.getRealValue();
        if (v > -2147483648.0 && v < 2147483648.0) return static_cast<int>(v);
    }
    return 0;
}

std::string textOf(const ColValue& value) { return value.isText() ? value.getTextValue() : std::string(); }

} // namespace

std::string MqqChatReader::c2cTable(int64_t uin) { return "tb_c2cMsg_" + std::to_string(uin); }

std::string MqqChatReader::troopTable(int64_t groupcode) { return "tb_TroopMsg_" + std::to_string(groupcode); }

std::string MqqChatReader::c2cStatement(int64_t uin) {
    return "select  uin, time, type, flag, content from " + c2cTable(uin);
}

std::string MqqChatReader::troopStatement(int64_t groupcode) {
    return "select  SendUin, MsgTime, sMsgType, strMsg, nickName  from " + troopTable(groupcode);
}

std::vector<MqqChatMessage> MqqChatReader::getC2CMsg(void* db, int64_t uin, const MqqfriendDetail& friendDetail,
                                                     std::ostream* diagnostics) {
    const ResultSet rows = run(db, c2cTable(uin), c2cStatement(uin), diagnostics);
    std::vector<MqqChatMessage> messages;
    if (rows.getColsNum() < 5) return messages;
    messages.reserve(rows.getRowsNum());
    for (unsigned r = 0; r < rows.getRowsNum(); ++r) {
        const ResultSet::Row& row = rows.getRow(r);
        if (!row[0]->isText()) continue;
        MqqChatMessage message;
        message.uinText = row[0]->getTextValue();
        message.time = numberOf(*row[1], 0);
        message.type = integerOf(*row[2]);
        message.flag = integerOf(*row[3]);
        message.content = textOf(*row[4]);
        message.nick = friendDetail.nick;
        message.remark = friendDetail.remark;
        messages.push_back(std::move(message));
    }
    return messages;
}

std::vector<MqqChatMessage> MqqChatReader::getTroopMsg(void* db, int64_t groupcode, double ownerUin,
                                                       std::ostream* diagnostics) {
    const ResultSet rows = run(db, troopTable(groupcode), troopStatement(groupcode), diagnostics);
    std::vector<MqqChatMessage> messages;
    if (rows.getColsNum() >= 5) {
        messages.reserve(rows.getRowsNum());
        for (unsigned r = 0; r < rows.getRowsNum(); ++r) {
            const ResultSet::Row& row = rows.getRow(r);
            if (!row[0]->isInteger()) continue;
            MqqChatMessage message;
            message.senderUin = row[0]->getIntegerValue();
            message.flag = static_cast<double>(message.senderUin) == ownerUin ? 0 : 1;
            message.time = numberOf(*row[1], 0);
            message.type = integerOf(*row[2]);
            message.content = textOf(*row[3]);
            message.nick = textOf(*row[4]);
            messages.push_back(std::move(message));
        }
    }
    qCDebug(mqqPages) << "group messages read:" << messages.size();
    return messages;
}
