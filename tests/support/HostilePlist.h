#pragma once
// Property lists built to break a reader that recurses, written byte by byte (libplist's own
// writer recurses too, and would fail on them before any reader did):
//
//   nestedXmlPlist(30000)          <plist><array><array>... 30,000 deep
//   nestedBinaryPlist(50000)       "bplist00", each array holding the next, 50,000 deep
//   sharedBinaryPlist(40)          40 arrays each holding the next one twice: 2^40 objects
//                                  once every reference is followed, in a few hundred bytes
//   cyclicBinaryPlist()            an array that holds itself
//
// The binary ones are well-formed: trailer, offset table and references all in bounds.

#include <string>

namespace testkit {

std::string nestedXmlPlist(int depth);
std::string nestedBinaryPlist(int depth);
std::string sharedBinaryPlist(int levels);
std::string cyclicBinaryPlist();

} // namespace testkit
