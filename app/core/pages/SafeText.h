#pragma once
// The one place where text recovered from a backup is made safe for a page, a link or a file
// name. Every page writer and view goes through these; none escapes or checks by hand.

#include <QString>

#include <cstdint>
#include <string>

class SafeText {
public:
    // `&`, `<`, `>` and `"` as HTML character references (Qt's toHtmlEscaped), and a NUL as
    // "&#xFFFD;": a page drops the character, the reader sees where it was.
    static QString htmlText(const QString& text);
    // The same for UTF-8 bytes, decoded as Qt decodes them (a leading byte-order mark is
    // dropped, each invalid sequence becomes U+FFFD).
    static QString htmlText(const std::string& utf8);

    // `url` with surrounding blanks and control characters trimmed when its scheme is http or
    // https (any letter case); otherwise empty. The caller still escapes what it writes.
    static QString httpUrl(const QString& url);
    static QString httpUrl(const std::string& utf8);

    // A properly encoded file: URL for a local path ("#", "%", "?", blanks, quotes encoded).
    static QString localFileUrl(const QString& path);

    // 40 hex digits: the file ID of a backed-up file.
    static bool isFileId(const QString& name);
    // A backup's stored name: a file ID, or its first two hex digits, "/" and the file ID.
    static bool isStoredName(const QString& name);
    // A dot and 1 to 10 letters, digits or "_"; anything else gives an empty text.
    static QString safeExtension(const QString& extension);

    // `name` fit to be a file name: the characters `\ / : * ? " < > |` and control
    // characters removed, cut to at most `maxBytes` UTF-8 bytes on a character boundary.
    // Gives an empty text when nothing is left, or when what is left is "." or "..".
    static QString fileNamePart(const QString& name, int maxBytes = kMaxNameBytes);
    // The first candidate whose fileNamePart is not empty (empty when none is).
    static QString firstFileName(std::initializer_list<QString> candidates);

    // `seconds` since 1970 as UTC "%Y-%m-%d %H:%M:%S"; empty when it cannot be converted.
    static QString utcDateText(int64_t seconds);
    // `seconds` since 1970 in the machine's time zone, "%Y-%m-%d %H:%M:%S": how every view and
    // exported page shows a moment. Empty when it cannot be converted.
    static QString localDateText(int64_t seconds);
    // The leading decimal number of `text` (a sign allowed), 0 when there is none: how the
    // pages read the year at the front of a date text.
    static long long leadingNumber(const QString& text);

    // System messages carry their links and names as markup; this removes every span from a
    // "<" to the next ">", everything before a ">" that no "<" opens, and everything after a
    // "<" that no ">" closes. The result holds neither character. Linear in the text.
    static QString stripMarkup(const QString& text);

    static constexpr int kMaxNameBytes = 200;

    SafeText() = delete;
};
