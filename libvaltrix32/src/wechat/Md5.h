#pragma once

// MD5 message digest (RFC 1321). Used to name a WeChat conversation's chat table:
// "Chat_" followed by the lowercase hex digest of the partner's user name.
//
// The functions keep the classic md5_init / md5_append / md5_finish names but live in
// this library's namespace with C++ linkage, so their exported symbols never collide
// with another library's MD5 of the same names loaded into the same process.

namespace tarvo {
namespace sqlite {
namespace wchat {

// One digest in progress; owned by the caller, no heap use.
struct md5_state_s {
    unsigned int count[2]; // message length in bits, modulo 2^64, low word first
    unsigned int abcd[4];  // chaining words A, B, C, D
    unsigned char buf[64]; // bytes of the current, incomplete block
};

void md5_init(md5_state_s* state);
// Appends count bytes; a count of 0 or less does nothing. data may have any alignment.
void md5_append(md5_state_s* state, const unsigned char* data, int count);
// Pads, appends the bit length and writes A, B, C, D as 16 little-endian bytes.
void md5_finish(md5_state_s* state, unsigned char digest[16]);
// The compression of one 64-byte block.
void md5_process(md5_state_s* state, const unsigned char* block);

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
