#include <valtrix/sql/ResultSet.h>

#include <valtrix/base/CommonException.h>
#include <valtrix/base/StringFacility.h>

namespace tarvo {
namespace sqlite {
namespace baseapi {

namespace {

std::string upperAscii(std::string text) {
    tarvo::common::StringFacility::toupper(text);
    return text;
}

[[noreturn]] void fail(const std::string& message, const char* file, const char* functionName, unsigned line) {
    throw tarvo::common::CommonException(-1, message, file, functionName, line);
}

std::string overflow(const char* what, unsigned index, std::size_t count) {
    return std::string(what) + "[" + std::to_string(index) + "] overflow[" + std::to_string(count) +
           "]!";
}

} // namespace

void ResultSet::addColumn(const std::string& name) {
    colIndexByName.emplace(upperAscii(name), static_cast<unsigned>(colNames.size()));
    colNames.push_back(name);
}

void ResultSet::checkColumn(unsigned col, const char* file, const char* functionName, unsigned line) const {
    if (col >= colNames.size()) fail(overflow("colIndex", col, colNames.size()), file, functionName, line);
}

unsigned ResultSet::columnByName(const std::string& colName, const char* file, const char* functionName,
                                 unsigned line) const {
    auto it = colIndexByName.find(upperAscii(colName));
    if (it == colIndexByName.end()) fail("colName[" + colName + "] not exist!", file, functionName, line);
    return it->second;
}

std::string ResultSet::getColName(unsigned col) const {
    checkColumn(col, VALTRIX_PLACE);
    return colNames[col];
}

const ResultSet::Row& ResultSet::getRow(unsigned row) const {
    if (row >= rows.size()) fail(overflow("rowIndex", row, rows.size()), VALTRIX_PLACE);
    return rows[row];
}

std::shared_ptr<ColValue> ResultSet::getValue(unsigned row, unsigned col) const {
    const Row& values = getRow(row);
    checkColumn(col, VALTRIX_PLACE);
    return values[col];
}

std::shared_ptr<ColValue> ResultSet::getValue(unsigned row, const std::string& colName) const {
    const Row& values = getRow(row);
    return values[columnByName(colName, VALTRIX_PLACE)];
}

ResultSet::Row ResultSet::listColValues(unsigned col) const {
    checkColumn(col, VALTRIX_PLACE);
    Row values;
    values.reserve(rows.size());
    for (const Row& row : rows) values.push_back(row[col]);
    return values;
}

ResultSet::Row ResultSet::listColValues(const std::string& colName) const {
    return listColValues(columnByName(colName, VALTRIX_PLACE));
}

void ResultSet::clear() {
    colIndexByName.clear();
    colNames.clear();
    rows.clear();
}

void ResultSet::display(std::ostream& out, DisplayFlag flag) const {
    if (flag & DISPLAY_TABLE) {
        for (std::size_t i = 0; i < colNames.size(); ++i) {
            if (i) out << '\t';
            out << colNames[i];
        }
        out << std::endl;
    }
    for (const Row& row : rows) displayRow(out, row, flag);
}

void ResultSet::displayColsNum(std::ostream& out) const {
    out << "Columns: " << colNames.size() << std::endl;
}

void ResultSet::displayRow(std::ostream& out, const Row& row, DisplayFlag flag) const {
    if (flag & DISPLAY_TABLE) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) out << '\t';
            out << *row[i];
        }
        out << std::endl;
        return;
    }
    for (std::size_t i = 0; i < row.size(); ++i) {
        out << (i < colNames.size() ? colNames[i] : std::string()) << ": " << *row[i]
            << std::endl;
    }
    out << std::endl;
}

} // namespace baseapi
} // namespace sqlite
} // namespace tarvo
