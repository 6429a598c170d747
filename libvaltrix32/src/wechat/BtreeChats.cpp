#include "wechat/BtreeChats.h"

#include <algorithm>
#include <exception>

#include <valtrix/format/Record.h>
#include <valtrix/format/Table.h>

#include "carve/RecordInspector.h"
#include "carve/TableBtreeRows.h"
#include "wechat/WchatTranslator.h"

namespace tarvo {
namespace sqlite {
namespace wchat {

std::vector<std::shared_ptr<WchatChat>> BtreeChats::read(Database& image, const std::string& ddl, unsigned rootPage,
                                                         const std::vector<long long>& known, std::string& problem) {
    problem.clear();
    std::vector<std::shared_ptr<WchatChat>> chats;
    try {
        const schema::Table table = schema::Table::parse(ddl);
        if (!table.check() || rootPage == 0 || rootPage > image.getPages()) {
            problem = "its definition or root page cannot be used";
            return chats;
        }
        const std::shared_ptr<RecordInspector> inspector = RecordInspector::deduce(image, table, true);
        std::string walked;
        unsigned leftOut = 0;
        for (unsigned leaf : TableBtreeRows::leafPages(image, rootPage, walked)) {
            bool stopped = false;
            leftOut += TableBtreeRows::readLeaf(image, *inspector, leaf, [&](const Record& record) {
                const std::shared_ptr<RecordSkippedHead> head = record.getRecordSkippedHead();
                if (head && head->isValid(2) && std::binary_search(known.begin(), known.end(), head->getRowId()))
                    return true;
                chats.push_back(WchatTranslator::translateRecordToWchatChat(record, WchatTranslator::LIVE_ROW));
                return true;
            }, stopped);
        }
        if (!walked.empty()) problem = "its b-tree: " + walked;
        if (leftOut > 0)
            problem += (problem.empty() ? "" : "; ") + std::to_string(leftOut) + " cells of its leaves not rebuilt";
    } catch (const std::exception& e) {
        problem = e.what();
    }
    return chats;
}

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
