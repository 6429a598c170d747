#pragma once

#include <set>
#include <string>

#include <valtrix/base/Incident.h>
#include <valtrix/format/Entity.h>

namespace tarvo {
namespace sqlite {

class Database;

// One table's b-tree in a database file: its name and root page as a schema row gives them,
// and the interior and leaf pages that collect() reaches from the root.
class TableBtree : public Entity {
public:
    // Valid bits, after the schema table's columns: tbl_name is its third, rootpage its fourth.
    static constexpr unsigned long long TBL_NAME_BIT = 4;
    static constexpr unsigned long long ROOT_PAGE_BIT = 8;

    // Interior pages a walk accepts before it gives up on the tree as damaged.
    static constexpr unsigned MAX_INTERIOR_PAGES = 100;

    explicit TableBtree(unsigned short obtainWay);

    void setTblName(const std::string& name);
    void setRootPage(unsigned int page);
    std::string getTblName() const { return tblName; }
    unsigned int getRootPage() const { return rootPage; }

    const std::set<unsigned int>& getInteriorPageNumbers() const { return interiorPageNumbers; }
    const std::set<unsigned int>& getLeafPageNumbers() const { return leafPageNumbers; }

    // Walks the tree from the root page through the database's image (read now if it was not
    // yet) and adds the table interior and leaf pages found to the two sets. The pages found
    // before a failure stay in the sets.
    void collect(Database& database, tarvo::common::Incident& incident);

private:
    std::string tblName;
    unsigned int rootPage = 0;
    std::set<unsigned int> interiorPageNumbers;
    std::set<unsigned int> leafPageNumbers;
};

} // namespace sqlite
} // namespace tarvo
