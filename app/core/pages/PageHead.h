#pragma once
// The thirteen elements that open the chat pages (WeChat, QQ) and the SMS pages: doctype,
// html, head with its meta elements, title, two stylesheets, the script, body and the
// container. Only the page's own stylesheet and the blanks between the elements differ.

#include <QByteArray>

#include <array>

class PageHead {
public:
    static constexpr int kElements = 13;

    // The elements joined by runs of `blanks` blanks; with `spacedBefore`, only the elements
    // whose flag is set get the run in front of them.
    static QByteArray build(const char* ownStylesheet, int blanks,
                            const std::array<bool, kElements>* spacedBefore = nullptr);

    PageHead() = delete;
};
