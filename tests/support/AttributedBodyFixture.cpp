#include "AttributedBodyFixture.h"

#include <algorithm>

namespace testkit {

std::string attributedBodyOf(const std::string& text) { return attributedBodyOf(text, text.size()); }

std::string attributedBodyOf(const std::string& text, std::size_t declaredBytes) {
    static const char HEAD[] = "\x04\x0bstreamtyped\x81\xe8\x03\x84\x01\x40\x84\x84\x84\x12NSAttributedString"
                               "\x00\x84\x84\x08NSObject\x00\x85\x92\x84\x84\x84\x08NSString\x01\x94\x84\x01\x2b";
    static const char TAIL[] = "\x92\x84\x84\x84\x0cNSDictionary\x00\x94\x84\x01i\x01\x92\x84\x96\x96"
                               "\x1d__kIMMessagePartAttributeName\x86\x92\x84\x84\x84\x08NSNumber\x00"
                               "\x84\x84\x07NSValue\x00\x94\x84\x01*\x84\x99\x99\x00\x86\x86\x86";
    std::string out(HEAD, sizeof(HEAD) - 1);
    const std::size_t size = declaredBytes;
    auto littleEndian = [&out](std::size_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    if (size < 0x80) {
        out.push_back(static_cast<char>(size));
    } else if (size <= 0xffff) {
        out.push_back('\x81');
        littleEndian(size, 2);
    } else {
        out.push_back('\x82');
        littleEndian(size, 4);
    }
    out += text;
    // The attribute run: part 0 over the whole text (its length as a typedstream integer).
    out += std::string("\x86\x84\x02iI\x01", 6);
    out.push_back(static_cast<char>(std::min<std::size_t>(text.size(), 0x7f)));
    out.append(TAIL, sizeof(TAIL) - 1);
    return out;
}

} // namespace testkit
