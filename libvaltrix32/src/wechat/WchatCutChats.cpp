#include "wechat/WchatCutChats.h"

#include <valtrix/carve/SchemaRoots.h>

#include <algorithm>
#include <utility>

namespace tarvo {
namespace sqlite {
namespace wchat {

namespace {

using Field = CutRows::Field;

} // namespace

WchatCutChats::WchatCutChats(const MadeUpBytes& madeUp, Database& image) : madeUp(madeUp), image(image) {}

void WchatCutChats::keepWhatSurvives(void* db, const std::string& chatTable,
                                     std::vector<std::shared_ptr<WchatChat>>& chats) {
    if (chats.empty()) return;
    if (chatTable != table) {
        table = chatTable;
        cut = CutRows();
        cutRead = false;
    }
    // Every table is laid out, whatever SQLite read of its chats: a chain led astray from its
    // first page on may leave a long chat a short text. The schema's root pages are read once
    // for every table; of a file nothing is made up of, only the leaves with a cell that
    // overflows are read.
    if (!cutRead) {
        if (!roots) roots.reset(new SchemaRoots(db));
        cut = roots->rootOf(table) != 0 ? CutRows::read(db, image, madeUp, table, *roots)
                                        : CutRows::read(db, image, madeUp, table);
        cutRead = true;
    }
    if (cut.empty()) return;
    static const std::pair<const char*, unsigned long long> NUMBERS[] = {
        {"TableVer", WchatChat::TABLE_VER}, {"MesSvrID", WchatChat::MES_SVR_ID}, {"CreateTime", WchatChat::CREATE_TIME},
        {"Status", WchatChat::STATUS},      {"ImgStatus", WchatChat::IMG_STATUS}, {"Type", WchatChat::TYPE},
        {"Des", WchatChat::DES}};
    std::vector<std::shared_ptr<WchatChat>> kept;
    kept.reserve(chats.size());
    for (std::shared_ptr<WchatChat>& chat : chats) {
        const long long rowid = chat->getMesLocalId();
        // A cell of which only its place is left: no chat.
        const bool readsNothing = !chat->holdsValue(WchatChat::MESSAGE) &&
                                  !chat->holdsValue(WchatChat::CREATE_TIME) &&
                                  !chat->holdsValue(WchatChat::MES_SVR_ID);
        if (cut.leftOut(rowid, readsNothing)) {
            ++invented;
            continue;
        }
        if (const CutRows::Row* row = cut.find(rowid)) {
            ++(row->astray ? astray : inPart);
            for (const auto& number : NUMBERS)
                if (cut.field(*row, number.first) != Field::Whole) chat->setNullValue(number.second);
            const Field message = cut.field(*row, "Message");
            if (message == Field::Lost) {
                chat->setNullValue(WchatChat::MESSAGE);
            } else if (message == Field::Cut) {
                std::string surviving = chat->getMessage();
                CutRows::keepSurviving(surviving, cut.kept(*row, "Message"));
                // Not one whole character left: the text is unknown, not empty.
                if (surviving.empty())
                    chat->setNullValue(WchatChat::MESSAGE);
                else
                    chat->setMessageAndOthers(surviving);
            }
        }
        kept.push_back(std::move(chat));
    }
    chats.swap(kept);
}

std::string WchatCutChats::describe() const { return CutRows::describe(inPart, invented, "messages", astray); }

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
