#include "wechat/WchatChatMemento.h"

#include <algorithm>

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

} // namespace

WchatChatMemento::WchatChatMemento() = default;

bool WchatChatMemento::remember(const WchatChat& chat) {
    if (hasServerId(chat)) {
        mesSvrIds.push_back(chat.getMesSvrId());
        sorted.store(false, std::memory_order_relaxed);
        return true;
    }
    if (hasValue(chat, WchatChat::CREATE_TIME)) {
        createTimes.push_back(chat.getCreateTime());
        sorted.store(false, std::memory_order_relaxed);
        return true;
    }
    return false;
}

void WchatChatMemento::rememberKey(long long mesSvrId, bool hasCreateTime, int createTime) {
    if (mesSvrId != 0) {
        mesSvrIds.push_back(mesSvrId);
    } else if (hasCreateTime) {
        createTimes.push_back(createTime);
    } else {
        return;
    }
    sorted.store(false, std::memory_order_relaxed);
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
    std::sort(mesSvrIds.begin(), mesSvrIds.end());
    mesSvrIds.erase(std::unique(mesSvrIds.begin(), mesSvrIds.end()), mesSvrIds.end());
    std::sort(createTimes.begin(), createTimes.end());
    createTimes.erase(std::unique(createTimes.begin(), createTimes.end()), createTimes.end());
    mesSvrIds.shrink_to_fit();
    createTimes.shrink_to_fit();
    sorted.store(true, std::memory_order_release);
}

bool WchatChatMemento::exists(const WchatChat& chat) const {
    sortOnce();
    if (hasServerId(chat)) return std::binary_search(mesSvrIds.begin(), mesSvrIds.end(), chat.getMesSvrId());
    if (hasValue(chat, WchatChat::CREATE_TIME))
        return std::binary_search(createTimes.begin(), createTimes.end(), chat.getCreateTime());
    return false;
}

void WchatChatMemento::reset() {
    std::lock_guard<std::mutex> lock(sortMutex);
    std::vector<long long>().swap(mesSvrIds);
    std::vector<int>().swap(createTimes);
    sorted.store(true, std::memory_order_release);
}

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
