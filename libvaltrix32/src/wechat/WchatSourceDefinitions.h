#pragma once

#include <functional>
#include <string>
#include <vector>

#include <valtrix/base/Incident.h>

namespace tarvo {
namespace sqlite {
namespace wchat {

// The table definitions that carving needs of the source: the Friend table's and a
// conversation table's, read through SQLite. The source's parsed schema is let go of between
// stages, so they are read once while it is at hand (keep) and then kept for the run.
class WchatSourceDefinitions {
public:
    // The source connection, opened again when it was let go; null on failure, the reason in
    // the incident.
    using Connect = std::function<void*(tarvo::common::Incident&)>;

    explicit WchatSourceDefinitions(Connect source);

    // Forgets the definitions kept.
    void reset();
    // Reads both definitions and keeps those that could be read.
    void keep();
    // The Friend table's definition (at most one); false when the query fails.
    bool friendDefinitions(std::vector<std::string>& ddls, tarvo::common::Incident& incident);
    // The definition of a conversation table that holds every column a message is read from,
    // else the first listed table's; false when the query fails, `found` false when no table
    // has one.
    bool chatDefinition(std::string& ddl, bool& found, tarvo::common::Incident& incident);

private:
    Connect source;
    // Definitions kept by keep (empty when not read).
    std::vector<std::string> keptFriendDdls;
    bool friendDdlsKept = false;
    std::string keptChatDdl;
    bool chatDdlKept = false;
    bool chatDdlFound = false;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
