#include "pages/LongText.h"

namespace {

void writeNote(HtmlBuilder& out, long long totalChars, int shownChars, LongText::Note note) {
    out.raw("<span class=\"chat-cut\">").raw(LongText::noteText(totalChars, shownChars, note)).raw("</span>");
}

bool isContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

} // namespace

QString LongText::noteText(long long totalChars, int shownChars, Note note) {
    if (note == Note::SeeExport) return QStringLiteral("……（消息过长，共 %1 字，完整内容请导出查看）").arg(totalChars);
    return QStringLiteral("……（消息过长，共 %1 字，仅显示前 %2 字）").arg(totalChars).arg(shownChars);
}

long long LongText::length(const QString& text) {
    long long chars = 0;
    const int size = text.size();
    for (int i = 0; i < size; ++i, ++chars) {
        if (text.at(i).isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) ++i;
    }
    return chars;
}

void LongText::write(HtmlBuilder& out, const QString& text, int maxChars, Note note) {
    if (maxChars <= 0 || text.size() <= maxChars) {
        out.text(text);
        return;
    }
    // The UTF-16 index after the first maxChars characters.
    const int size = text.size();
    int end = 0;
    for (int chars = 0; chars < maxChars && end < size; ++chars) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < size && text.at(end + 1).isLowSurrogate();
        end += pair ? 2 : 1;
    }
    if (end >= size) {
        out.text(text);
        return;
    }
    out.text(text.left(end));
    writeNote(out, length(text), maxChars, note);
}

void LongText::write(HtmlBuilder& out, const std::string& utf8, int maxChars, Note note) {
    // No more bytes than the bound: no more characters either.
    if (maxChars <= 0 || utf8.size() <= static_cast<std::size_t>(maxChars)) {
        out.text(utf8);
        return;
    }
    if (!HtmlBuilder::isPlainUtf8(utf8.data(), utf8.size())) {
        write(out, QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())), maxChars, note);
        return;
    }
    // Every character of plain UTF-8 has one leading byte: the cut is at the leading byte of
    // character maxChars + 1.
    const std::size_t size = utf8.size();
    std::size_t end = 0;
    long long chars = 0;
    for (; end < size; ++end) {
        if (isContinuation(utf8[end])) continue;
        if (chars == maxChars) break;
        ++chars;
    }
    if (end >= size) {
        out.text(utf8);
        return;
    }
    long long total = chars;
    for (std::size_t i = end; i < size; ++i)
        if (!isContinuation(utf8[i])) ++total;
    out.text(utf8.substr(0, end));
    writeNote(out, total, maxChars, note);
}
