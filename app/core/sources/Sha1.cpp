#include "sources/Sha1.h"

#include <algorithm>
#include <cstring>

namespace {

inline std::uint32_t rotateLeft(std::uint32_t value, unsigned bits) {
    return (value << bits) | (value >> (32 - bits));
}

} // namespace

Sha1::Sha1() { reset(); }

void Sha1::reset() {
    state[0] = 0x67452301u;
    state[1] = 0xEFCDAB89u;
    state[2] = 0x98BADCFEu;
    state[3] = 0x10325476u;
    state[4] = 0xC3D2E1F0u;
    pending = 0;
    blocks = 0;
}

// One step with the variables renamed instead of moved: z gets the new value, w is rotated.
#define SHA1_STEP(f, k, v, w, x, y, z, word)                   \
    do {                                                       \
        z += rotateLeft(v, 5) + (f) + (k) + (word);            \
        w = rotateLeft(w, 30);                                 \
    } while (0)

void Sha1::transform(const unsigned char* block) {
    std::uint32_t m[80];
    for (unsigned i = 0; i < 16; ++i) {
        m[i] = (std::uint32_t(block[4 * i]) << 24) | (std::uint32_t(block[4 * i + 1]) << 16) |
               (std::uint32_t(block[4 * i + 2]) << 8) | std::uint32_t(block[4 * i + 3]);
    }
    for (unsigned i = 16; i < 80; ++i) m[i] = rotateLeft(m[i - 3] ^ m[i - 8] ^ m[i - 14] ^ m[i - 16], 1);

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // Four rounds of twenty steps, five steps per pass so the names come back round.
    for (unsigned i = 0; i < 20; i += 5) {
        SHA1_STEP((b & c) | (~b & d), 0x5A827999u, a, b, c, d, e, m[i]);
        SHA1_STEP((a & b) | (~a & c), 0x5A827999u, e, a, b, c, d, m[i + 1]);
        SHA1_STEP((e & a) | (~e & b), 0x5A827999u, d, e, a, b, c, m[i + 2]);
        SHA1_STEP((d & e) | (~d & a), 0x5A827999u, c, d, e, a, b, m[i + 3]);
        SHA1_STEP((c & d) | (~c & e), 0x5A827999u, b, c, d, e, a, m[i + 4]);
    }
    for (unsigned i = 20; i < 40; i += 5) {
        SHA1_STEP(b ^ c ^ d, 0x6ED9EBA1u, a, b, c, d, e, m[i]);
        SHA1_STEP(a ^ b ^ c, 0x6ED9EBA1u, e, a, b, c, d, m[i + 1]);
        SHA1_STEP(e ^ a ^ b, 0x6ED9EBA1u, d, e, a, b, c, m[i + 2]);
        SHA1_STEP(d ^ e ^ a, 0x6ED9EBA1u, c, d, e, a, b, m[i + 3]);
        SHA1_STEP(c ^ d ^ e, 0x6ED9EBA1u, b, c, d, e, a, m[i + 4]);
    }
    for (unsigned i = 40; i < 60; i += 5) {
        SHA1_STEP((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, a, b, c, d, e, m[i]);
        SHA1_STEP((a & b) | (a & c) | (b & c), 0x8F1BBCDCu, e, a, b, c, d, m[i + 1]);
        SHA1_STEP((e & a) | (e & b) | (a & b), 0x8F1BBCDCu, d, e, a, b, c, m[i + 2]);
        SHA1_STEP((d & e) | (d & a) | (e & a), 0x8F1BBCDCu, c, d, e, a, b, m[i + 3]);
        SHA1_STEP((c & d) | (c & e) | (d & e), 0x8F1BBCDCu, b, c, d, e, a, m[i + 4]);
    }
    for (unsigned i = 60; i < 80; i += 5) {
        SHA1_STEP(b ^ c ^ d, 0xCA62C1D6u, a, b, c, d, e, m[i]);
        SHA1_STEP(a ^ b ^ c, 0xCA62C1D6u, e, a, b, c, d, m[i + 1]);
        SHA1_STEP(e ^ a ^ b, 0xCA62C1D6u, d, e, a, b, c, m[i + 2]);
        SHA1_STEP(d ^ e ^ a, 0xCA62C1D6u, c, d, e, a, b, m[i + 3]);
        SHA1_STEP(c ^ d ^ e, 0xCA62C1D6u, b, c, d, e, a, m[i + 4]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    ++blocks;
}

#undef SHA1_STEP

void Sha1::update(const char* bytes, std::size_t size) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    if (pending > 0) {
        std::size_t take = std::min(size, sizeof(buffer) - pending);
        std::memcpy(buffer + pending, in, take);
        pending += take;
        in += take;
        size -= take;
        if (pending < sizeof(buffer)) return;
        transform(buffer);
        pending = 0;
    }
    while (size >= sizeof(buffer)) {
        transform(in);
        in += sizeof(buffer);
        size -= sizeof(buffer);
    }
    if (size > 0) {
        std::memcpy(buffer, in, size);
        pending = size;
    }
}

void Sha1::update(const std::string& bytes) { update(bytes.data(), bytes.size()); }

void Sha1::update(std::istream& in) {
    char block[64];
    while (in) {
        in.read(block, sizeof(block));
        std::streamsize got = in.gcount();
        if (got <= 0) break;
        update(block, static_cast<std::size_t>(got));
    }
}

std::string Sha1::final() {
    const std::uint64_t bits = (blocks * 64 + pending) * 8;
    unsigned char tail[72] = {0x80};
    // Pad to 56 bytes modulo 64, then the 64-bit big-endian length.
    std::size_t padding = pending < 56 ? 56 - pending : 120 - pending;
    for (unsigned i = 0; i < 8; ++i) tail[padding + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    update(reinterpret_cast<const char*>(tail), padding + 8);

    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(40);
    for (std::uint32_t word : state) {
        for (int shift = 28; shift >= 0; shift -= 4) hex.push_back(digits[(word >> shift) & 0xF]);
    }
    reset();
    return hex;
}

std::string Sha1::hex(const std::string& bytes) {
    Sha1 sha;
    sha.update(bytes);
    return sha.final();
}
