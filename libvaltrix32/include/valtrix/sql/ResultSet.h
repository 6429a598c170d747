#pragma once

#include <valtrix/ValtrixExport.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <valtrix/sql/ColValue.h>

namespace tarvo {
namespace sqlite {
namespace baseapi {

class SqliteAssistant;

// A query's column names and all its rows, copied out of SQLite by SqliteAssistant::query.
// The indexed accessors throw CommonException on a wrong row, column or name.
class VALTRIX_EXPORT ResultSet {
public:
    // Flag word of the debug printers: bit 0 set gives the table layout, clear the record layout.
    typedef unsigned int DisplayFlag;
    static constexpr DisplayFlag DISPLAY_RECORD = 0;
    static constexpr DisplayFlag DISPLAY_TABLE = 1;

    typedef std::vector<std::shared_ptr<tarvo::sqlite::ColValue>> Row;

    unsigned getColsNum() const { return static_cast<unsigned>(colNames.size()); }
    unsigned getRowsNum() const { return static_cast<unsigned>(rows.size()); }
    const std::vector<std::string>& getColNames() const { return colNames; }

    std::string getColName(unsigned col) const;
    const Row& getRow(unsigned row) const;
    std::shared_ptr<tarvo::sqlite::ColValue> getValue(unsigned row, unsigned col) const;
    // The name is matched whatever its ASCII case; the first column of that name wins.
    std::shared_ptr<tarvo::sqlite::ColValue> getValue(unsigned row, const std::string& colName) const;
    Row listColValues(unsigned col) const;
    Row listColValues(const std::string& colName) const;

    void clear();

    void display(std::ostream& out, DisplayFlag flag) const;
    void displayColsNum(std::ostream& out) const;
    void displayRow(std::ostream& out, const Row& row, DisplayFlag flag) const;

private:
    friend class SqliteAssistant;

    void addColumn(const std::string& name);
    void addRow(Row row) { rows.push_back(std::move(row)); }
    unsigned columnByName(const std::string& colName, const char* file, const char* functionName,
                          unsigned line) const;
    void checkColumn(unsigned col, const char* file, const char* functionName, unsigned line) const;

    std::map<std::string, unsigned> colIndexByName;
    std::vector<std::string> colNames;
    std::vector<Row> rows;
};

} // namespace baseapi
} // namespace sqlite
} // namespace tarvo
