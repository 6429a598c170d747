#include "wechat/WchatChatMemento.h"

#include <algorithm>
#include <functional>
#include <string>

namespace tarvo {
namespace sqlite {
namespace wchat {

namespace {

bool hasValue(const WchatChat& chat, unsigned long long bit) {
    return chat.isValid(bit) && !chat.isNull(bit);
}

bool hasServerId(const WchatChat& chat) {
    return hasValue(chat, WchatChat::MES_SVR_ID) && chat.getMesSvrId() != 0;
}

// No server id read: NULL, or a value of the wrong kind left unset (0 is a server id of none).
bool serverIdUnknown(const WchatChat& chat) {
    return !hasValue(chat, WchatChat::MES_SVR_ID);
}

std::uint64_t textHash(const std::string& text) {
    return static_cast<std::uint64_t>(std::hash<std::string>()(text));
}

template <typename Key>
void sortUnique(std::vector<Key>& keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    keys.shrink_to_fit();
}

template <typename Key>
bool holds(const std::vector<Key>& keys, Key key) {
    return !keys.empty() && std::binary_search(keys.begin(), keys.end(), key);
}

} // namespace

WchatChatMemento::WchatChatMemento() = default;

bool WchatChatMemento::remember(const WchatChat& chat) {
    if (hasServerId(chat)) {
        mesSvrIds.push_back(chat.getMesSvrId());
    } else if (hasValue(chat, WchatChat::CREATE_TIME)) {
        createTimes.push_back(chat.getCreateTime());
        if (serverIdUnknown(chat)) unknownIdTimes.push_back(chat.getCreateTime());
    } else if (!chat.getMessage().empty()) {
        unkeyedTexts.push_back(textHash(chat.getMessage()));
    } else {
        return false;
    }
    sorted.store(false, std::memory_order_relaxed);
    return true;
}

unsigned WchatChatMemento::remember(const std::vector<std::shared_ptr<WchatChat>>& chats) {
    unsigned remembered = 0;
    for (const std::shared_ptr<WchatChat>& chat : chats) {
        if (chat && remember(*chat)) ++remembered;
    }
    return remembered;
}

void WchatChatMemento::sortOnce() const {
    if (sorted.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(sortMutex);
    if (sorted.load(std::memory_order_relaxed)) return;
    sortUnique(mesSvrIds);
    sortUnique(createTimes);
    sortUnique(unknownIdTimes);
    sortUnique(unkeyedTexts);
    sorted.store(true, std::memory_order_release);
}

bool WchatChatMemento::exists(const WchatChat& chat) const {
    sortOnce();
    const bool timed = hasValue(chat, WchatChat::CREATE_TIME);
    if (hasServerId(chat)) {
        if (holds(mesSvrIds, chat.getMesSvrId())) return true;
        // The copy of a live message whose server id could not be read.
        if (timed && holds(unknownIdTimes, chat.getCreateTime())) return true;
    } else if (timed && holds(createTimes, chat.getCreateTime())) {
        return true;
    }
    return !chat.getMessage().empty() && holds(unkeyedTexts, textHash(chat.getMessage()));
}

void WchatChatMemento::reset() {
    std::lock_guard<std::mutex> lock(sortMutex);
    std::vector<long long>().swap(mesSvrIds);
    std::vector<long long>().swap(createTimes);
    std::vector<long long>().swap(unknownIdTimes);
    std::vector<std::uint64_t>().swap(unkeyedTexts);
    sorted.store(true, std::memory_order_release);
}

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
