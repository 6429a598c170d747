#pragma once

#include <cstddef>
#include <string>

namespace tarvo {
namespace sqlite {
namespace isms {

// The plain text of a message's attributedBody: an NSAttributedString archived in Apple's
// typedstream format ("\x04\x0bstreamtyped" ...). The text is the bytes of the first NSString
// of the stream: after its class name come the type tag "\x84\x01+" and the byte count, one
// byte below 0x80, or 0x81 and two bytes, or 0x82 and four bytes, little-endian.
//
// A count that runs past the text into the attributes after it (and maybe past the blob's
// end), as some phones write it, gives the text before them: the bytes from the count on that
// read as UTF-8, when the first that does not is the end-of-object byte 0x86 that closes the
// string (never the first byte of a UTF-8 character).
//
// Bounded: nothing is read past the blob, the search for the class name stops at its end, and
// a blob of another shape (no stream head, no NSString, a count beyond the blob that is not
// one running into the attributes, as in a blob cut inside its text) gives false and no text. Otherwise the bytes are given as they are stored, like a live text
// column, a NUL among them included.
class AttributedBody {
public:
    static bool plainText(const void* blob, std::size_t bytes, std::string& text);

    AttributedBody() = delete;
};

} // namespace isms
} // namespace sqlite
} // namespace tarvo
