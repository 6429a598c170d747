#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <valtrix/wechat/WchatChat.h>

namespace tarvo {
namespace sqlite {
namespace wchat {

// The keys of the live messages already stored, so that carved copies of them are recognised
// without a query. A message's key is its server id when it has one (not 0), else its
// creation time. Written before carving only; read by all carving threads. The keys are kept
// in plain arrays (eight bytes a message, a million messages in a few megabytes), sorted once
// when the first look-up comes.
class WchatChatMemento {
public:
    WchatChatMemento();

    // Stores the message's key; false when it has none.
    bool remember(const WchatChat& chat);
    // Remembers each message; returns how many had a key.
    unsigned remember(const std::vector<std::shared_ptr<WchatChat>>& chats);
    // Stores a key as remember would for a message of this server id (0: none) and creation
    // time (when it has one).
    void rememberKey(long long mesSvrId, bool hasCreateTime, int createTime);
    // Whether the message's key was remembered (looked up where remember would store it).
    bool exists(const WchatChat& chat) const;
    void reset();

private:
    void sortOnce() const;

    mutable std::vector<long long> mesSvrIds;
    mutable std::vector<int> createTimes;
    mutable std::mutex sortMutex;
    mutable std::atomic<bool> sorted{true};
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
