#pragma once
// Builds a page as UTF-8 bytes. Fixed markup goes in with raw(); anything taken from
// recovered data goes in with text(), which writes `&`, `<`, `>` and `"` as character
// references, and a NUL (which a page would drop) as U+FFFD. text() of UTF-8 bytes gives exactly the bytes of
// SafeText::htmlText(...).toUtf8(), but escapes valid UTF-8 in place without a detour
// through UTF-16 (pages of tens of thousands of messages are written this way).

#include <QByteArray>
#include <QString>

#include <string>

class HtmlBuilder {
public:
    void reserve(int bytes) { out.reserve(bytes); }
    int size() const { return out.size(); }

    HtmlBuilder& raw(const char* latin) {
        out.append(latin);
        return *this;
    }
    HtmlBuilder& raw(const QByteArray& bytes) {
        out.append(bytes);
        return *this;
    }
    HtmlBuilder& raw(const QString& text) {
        out.append(text.toUtf8());
        return *this;
    }
    HtmlBuilder& number(long long value) {
        out.append(QByteArray::number(value));
        return *this;
    }
    HtmlBuilder& text(const std::string& utf8);
    HtmlBuilder& text(const QString& text);

    const QByteArray& bytes() const { return out; }
    QByteArray take() { return std::move(out); }

    // Whether `bytes` is UTF-8 that Qt decodes without change: well-formed, no surrogate, no
    // overlong form, nothing above U+10FFFF, no leading byte-order mark.
    static bool isPlainUtf8(const char* bytes, size_t size);

private:
    QByteArray out;
};
