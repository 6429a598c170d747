#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

// SHA-1 (FIPS 180-1) over bytes. An iTunes backup stores each file under the lowercase hex
// SHA-1 of its domain, "-" and its relative path.
//
//     Sha1 sha;
//     sha.update(domain);
//     sha.update("-");
//     sha.update(relativePath);
//     std::string storedName = sha.final();   // 40 lowercase hex digits; sha is reset
class Sha1 {
public:
    Sha1();

    // Back to the initial state: the FIPS 180-1 chaining values, nothing pending.
    void reset();
    void update(const std::string& bytes);
    void update(const char* bytes, std::size_t size);
    // Reads the stream to its end, 64 bytes at a time.
    void update(std::istream& in);
    // Pads, finishes and returns the digest as 40 lowercase hex digits, then resets.
    std::string final();

    // The digest of one text.
    static std::string hex(const std::string& bytes);

private:
    void transform(const unsigned char* block);

    std::uint32_t state[5];
    unsigned char buffer[64];
    std::size_t pending = 0;       // bytes waiting in buffer
    std::uint64_t blocks = 0;      // 64-byte blocks transformed
};
