#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <valtrix/wechat/WchatChat.h>

namespace tarvo {
namespace sqlite {
namespace wchat {

// The keys of the live messages already stored, so that carved copies of them are recognised
// without a query. A message's key is its server id when it has one (not 0), else its
// creation time. A live message whose server id is unknown (NULL: a damaged definition lacks
// the column, say) is known by its creation time also to a carved copy that carries a server
// id, and one with neither key by its text. Written before carving only; read by all carving
// threads. The keys are kept in plain arrays (eight bytes a message, a million messages in a
// few megabytes), sorted once when the first look-up comes.
class WchatChatMemento {
public:
    WchatChatMemento();

    // Stores the message's keys; false when it has none (no server id, creation time or text).
    bool remember(const WchatChat& chat);
    // Remembers each message; returns how many had a key.
    unsigned remember(const std::vector<std::shared_ptr<WchatChat>>& chats);
    // Whether the message is a copy of one remembered (looked up where remember would store it,
    // and where a live message of an unknown server id or of no key was stored).
    bool exists(const WchatChat& chat) const;
    void reset();

private:
    void sortOnce() const;

    mutable std::vector<long long> mesSvrIds;
    mutable std::vector<long long> createTimes;
    mutable std::vector<long long> unknownIdTimes;     // creation times of messages whose server id is NULL
    mutable std::vector<std::uint64_t> unkeyedTexts;  // hashes of the texts of messages with neither key
    mutable std::mutex sortMutex;
    mutable std::atomic<bool> sorted{true};
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
