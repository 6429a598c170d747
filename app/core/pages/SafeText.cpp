#include "pages/SafeText.h"

#include <QUrl>

#include <ctime>

namespace {

bool isHexDigit(QChar c) {
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

bool isHexRun(const QString& text, int from, int count) {
    if (text.size() < from + count) return false;
    for (int i = from; i < from + count; ++i)
        if (!isHexDigit(text.at(i))) return false;
    return true;
}

bool isUrlSpace(QChar c) { return c.unicode() <= 0x20; }

bool isNameForbidden(uint codePoint) {
    switch (codePoint) {
    case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return true;
    default:
        return codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f);
    }
}

int utf8Length(uint codePoint) {
    if (codePoint < 0x80) return 1;
    if (codePoint < 0x800) return 2;
    if (codePoint < 0x10000) return 3;
    return 4;
}

} // namespace

QString SafeText::htmlText(const QString& text) {
    QString escaped = text.toHtmlEscaped();
    // A NUL inside a text is kept in sight: a page drops the character itself.
    if (escaped.contains(QChar(0))) escaped.replace(QChar(0), QLatin1String("&#xFFFD;"));
    return escaped;
}

QString SafeText::htmlText(const std::string& utf8) {
    return htmlText(QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())));
}

QString SafeText::httpUrl(const QString& url) {
    int begin = 0;
    int end = url.size();
    while (begin < end && isUrlSpace(url.at(begin))) ++begin;
    while (end > begin && isUrlSpace(url.at(end - 1))) --end;
    const QString trimmed = url.mid(begin, end - begin);
    const int colon = trimmed.indexOf(QLatin1Char(':'));
    if (colon < 0) return QString();
    const QString scheme = trimmed.left(colon).toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return QString();
    return trimmed;
}

QString SafeText::httpUrl(const std::string& utf8) {
    return httpUrl(QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())));
}

QString SafeText::localFileUrl(const QString& path) {
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

bool SafeText::isFileId(const QString& name) { return name.size() == 40 && isHexRun(name, 0, 40); }

bool SafeText::isStoredName(const QString& name) {
    if (isFileId(name)) return true;
    return name.size() == 43 && name.at(2) == QLatin1Char('/') && isHexRun(name, 0, 2)
        && isHexRun(name, 3, 40) && name.left(2).compare(name.mid(3, 2), Qt::CaseInsensitive) == 0;
}

QString SafeText::safeExtension(const QString& extension) {
    if (extension.size() < 2 || extension.size() > 11 || extension.at(0) != QLatin1Char('.'))
        return QString();
    for (int i = 1; i < extension.size(); ++i) {
        const ushort u = extension.at(i).unicode();
        const bool ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')
                        || u == '_';
        if (!ok) return QString();
    }
    return extension;
}

QString SafeText::fileNamePart(const QString& name, int maxBytes) {
    QString kept;
    kept.reserve(name.size());
    int bytes = 0;
    const QVector<uint> codePoints = name.toUcs4();
    for (uint codePoint : codePoints) {
        if (isNameForbidden(codePoint)) continue;
        const int width = utf8Length(codePoint);
        if (bytes + width > maxBytes) break;
        bytes += width;
        kept.append(QString::fromUcs4(&codePoint, 1));
    }
    if (kept == QLatin1String(".") || kept == QLatin1String("..")) return QString();
    return kept;
}

QString SafeText::firstFileName(std::initializer_list<QString> candidates) {
    for (const QString& candidate : candidates) {
        QString name = fileNamePart(candidate);
        if (!name.isEmpty()) return name;
    }
    return QString();
}

namespace {

QString dateText(int64_t seconds, bool local) {
    const time_t t = static_cast<time_t>(seconds);
    if (static_cast<int64_t>(t) != seconds) return QString();
    struct tm parts {};
    if (!(local ? localtime_r(&t, &parts) : gmtime_r(&t, &parts))) return QString();
    char text[64];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    if (n == 0) return QString();
    return QString::fromLatin1(text, static_cast<int>(n));
}

} // namespace

QString SafeText::utcDateText(int64_t seconds) { return dateText(seconds, false); }

QString SafeText::localDateText(int64_t seconds) { return dateText(seconds, true); }

long long SafeText::leadingNumber(const QString& text) {
    int i = 0;
    while (i < text.size() && text.at(i).isSpace()) ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    for (; i < text.size(); ++i) {
        const ushort u = text.at(i).unicode();
        if (u < '0' || u > '9') break;
        if (value > 100000000000000000LL) break;  // far beyond any year; stop before overflow
        value = value * 10 + (u - '0');
    }
    return negative ? -value : value;
}

QString SafeText::stripMarkup(const QString& text) {
    // One pass gives what repeating the three removals gives: the kept text never holds a
    // bracket, so the first bracket of what is left always lies ahead of the scan.
    QString kept;
    kept.reserve(text.size());
    bool inTag = false;
    for (QChar c : text) {
        if (inTag) {
            if (c == QLatin1Char('>')) inTag = false;
        } else if (c == QLatin1Char('<')) {
            inTag = true;
        } else if (c == QLatin1Char('>')) {
            kept.truncate(0);  // a ">" that no "<" opens ends a tag begun before the text
        } else {
            kept.append(c);
        }
    }
    return kept;
}
