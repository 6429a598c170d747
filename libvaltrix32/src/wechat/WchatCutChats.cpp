#include "wechat/WchatCutChats.h"

#include <algorithm>
#include <utility>

namespace tarvo {
namespace sqlite {
namespace wchat {

namespace {

using Field = CutRows::Field;

// More than a chat's record holds besides its text: its header and its numbers (nine columns
// of at most nine bytes), with room for the short texts newer tables add.
const std::size_t SHORT_FIELDS = 512;

} // namespace

WchatCutChats::WchatCutChats(const MadeUpBytes& madeUp, Database& image) : madeUp(madeUp), image(image) {}

std::size_t WchatCutChats::overflowsFrom() const {
    // SQLite keeps a table leaf cell's payload of up to the usable size less 35 on its page.
    const unsigned int usable = image.getPageSize() - image.getReservedSpacePerPage();
    return usable > 35 ? usable - 35 : 0;
}

void WchatCutChats::keepWhatSurvives(void* db, const std::string& chatTable,
                                     std::vector<std::shared_ptr<WchatChat>>& chats) {
    if (chats.empty()) return;
    if (chatTable != table) {
        table = chatTable;
        cut = CutRows();
        cutRead = false;
    }
    // Of a file nothing is made up of, only a chat long enough to overflow its page may have a
    // chain that leads astray (its text is all of a chat's bytes but some dozens): a table is
    // laid out once one is met, not before.
    if (!cutRead && (madeUp.any() || std::any_of(chats.begin(), chats.end(), [this](const auto& chat) {
                         return chat->getMessage().size() + SHORT_FIELDS >= overflowsFrom();
                     }))) {
        cut = CutRows::read(db, image, madeUp, table);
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
