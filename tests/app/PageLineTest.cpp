// The line that places a page of a long conversation among its pages, as the WeChat, QQ and SMS
// pages write it: numbered from the oldest page (1) to the newest (n / n) in every view, whichever
// end each view counts its pages from; the same words and links in the WeChat and QQ pages; the
// links to older pages on the left, to newer ones on the right, each leading where it says.
#include "pages/MqqPageWriter.h"
#include "pages/PageLine.h"
#include "pages/SmsPageWriter.h"
#include "pages/WchatPageWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string s(const QByteArray& bytes) { return bytes.toStdString(); }

// The page lines of a page, in page order.
std::vector<std::string> lines(const std::string& page) {
    std::vector<std::string> found;
    const std::string open = "<div class=\"pager\">";
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1))
        found.push_back(page.substr(at, page.find("</div>", at) + 6 - at));
    return found;
}

// The addresses of a line's links, by their titles.
std::string hrefOf(const std::string& line, const std::string& title) {
    const std::size_t at = line.find("\" title=\"" + title + "\"");
    if (at == std::string::npos) return std::string();
    const std::size_t start = line.rfind("href=\"", at) + 6;
    return line.substr(start, at - start);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The WeChat view counts its pages from the oldest (index 0), the QQ reader from the newest
// (page 0): the same place, written by each.
std::string wchatPage(std::size_t fromOldest, std::size_t pages, int64_t total) {
    WchatPagePlace place;
    place.index = fromOldest;
    place.pages = pages;
    place.total = total;
    return s(WchatPageWriter::renderFriendPage(WchatFriendRow(), {}, WchatPageContext(), WchatPageTarget::InApp, nullptr,
                                               &place));
}

std::string qqPage(std::size_t fromOldest, std::size_t pages, std::size_t total) {
    MqqChatPage page;
    page.pages = pages;
    page.page = pages - 1 - fromOldest;
    page.total = total;
    return s(MqqPageWriter::renderC2CPage(page));
}

TEST(PageLineTest, TheWchatAndQqLinesReadAlikeNumberedFromTheOldest) {
    const struct {
        std::size_t fromOldest, pages, total;
        const char* place;       // what the line reads
        bool older, newer;       // links on each side
    } cases[] = {
        {5, 6, 2962, "第 6 / 6 页，共 2962 条消息", true, false},            // the newest page, where a chat opens
        {0, 6, 2962, "第 1 / 6 页，共 2962 条消息", false, true},            // the oldest
        {23, 24, 11902, "第 24 / 24 页，共 11902 条消息", true, false},
        {2, 24, 11902, "第 3 / 24 页，共 11902 条消息", true, true},
        {1, 2, 501, "第 2 / 2 页，共 501 条消息", true, false},
        {0, 2, 501, "第 1 / 2 页，共 501 条消息", false, true},
        {999, 2000, 1000000, "第 1000 / 2000 页，共 1000000 条消息", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        const std::vector<std::string> qq = lines(qqPage(c.fromOldest, c.pages, c.total));
        const std::vector<std::string> wchat = lines(wchatPage(c.fromOldest, c.pages, static_cast<int64_t>(c.total)));
        ASSERT_EQ(qq.size(), 2u);  // above and below the messages
        ASSERT_EQ(wchat.size(), 2u);
        EXPECT_EQ(qq[0], qq[1]);
        // One writer: the same line but for the links' scheme.
        EXPECT_EQ(replaced(wchat[0], "wchatpage:", "qqpage:"), qq[0]);
        const std::string& line = qq[0];
        EXPECT_NE(line.find(std::string("<span>") + c.place + "</span>"), std::string::npos) << line;
        EXPECT_EQ(s(PageLine::placeText(PageLine::fromOldest(c.fromOldest, c.pages, c.total), PageLine::Items::Messages)
                        .toUtf8()),
                  c.place);
        // The older pages' links stand left of the place, the newer ones' right of it.
        const std::size_t place = line.find("<span>");
        const struct {
            const char* title;
            const char* href;
            bool shown;
            bool left;
        } links[] = {{"最早的消息", "qqpage:oldest", c.older, true},
                     {"更早的消息", "qqpage:older", c.older, true},
                     {"较新的消息", "qqpage:newer", c.newer, false},
                     {"最新的消息", "qqpage:newest", c.newer, false}};
        for (const auto& l : links) {
            EXPECT_EQ(hrefOf(line, l.title), l.shown ? l.href : "") << l.title;
            if (l.shown) {
                EXPECT_EQ(line.find(l.title) < place, l.left) << l.title;
            }
        }
    }
    // A chat of one page (or none) has no line; nor has an exported page.
    EXPECT_TRUE(lines(qqPage(0, 1, 300)).empty());
    EXPECT_TRUE(lines(wchatPage(0, 1, 300)).empty());
    EXPECT_TRUE(lines(qqPage(0, 0, 0)).empty());
    WchatPagePlace many;
    many.index = 1;
    many.pages = 4;
    many.total = 1800;
    EXPECT_TRUE(lines(s(WchatPageWriter::renderFriendPage(WchatFriendRow(), {}, WchatPageContext(),
                                                           WchatPageTarget::Export, nullptr, &many)))
                    .empty());
}

TEST(PageLineTest, ALinkNamesItsStepInItsOwnViewOnly) {
    const struct {
        const char* link;
        bool qq;                 // a step of the QQ page
        bool wchat;              // a step of the WeChat page
        PageLine::Step step;
        WchatPageStep wchatStep;
    } cases[] = {
        {"qqpage:oldest", true, false, PageLine::Step::Oldest, WchatPageStep::Oldest},
        {"qqpage:older", true, false, PageLine::Step::Older, WchatPageStep::Older},
        {"qqpage:newer", true, false, PageLine::Step::Newer, WchatPageStep::Newer},
        {"qqpage:newest", true, false, PageLine::Step::Newest, WchatPageStep::Newest},
        {"wchatpage:oldest", false, true, PageLine::Step::Oldest, WchatPageStep::Oldest},
        {"wchatpage:older", false, true, PageLine::Step::Older, WchatPageStep::Older},
        {"wchatpage:newer", false, true, PageLine::Step::Newer, WchatPageStep::Newer},
        {"wchatpage:newest", false, true, PageLine::Step::Newest, WchatPageStep::Newest},
        {"qqpage:", false, false, PageLine::Step::Newest, WchatPageStep::Newest},
        {"qqpage:olderx", false, false, PageLine::Step::Newest, WchatPageStep::Newest},
        {"qqpage:Older", false, false, PageLine::Step::Newest, WchatPageStep::Newest},
        {"https://example.com/qqpage:older", false, false, PageLine::Step::Newest, WchatPageStep::Newest},
        {"smspage:1", false, false, PageLine::Step::Newest, WchatPageStep::Newest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        PageLine::Step step = PageLine::Step::Newest;
        EXPECT_EQ(MqqPageWriter::pageStepOfLink(QString::fromLatin1(c.link), step), c.qq);
        if (c.qq) {
            EXPECT_EQ(step, c.step);
        }
        WchatPageStep wchatStep = WchatPageStep::Newest;
        EXPECT_EQ(WchatPageWriter::pageStepOfLink(QString::fromLatin1(c.link), wchatStep), c.wchat);
        if (c.wchat) {
            EXPECT_EQ(wchatStep, c.wchatStep);
        }
    }
}

// The SMS page shows a conversation newest first, part 0 the newest, its links naming parts: the
// same line with its own noun, numbered from the oldest part, each link leading to the part whose
// line reads the number it promises.
TEST(PageLineTest, TheSmsLineNumbersItsPartsTheSameWayAndItsLinksLeadWhereTheySay) {
    std::vector<SmsMessageRow> rows(2 * SmsPageWriter::kPartMessages + 500);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].id = "10086";
        rows[i].content = "m" + std::to_string(i);
    }
    const std::size_t parts = SmsPageWriter::partCount(rows.size());
    ASSERT_EQ(parts, 3u);
    const auto lineOf = [&](std::size_t part) {
        const std::vector<std::string> found = lines(s(SmsPageWriter::renderInAppPart(rows, part)));
        EXPECT_EQ(found.size(), 2u);
        return found.empty() ? std::string() : found[0];
    };
    const auto numberOf = [&](const std::string& line) {
        const std::string before = "<span>第 ";
        const std::size_t at = line.find(before) + before.size();
        return std::stoul(line.substr(at, line.find(' ', at) - at));
    };
    const auto partOf = [](const std::string& href) {
        std::size_t part = 99;
        EXPECT_TRUE(SmsPageWriter::partOfLink(QString::fromStdString(href), part)) << href;
        return part;
    };
    const struct {
        std::size_t part;
        const char* place;
    } cases[] = {{0, "第 3 / 3 页，共 2500 条短信"}, {1, "第 2 / 3 页，共 2500 条短信"}, {2, "第 1 / 3 页，共 2500 条短信"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        const std::string line = lineOf(c.part);
        EXPECT_NE(line.find(std::string("<span>") + c.place + "</span>"), std::string::npos) << line;
        const std::size_t number = parts - c.part;
        const struct {
            const char* title;
            bool shown;
            std::size_t leadsTo;  // the number of the page the link opens
        } links[] = {{"最早的短信", number > 1, 1},
                     {"更早的短信", number > 1, number - 1},
                     {"较新的短信", number < parts, number + 1},
                     {"最新的短信", number < parts, parts}};
        for (const auto& l : links) {
            const std::string href = hrefOf(line, l.title);
            EXPECT_EQ(!href.empty(), l.shown) << l.title;
            if (!href.empty()) {
                EXPECT_EQ(numberOf(lineOf(partOf(href))), l.leadsTo) << l.title;
            }
        }
        // The same line as the chats' but for its noun and the links' addresses.
        std::string chatsLine = lines(qqPage(number - 1, parts, rows.size()))[0];
        std::string smsLine = replaced(line, "短信", "消息");
        for (const char* title : {"最早的消息", "更早的消息", "较新的消息", "最新的消息"}) {
            chatsLine = replaced(chatsLine, hrefOf(chatsLine, title) + "\" title", "\" title");
            smsLine = replaced(smsLine, hrefOf(smsLine, title) + "\" title", "\" title");
        }
        EXPECT_EQ(smsLine, chatsLine);
    }
}

} // namespace
