#include "window/WchatChatPages.h"

#include <algorithm>

std::size_t WchatChatPages::pageCount(std::size_t total) { return (total + kPageChats - 1) / kPageChats; }

std::pair<std::size_t, std::size_t> WchatChatPages::range(std::size_t total, std::size_t index) {
    const std::size_t pages = pageCount(total);
    if (pages == 0) return {0, 0};
    index = std::min(index, pages - 1);
    const std::size_t fromNewest = pages - 1 - index;
    const std::size_t last = total - fromNewest * kPageChats;
    return {last > kPageChats ? last - kPageChats : 0, last};
}

void WchatChatPages::open(Count count, Read read) {
    close();
    reader = std::move(read);
    const int64_t total = count ? count() : -1;
    shown.total = std::max<int64_t>(total, 0);
    shown.pages = pageCount(static_cast<std::size_t>(shown.total));
    shown.index = shown.pages == 0 ? 0 : shown.pages - 1;
    if (reader) slice = reader(WchatPageStep::Newest, WchatChatKey(), kPageChats);
    // A count that could not be read still shows what the page holds.
    if (total < 0 && !slice.chats.empty()) {
        shown.total = static_cast<int64_t>(slice.chats.size());
        shown.pages = 1;
    }
}

bool WchatChatPages::stepTo(std::size_t pages, std::size_t index, WchatPageStep step, std::size_t& next) {
    if (pages == 0) return false;
    index = std::min(index, pages - 1);
    std::size_t to = 0;
    switch (step) {
    case WchatPageStep::Newest: to = pages - 1; break;
    case WchatPageStep::Older:
        if (index == 0) return false;
        to = index - 1;
        break;
    case WchatPageStep::Newer:
        if (index + 1 >= pages) return false;
        to = index + 1;
        break;
    case WchatPageStep::Oldest: to = 0; break;
    }
    next = to;
    return true;
}

bool WchatChatPages::go(WchatPageStep step) {
    std::size_t index = 0;
    if (!reader || !stepTo(shown.pages, shown.index, step, index)) return false;
    WchatChatKey from;
    if (step == WchatPageStep::Older) from = slice.oldest;
    if (step == WchatPageStep::Newer) from = slice.newest;
    const auto positions = range(static_cast<std::size_t>(shown.total), index);
    // The oldest page holds what the full pages from the newest end leave.
    const std::size_t limit = step == WchatPageStep::Oldest ? positions.second - positions.first : kPageChats;
    WchatChatSlice next = reader(step, from, static_cast<unsigned>(limit));
    if (next.chats.empty()) return false;
    slice = std::move(next);
    shown.index = index;
    return true;
}

void WchatChatPages::close() {
    reader = nullptr;
    slice = WchatChatSlice();
    shown = WchatPagePlace();
}
