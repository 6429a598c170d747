#pragma once
// Message texts of any length on a chat page. The web view lays out a run of text without a
// break in time that grows with the square of its length (10,000 characters take 0.3 s,
// 100,000 take 12 s, a megabyte freezes the window), so an in-app page shows a text of more
// than kInAppChars characters cut there, followed by a note of its full length; an exported
// page shows every text whole. Characters are Unicode code points: a cut never splits a
// surrogate pair or a UTF-8 sequence, and it is made before escaping, so never inside a
// character reference.

#include "pages/HtmlBuilder.h"

#include <QString>

#include <string>

class LongText {
public:
    static constexpr int kInAppChars = 5000;

    // What the note says besides the length: where the whole text is (the pages that have an
    // export), or that only the first part is shown (the pages that have none).
    enum class Note { SeeExport, FirstPartOnly };

    // Writes `text` escaped; with `maxChars` > 0, a text longer than that is cut after its
    // first `maxChars` characters and the note (its class "chat-cut") follows.
    static void write(HtmlBuilder& out, const QString& text, int maxChars, Note note);
    // The same for UTF-8 bytes, decoded as HtmlBuilder::text decodes them.
    static void write(HtmlBuilder& out, const std::string& utf8, int maxChars, Note note);

    // The note's text for a message of `totalChars` characters of which `shownChars` are shown,
    // e.g. "……（消息过长，共 12345 字，完整内容请导出查看）".
    static QString noteText(long long totalChars, int shownChars, Note note);

    // The number of characters of `text`: a surrogate pair counts once.
    static long long length(const QString& text);

    LongText() = delete;
};
