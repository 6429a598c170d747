#include "HostilePlist.h"

#include <cstdint>
#include <vector>

namespace testkit {

namespace {

void putNumber(std::string& out, std::uint64_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The marker of an object of `type` holding `count` items or bytes, with its count.
void putMarker(std::string& out, unsigned type, std::uint64_t count) {
    if (count < 15) {
        out.push_back(static_cast<char>((type << 4) | count));
    } else {
        out.push_back(static_cast<char>((type << 4) | 0x0F));
        out.push_back(static_cast<char>(0x13));
        putNumber(out, count, 8);
    }
}

// A binary property list of the given encoded objects, object 0 the top. References are 4 bytes
// wide, offsets 8.
std::string assemble(const std::vector<std::string>& objects) {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    const std::uint64_t table = out.size();
    for (std::uint64_t offset : offsets) putNumber(out, offset, 8);
    out.append(6, '\0');
    out.push_back(8);  // offset width
    out.push_back(4);  // reference width
    putNumber(out, objects.size(), 8);
    putNumber(out, 0, 8);
    putNumber(out, table, 8);
    return out;
}

std::string arrayObject(const std::vector<std::uint32_t>& refs) {
    std::string out;
    putMarker(out, 0xA, refs.size());
    for (std::uint32_t ref : refs) putNumber(out, ref, 4);
    return out;
}

// A binary property list of arrays only: object i holds the objects children[i].
std::string arraysPlist(const std::vector<std::vector<std::uint32_t>>& children) {
    std::vector<std::string> objects;
    for (const auto& refs : children) objects.push_back(arrayObject(refs));
    return assemble(objects);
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

namespace testkit {

std::string sharedDataBinaryPlist(std::uint32_t references, std::size_t dataBytes) {
    std::string data;
    putMarker(data, 0x4, dataBytes);
    data.append(dataBytes, '\x5A');
    return assemble({arrayObject(std::vector<std::uint32_t>(references, 1)), data});
}

std::string wideXmlPlist(long long elements) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>";
    out.reserve(out.size() + static_cast<std::size_t>(elements) * 7 + 32);
    // <plist> and <array> are elements too.
    for (long long i = 2; i < elements; ++i) out += "<true/>";
    return out + "</array></plist>\n";
}

} // namespace testkit
