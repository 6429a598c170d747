#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <valtrix/carve/CutRows.h>
#include <valtrix/carve/MadeUpBytes.h>
#include <valtrix/format/Database.h>
#include <valtrix/wechat/WchatChat.h>

namespace tarvo {
namespace sqlite {
namespace wchat {

// The live chats of a cut MM.sqlite that its copy holds only in part (see CutRows): SQLite
// reads the zeros the copy is padded with as values, a time of 1970 and a text of NULs. These
// put back what is known of each such chat: a field whose bytes are lost is unknown (NULL), a
// text cut short keeps the bytes that survive, and a cell of which nothing is left but its place
// in the table is no chat. One object serves a run's live dump, on the thread that stores the
// chats; it counts what it did over every table.
class WchatCutChats {
public:
    // `image` is the file the live chats are read from (the copy, or the copy with its log
    // applied), its pages read; both outlive the object.
    WchatCutChats(const MadeUpBytes& madeUp, Database& image);

    // Mends `chats`, read from chat table `table` through `db`, and leaves out those that are
    // no chats.
    void keepWhatSurvives(void* db, const std::string& table, std::vector<std::shared_ptr<WchatChat>>& chats);
    // What was done, in the words of CutRows::describe; empty when no chat was cut.
    std::string describe() const;

private:
    const MadeUpBytes& madeUp;
    Database& image;
    std::string table;  // the table `cut` is of
    CutRows cut;
    std::size_t inPart = 0;
    std::size_t invented = 0;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
