#pragma once

#include <string>

#include <plist/plist.h>

namespace testkit {

// The binary form ("bplist00") of a property list built with libplist; frees `root`.
std::string binaryPlistBytes(plist_t root);

} // namespace testkit
