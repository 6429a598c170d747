#pragma once
// The chat pages of the WeChat view: a conversation shown a page at a time, so that a chat of a
// million messages opens as fast as one of a hundred. Pages are counted from the newest end:
// the newest page is full, the oldest holds what is left. A conversation opens at its newest
// page; the steps go one page older or newer, or to either end, each a read of one page from a
// key (never by counting rows from the start). Widget-free: the reads are the caller's.

#include "scan/WchatReadBack.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// Where a page stands among its conversation's pages: `index` from 0 (the oldest) to
// `pages` - 1 (the newest), and the conversation's number of chats.
struct WchatPagePlace {
    std::size_t index = 0;
    std::size_t pages = 0;
    int64_t total = 0;
};

class WchatChatPages {
public:
    static constexpr std::size_t kPageChats = 500;

    // The number of chats of the conversation (-1: unreadable), and one page read from a key.
    using Count = std::function<int64_t()>;
    using Read = std::function<WchatChatSlice(WchatPageStep step, const WchatChatKey& from, unsigned limit)>;

    // The pages of `total` chats, and the positions [first, last) in the order of the chats of
    // page `index` (from 0, the oldest); an index past the newest gives the newest.
    static std::size_t pageCount(std::size_t total);
    static std::pair<std::size_t, std::size_t> range(std::size_t total, std::size_t index);
    // The page a step leads to from page `index` of `pages`; false when there is none (older
    // than the oldest, newer than the newest, no page at all).
    static bool stepTo(std::size_t pages, std::size_t index, WchatPageStep step, std::size_t& next);

    // Opens a conversation at its newest page.
    void open(Count count, Read read);
    // Reads the page the step names; false (nothing changes) when there is none: older than
    // the oldest, newer than the newest, or no conversation open.
    bool go(WchatPageStep step);
    // Nothing open, no chats.
    void close();

    const std::vector<WchatChatRow>& chats() const { return slice.chats; }
    WchatPagePlace place() const { return shown; }

private:
    Read reader;
    WchatChatSlice slice;
    WchatPagePlace shown;
};
