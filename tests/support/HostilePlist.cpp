#include "HostilePlist.h"

#include <cstdint>
#include <vector>

namespace testkit {

namespace {

void putNumber(std::string& out, std::uint64_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// A binary property list of arrays only: object i holds the objects children[i], object 0 is the
// top. References and offsets are 4 and 8 bytes wide.
std::string arraysPlist(const std::vector<std::vector<std::uint32_t>>& children) {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& refs : children) {
        offsets.push_back(out.size());
        if (refs.size() < 15) {
            out.push_back(static_cast<char>(0xA0 | refs.size()));
        } else {
            out.push_back(static_cast<char>(0xAF));
            out.push_back(static_cast<char>(0x13));
            putNumber(out, refs.size(), 8);
        }
        for (std::uint32_t ref : refs) putNumber(out, ref, 4);
    }
    const std::uint64_t table = out.size();
    for (std::uint64_t offset : offsets) putNumber(out, offset, 8);
    out.append(6, '\0');
    out.push_back(8);  // offset width
    out.push_back(4);  // reference width
    putNumber(out, children.size(), 8);
    putNumber(out, 0, 8);
    putNumber(out, table, 8);
    return out;
}

} // namespace

std::string nestedXmlPlist(int depth) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    for (int i = 0; i < depth; ++i) out += "<array>";
    for (int i = 0; i < depth; ++i) out += "</array>";
    return out + "</plist>\n";
}

std::string nestedBinaryPlist(int depth) {
    std::vector<std::vector<std::uint32_t>> children(static_cast<std::size_t>(depth));
    for (int i = 0; i + 1 < depth; ++i) children[static_cast<std::size_t>(i)] = {static_cast<std::uint32_t>(i + 1)};
    return arraysPlist(children);
}

std::string sharedBinaryPlist(int levels) {
    std::vector<std::vector<std::uint32_t>> children(static_cast<std::size_t>(levels));
    for (int i = 0; i + 1 < levels; ++i) {
        const auto next = static_cast<std::uint32_t>(i + 1);
        children[static_cast<std::size_t>(i)] = {next, next};
    }
    return arraysPlist(children);
}

std::string cyclicBinaryPlist() { return arraysPlist({{0}}); }

} // namespace testkit
