#pragma once
// Property lists built to break a reader that recurses, written byte by byte (libplist's own
// writer recurses too, and would fail on them before any reader did):
//
//   nestedXmlPlist(30000)          <plist><array><array>... 30,000 deep
//   nestedBinaryPlist(50000)       "bplist00", each array holding the next, 50,000 deep
//   sharedBinaryPlist(40)          40 arrays each holding the next one twice: 2^40 objects
//                                  once every reference is followed, in a few hundred bytes
//   cyclicBinaryPlist()            an array that holds itself
//   sharedDataBinaryPlist(500000, 1024)
//                                  an array referring 500,000 times to one 1 KB data object:
//                                  2 MB of file, half a gigabyte once every reference is built
//   wideXmlPlist(4700000)          an XML list of 4.7 million elements in all, flat
//
// The binary ones are well-formed: trailer, offset table and references all in bounds.

#include <cstddef>
#include <cstdint>
#include <string>

namespace testkit {

std::string nestedXmlPlist(int depth);
std::string nestedBinaryPlist(int depth);
std::string sharedBinaryPlist(int levels);
std::string cyclicBinaryPlist();
std::string sharedDataBinaryPlist(std::uint32_t references, std::size_t dataBytes);
std::string wideXmlPlist(long long elements);

} // namespace testkit
