#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <valtrix/carve/MadeUpBytes.h>
#include <valtrix/format/Database.h>
#include <valtrix/sms/LiveSmsMessage.h>
#include <valtrix/sms/SmsHandle.h>

namespace tarvo {
namespace sqlite {
namespace isms {

// The live rows of an sms.db that it holds only in part (see CutRows): those of a cut file,
// whose copy SQLite reads the padding zeros of as values, and those whose overflow chain leads
// astray, whose later bytes SQLite reads from pages not theirs (or fails on, and the rows are
// read otherwise). These put back what is known of each such row. A field whose bytes are
// lost is unknown (NULL: no date of 2001-01-01, no empty correspondent made up), a text cut
// short keeps the bytes that survive, and a cell of which nothing is left but its place in the
// table is no message. `db` is the connection the rows were read through, `image` the file it
// reads (null: nothing is known of its rows' bytes).
class SmsCutRows {
public:
    // Mends `messages` (read from the message table); returns what was done, in the words of
    // CutRows::describe, empty when no message is cut.
    static std::string keepWhatSurvives(void* db, Database* image, const MadeUpBytes& madeUp,
                                        std::deque<LiveSmsMessage>& messages);
    // The same for the handle table.
    static std::string keepWhatSurvives(void* db, Database* image, const MadeUpBytes& madeUp,
                                        std::vector<std::shared_ptr<SmsHandle>>& handles);

    SmsCutRows() = delete;
};

} // namespace isms
} // namespace sqlite
} // namespace tarvo
