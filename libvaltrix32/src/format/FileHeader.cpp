#include "format/FileHeader.h"

#include <algorithm>
#include <cstring>

namespace tarvo {
namespace sqlite {

namespace {

const char MAGIC[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

} // namespace

FileHeader::FileHeader(const unsigned char* header) { std::memcpy(bytes.data(), header, SIZE); }

bool FileHeader::magicSound() const { return std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) == 0; }

void FileHeader::setMagic() { std::memcpy(bytes.data(), MAGIC, sizeof MAGIC); }

unsigned int FileHeader::pageSize() const {
    const unsigned int stored = (static_cast<unsigned int>(bytes[16]) << 8) | bytes[17];
    const unsigned int size = stored == 1 ? 65536u : stored;
    return size >= 512 && (size & (size - 1)) == 0 ? size : 0;
}

void FileHeader::setPageSize(unsigned int size) {
    const unsigned int stored = size == 65536 ? 1 : size;
    bytes[16] = static_cast<unsigned char>(stored >> 8);
    bytes[17] = static_cast<unsigned char>(stored);
}

void FileHeader::setPageCount(std::uint32_t pages) {
    if (changeCounter() == 0) setField(24, 1);
    setField(28, pages);
    setField(92, changeCounter());
}

void FileHeader::setPageCountUnstamped(std::uint32_t pages) {
    setField(28, pages);
    setField(92, changeCounter() + 1);
}

bool FileHeader::restZeroed() const {
    return std::all_of(bytes.begin() + 24, bytes.end(), [](unsigned char b) { return b == 0; });
}

void FileHeader::setField(unsigned int offset, std::uint32_t value) {
    bytes[offset] = static_cast<unsigned char>(value >> 24);
    bytes[offset + 1] = static_cast<unsigned char>(value >> 16);
    bytes[offset + 2] = static_cast<unsigned char>(value >> 8);
    bytes[offset + 3] = static_cast<unsigned char>(value);
}

} // namespace sqlite
} // namespace tarvo
