#pragma once

#include <string>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/format/Database.h>

namespace tarvo {
namespace sqlite {

// The table definitions a database's own pages hold, read without SQLite: the records of the
// schema table carved out of the file's image. For when SQLite cannot read the schema (a file
// cut short or damaged) and the pages are still to be carved. A schema reader, but it carves:
// so it lives with the carving passes, not with the table definitions it yields.
class StoredSchema {
public:
    // The texts of the schema records of type "table" whose name is `table` (ASCII case
    // ignored, as SQLite compares names; tbl_name is only a note beside it), each text once:
    // those on page 1 (where the schema's root lies) first, then in page order. Empty when none
    // is found; the incident says why the pages could not be read.
    static std::vector<std::string> tableDefinitions(Database& database, const std::string& table,
                                                     tarvo::common::Incident& incident);

    StoredSchema() = delete;
};

} // namespace sqlite
} // namespace tarvo
