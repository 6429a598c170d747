#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarvo {
namespace sqlite {

// A hash of a page's bytes, for finding repeated images (a repeat is always compared byte for
// byte) and for telling that a page read again is the one read before: four independent lanes
// of 64-bit words, so that a page costs about a cycle a word.
class PageHash {
public:
    static std::uint64_t of(const unsigned char* bytes, std::size_t size) {
        const std::uint64_t K1 = 0x9E3779B185EBCA87ull, K2 = 0xC2B2AE3D27D4EB4Full;
        std::uint64_t lane[4] = {K1, K2, K1 ^ K2, size};
        std::size_t i = 0;
        for (; i + 32 <= size; i += 32) {
            for (unsigned int l = 0; l < 4; ++l) {
                std::uint64_t w;
                std::memcpy(&w, bytes + i + 8 * l, 8);
                lane[l] = (lane[l] ^ w) * K1;
                lane[l] ^= lane[l] >> 29;
            }
        }
        std::uint64_t h = size;
        for (; i < size; ++i) h = (h ^ bytes[i]) * K2;
        for (unsigned int l = 0; l < 4; ++l) h = (h ^ lane[l]) * K2 + (h >> 31);
        h ^= h >> 33;
        h *= K1;
        h ^= h >> 29;
        return h;
    }

    PageHash() = delete;
};

} // namespace sqlite
} // namespace tarvo
