#include "pages/HtmlBuilder.h"

#include "pages/SafeText.h"

bool HtmlBuilder::isPlainUtf8(const char* bytes, size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return false;
    size_t i = 0;
    while (i < size) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t need;
        unsigned lowest;
        unsigned code;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
            lowest = 0x80;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            lowest = 0x800;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            lowest = 0x10000;
            code = c & 0x07;
        } else {
            return false;
        }
        if (size - i <= need) return false;
        for (size_t k = 1; k <= need; ++k) {
            const unsigned char t = p[i + k];
            if ((t & 0xC0) != 0x80) return false;
            code = (code << 6) | (t & 0x3F);
        }
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += need + 1;
    }
    return true;
}

HtmlBuilder& HtmlBuilder::text(const std::string& utf8) {
    if (!isPlainUtf8(utf8.data(), utf8.size())) return raw(SafeText::htmlText(utf8));
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    const char* run = p;
    for (; p != end; ++p) {
        const char* entity;
        switch (*p) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case '\0': entity = "&#xFFFD;"; break;
        default: continue;
        }
        out.append(run, static_cast<int>(p - run));
        out.append(entity);
        run = p + 1;
    }
    out.append(run, static_cast<int>(end - run));
    return *this;
}

HtmlBuilder& HtmlBuilder::text(const QString& text) { return raw(SafeText::htmlText(text)); }
