#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <valtrix/carve/CutRows.h>
#include <valtrix/carve/MadeUpBytes.h>
#include <valtrix/carve/SchemaRoots.h>
#include <valtrix/format/Database.h>
#include <valtrix/wechat/WchatChat.h>

namespace tarvo {
namespace sqlite {
namespace wchat {

// The live chats of an MM.sqlite that it holds only in part (see CutRows): those of a cut
// file, whose copy SQLite reads the padding zeros of as values, a time of 1970 and a text of
// NULs, and those whose overflow chain leads astray, whose later bytes SQLite reads from pages
// not theirs (or fails on, and the chats are read otherwise). These put back what is known of
// each such chat: a field whose bytes are lost is unknown (NULL), a text cut short keeps the
// bytes that survive, and a cell of which nothing is left but its place in the table is no
// chat. One object serves a run's live dump, on the thread that stores the chats; it counts
// what it did over every table.
class WchatCutChats {
public:
    // `image` is the file the live chats are read from (the source or its copy, or either with
    // its log applied), its pages read; `madeUp` what a copy holds that the file does not (none
    // for the source itself). Both outlive the object.
    WchatCutChats(const MadeUpBytes& madeUp, Database& image);

    // Mends `chats`, read from chat table `table` through `db`, and leaves out those that are
    // no chats.
    void keepWhatSurvives(void* db, const std::string& table, std::vector<std::shared_ptr<WchatChat>>& chats);
    // What was done, in the words of CutRows::describe; empty when no chat was cut.
    std::string describe() const;
    // The chat tables' root pages, as the run listed them (else read of the schema once).
    void knowRoots(SchemaRoots listed) { roots.reset(new SchemaRoots(std::move(listed))); }

private:
    const MadeUpBytes& madeUp;
    Database& image;
    std::unique_ptr<SchemaRoots> roots;  // of the connection the first chats came through
    std::string table;  // the table `cut` is of
    CutRows cut;
    bool cutRead = false;  // whether `cut` was read of `table`
    std::size_t inPart = 0;
    std::size_t astray = 0;  // of the chats read in part, those whose overflow chain led astray
    std::size_t invented = 0;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
