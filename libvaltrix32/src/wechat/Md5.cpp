#include "wechat/Md5.h"

#include <cstring>

namespace tarvo {
namespace sqlite {
namespace wchat {

namespace {

const unsigned char kPad[64] = {0x80};

// Per-round shift amounts and the sine-derived constants of RFC 1321, step by step.
const unsigned int kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

const unsigned int kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

inline unsigned int rotateLeft(unsigned int x, unsigned int n)
{
    return (x << n) | (x >> (32 - n));
}

} // namespace

void md5_process(md5_state_s* state, const unsigned char* block)
{
    // Words are read byte by byte (little-endian), so the block may have any alignment.
    unsigned int x[16];
    for (int i = 0; i < 16; ++i) {
        const unsigned char* p = block + 4 * i;
        x[i] = static_cast<unsigned int>(p[0]) | (static_cast<unsigned int>(p[1]) << 8) |
               (static_cast<unsigned int>(p[2]) << 16) | (static_cast<unsigned int>(p[3]) << 24);
    }

    unsigned int a = state->abcd[0];
    unsigned int b = state->abcd[1];
    unsigned int c = state->abcd[2];
    unsigned int d = state->abcd[3];

    for (unsigned int i = 0; i < 64; ++i) {
        unsigned int f;
        unsigned int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        const unsigned int rotated = rotateLeft(a + f + kSine[i] + x[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }

    state->abcd[0] += a;
    state->abcd[1] += b;
    state->abcd[2] += c;
    state->abcd[3] += d;
}

void md5_init(md5_state_s* state)
{
    state->count[0] = 0;
    state->count[1] = 0;
    state->abcd[0] = 0x67452301;
    state->abcd[1] = 0xefcdab89;
    state->abcd[2] = 0x98badcfe;
    state->abcd[3] = 0x10325476;
}

void md5_append(md5_state_s* state, const unsigned char* data, int count)
{
    if (count <= 0) {
        return;
    }
    const unsigned char* p = data;
    unsigned int left = static_cast<unsigned int>(count);
    unsigned int offset = (state->count[0] >> 3) & 63;
    const unsigned int bits = left << 3;

    // Bit count, modulo 2^64.
    state->count[1] += left >> 29;
    state->count[0] += bits;
    if (state->count[0] < bits) {
        state->count[1] += 1;
    }

    // Complete a block left over from an earlier call.
    if (offset != 0) {
        const unsigned int copy = (offset + left > 64) ? 64 - offset : left;
        std::memcpy(state->buf + offset, p, copy);
        if (offset + copy < 64) {
            return;
        }
        p += copy;
        left -= copy;
        md5_process(state, state->buf);
    }

    for (; left >= 64; p += 64, left -= 64) {
        md5_process(state, p);
    }

    if (left != 0) {
        std::memcpy(state->buf, p, left);
    }
}

void md5_finish(md5_state_s* state, unsigned char digest[16])
{
    unsigned char length[8];
    for (int i = 0; i < 8; ++i) {
        length[i] = static_cast<unsigned char>(state->count[i >> 2] >> ((i & 3) << 3));
    }
    // Pad to 56 bytes mod 64, then the 64-bit bit count.
    const unsigned int offset = (state->count[0] >> 3) & 63;
    const int padLength = static_cast<int>(((55 - offset) & 63) + 1);
    md5_append(state, kPad, padLength);
    md5_append(state, length, 8);
    for (int i = 0; i < 16; ++i) {
        digest[i] = static_cast<unsigned char>(state->abcd[i >> 2] >> ((i & 3) << 3));
    }
}

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
