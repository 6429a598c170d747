#pragma once

// The attributedBody iOS keeps beside (and, since iOS 16, often instead of) a message's text:
// an NSAttributedString archived in Apple's typedstream format, with the text as its NSString
// and the one attribute iOS writes (the message part number). The text's byte count is written
// as typedstream writes it: one byte below 0x80, else 0x81 and two bytes, else 0x82 and four
// bytes, little-endian.

#include <cstddef>
#include <string>

namespace testkit {

std::string attributedBodyOf(const std::string& text);
// The same with the byte count written as `declaredBytes` (the form its size takes), more than
// the text has, as some phones write it: the count runs past the text into the attributes.
std::string attributedBodyOf(const std::string& text, std::size_t declaredBytes);

} // namespace testkit
