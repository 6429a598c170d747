#pragma once
// The line that places one page of a long conversation among its pages, written above and
// below its messages on the in-app pages of the WeChat, QQ and SMS views:
//
//   « 最早  ‹ 更早  第 3 / 6 页，共 2962 条消息  较新 ›  最新 »
//
// Every view numbers its pages the same way, whatever order it reads them in: the oldest page
// is 1, the newest n / n. The links to older pages stand on the left and show when there is an
// older page, those to newer pages on the right and show when there is a newer one; each link
// carries its full meaning ("最早的消息") as its title. The line is short enough to stand on one
// line in the narrowest chat view, and no item of it breaks (the pages' base style, "pager").

#include "pages/HtmlBuilder.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

class PageLine {
public:
    enum class Step { Oldest, Older, Newer, Newest };
    // What the conversation is counted in: messages (WeChat, QQ) or text messages (SMS).
    enum class Items { Messages, Sms };

    struct Place {
        std::size_t number = 0; // from 1, the oldest page, to `pages`, the newest
        std::size_t pages = 0;
        uint64_t total = 0;     // the conversation's messages
    };
    // The place of page `index` of `pages`, counted from 0 at the oldest or at the newest end.
    static Place fromOldest(std::size_t index, std::size_t pages, uint64_t total);
    static Place fromNewest(std::size_t index, std::size_t pages, uint64_t total);

    // The address a link of the line leads to.
    using Href = std::function<QByteArray(Step)>;
    // Links named by their step after `scheme`: "qqpage:oldest", "qqpage:older", ...
    static Href namedSteps(const char* scheme);
    // The step a link made by namedSteps(scheme) names; false for any other link.
    static bool stepOfLink(const QString& link, const char* scheme, Step& step);

    // Writes the line; nothing for a conversation of fewer than two pages.
    static void write(HtmlBuilder& out, const Place& place, const Href& href, Items items);
    // The place as the line reads it: "第 3 / 6 页，共 2962 条消息".
    static QString placeText(const Place& place, Items items);

    PageLine() = delete;
};
