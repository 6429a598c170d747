// The chat pages' arithmetic and steps: pages cut from the newest end (the newest full, the
// oldest holding the rest), the steps at either end, and a conversation whose count cannot be
// read or whose page comes back empty.

#include "window/WchatChatPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr std::size_t P = WchatChatPages::kPageChats;

TEST(WchatChatPages, PagesAreCutFromTheNewestEnd) {
    struct Case {
        std::size_t total;
        std::size_t index;
        std::size_t pages;
        std::size_t first;
        std::size_t last;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 0, 0},
        {1, 0, 1, 0, 1},
        {P, 0, 1, 0, P},
        {P + 1, 1, 2, 1, P + 1},          // the newest page is full
        {P + 1, 0, 2, 0, 1},              // the oldest holds the one left
        {2 * P + 201, 0, 3, 0, 201},
        {2 * P + 201, 1, 3, 201, P + 201},
        {2 * P + 201, 7, 3, P + 201, 2 * P + 201},  // past the newest: the newest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " chats, page " + std::to_string(c.index));
        EXPECT_EQ(WchatChatPages::pageCount(c.total), c.pages);
        const auto range = WchatChatPages::range(c.total, c.index);
        EXPECT_EQ(range.first, c.first);
        EXPECT_EQ(range.second, c.last);
    }
}

TEST(WchatChatPages, StepsStopAtEitherEnd) {
    struct Case {
        std::size_t pages;
        std::size_t index;
        WchatPageStep step;
        bool moves;
        std::size_t next;
    };
    const std::vector<Case> cases = {
        {3, 2, WchatPageStep::Older, true, 1},  {3, 0, WchatPageStep::Older, false, 99},
        {3, 2, WchatPageStep::Newer, false, 99}, {3, 1, WchatPageStep::Newer, true, 2},
        {3, 1, WchatPageStep::Oldest, true, 0}, {3, 0, WchatPageStep::Newest, true, 2},
        {0, 0, WchatPageStep::Newest, false, 99}, {1, 0, WchatPageStep::Older, false, 99},
    };
    for (const Case& c : cases) {
        std::size_t next = 99;  // untouched when the step leads nowhere
        EXPECT_EQ(WchatChatPages::stepTo(c.pages, c.index, c.step, next), c.moves) << c.pages << " " << c.index;
        EXPECT_EQ(next, c.next) << c.pages << " " << c.index;
    }
}

// A reader over chats 0..n-1 whose keys are their positions, recording the limits asked for.
struct FakeChats {
    std::size_t n = 0;
    std::vector<unsigned> limits;
    WchatChatSlice read(WchatPageStep step, const WchatChatKey& from, unsigned limit) {
        limits.push_back(limit);
        std::size_t first = 0, last = 0;
        const std::size_t at = static_cast<std::size_t>(from.chatId);
        switch (step) {
        case WchatPageStep::Newest: last = n, first = n > limit ? n - limit : 0; break;
        case WchatPageStep::Older: last = at, first = at > limit ? at - limit : 0; break;
        case WchatPageStep::Newer: first = at + 1, last = std::min(n, first + limit); break;
        case WchatPageStep::Oldest: last = std::min<std::size_t>(n, limit); break;
        }
        WchatChatSlice slice;
        for (std::size_t i = first; i < last; ++i) {
            WchatChatRow row;
            row.message = std::to_string(i);
            slice.chats.push_back(row);
        }
        if (first < last) slice.oldest.chatId = static_cast<int64_t>(first), slice.newest.chatId = static_cast<int64_t>(last - 1);
        return slice;
    }
};

TEST(WchatChatPages, OpensAtTheNewestAndWalksBothWays) {
    FakeChats chats;
    chats.n = 2 * P + 7;
    WchatChatPages pages;
    pages.open([&] { return static_cast<int64_t>(chats.n); },
               [&](WchatPageStep s, const WchatChatKey& k, unsigned l) { return chats.read(s, k, l); });
    EXPECT_EQ(pages.place().index, 2u);
    EXPECT_EQ(pages.place().pages, 3u);
    EXPECT_EQ(pages.chats().back().message, std::to_string(chats.n - 1));
    EXPECT_FALSE(pages.go(WchatPageStep::Newer));
    ASSERT_TRUE(pages.go(WchatPageStep::Oldest));
    EXPECT_EQ(chats.limits.back(), 7u);  // the rest, so that the pages stay those from the newest end
    EXPECT_EQ(pages.chats().size(), 7u);
    EXPECT_FALSE(pages.go(WchatPageStep::Older));
    ASSERT_TRUE(pages.go(WchatPageStep::Newer));
    EXPECT_EQ(pages.chats().front().message, "7");
    EXPECT_EQ(pages.place().index, 1u);

    // A count that fails still shows the newest page, as one page.
    FakeChats few;
    few.n = 3;
    pages.open([] { return int64_t(-1); }, [&](WchatPageStep s, const WchatChatKey& k, unsigned l) { return few.read(s, k, l); });
    EXPECT_EQ(pages.chats().size(), 3u);
    EXPECT_EQ(pages.place().pages, 1u);
    EXPECT_EQ(pages.place().total, 3);
    // A step whose page comes back empty (the chats went away) keeps the page shown.
    few.n = 0;
    pages.open([] { return int64_t(1200); }, [&](WchatPageStep s, const WchatChatKey& k, unsigned l) { return few.read(s, k, l); });
    EXPECT_TRUE(pages.chats().empty());
    EXPECT_FALSE(pages.go(WchatPageStep::Older));
    EXPECT_EQ(pages.place().index, 2u);
    pages.close();
    EXPECT_FALSE(pages.go(WchatPageStep::Newest));
}

} // namespace
