#pragma once
// A short text held in place: up to 23 bytes in the object itself (a date "YYYY-MM-DD
// HH:MM:SS" fits), a longer one in a SharedText. A std::string of 19 bytes costs 32 bytes in
// its row and 32 more on the heap; this costs the 32 in the row. It reads as a std::string (a
// copy) wherever one is taken, compares by its bytes and is set from any text.

#include "scan/SharedText.h"

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

class InlineText {
public:
    InlineText() = default;
    InlineText(const std::string& text) { assign(text.data(), text.size()); }
    InlineText(const char* text) {
        if (text) assign(text, std::strlen(text));
    }

    operator std::string() const { return str(); }
    std::string str() const { return std::string(view()); }
    std::string_view view() const {
        return length == kLong ? std::string_view(longText.str()) : std::string_view(local, length);
    }
    std::size_t size() const { return view().size(); }
    bool empty() const { return length == 0; }

    friend bool operator==(const InlineText& a, const InlineText& b) { return a.view() == b.view(); }
    friend bool operator==(const InlineText& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const std::string& a, const InlineText& b) { return a == b.view(); }
    friend bool operator==(const InlineText& a, const char* b) { return a.view() == std::string_view(b ? b : ""); }
    friend bool operator!=(const InlineText& a, const InlineText& b) { return !(a == b); }
    friend bool operator!=(const InlineText& a, const std::string& b) { return !(a == b); }
    friend bool operator!=(const InlineText& a, const char* b) { return !(a == b); }
    friend bool operator<(const InlineText& a, const InlineText& b) { return a.view() < b.view(); }
    friend bool operator>(const InlineText& a, const InlineText& b) { return b < a; }
    friend bool operator<=(const InlineText& a, const InlineText& b) { return !(b < a); }
    friend bool operator>=(const InlineText& a, const InlineText& b) { return !(a < b); }
    friend std::ostream& operator<<(std::ostream& out, const InlineText& text) { return out << text.view(); }

private:
    static constexpr std::size_t kInline = 23;
    static constexpr unsigned char kLong = 0xff;  // the text is in longText

    void assign(const char* data, std::size_t size) {
        if (size <= kInline) {
            if (size) std::memcpy(local, data, size);
            length = static_cast<unsigned char>(size);
        } else {
            longText = std::string(data, size);
            length = kLong;
        }
    }

    char local[kInline] = {};
    unsigned char length = 0;  // bytes in `local`, or kLong
    SharedText longText;
};
