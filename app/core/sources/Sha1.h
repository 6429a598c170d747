#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <string>

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

// SHA-1 (FIPS 180-1) over bytes, computed by OpenSSL (with the processor's SHA instructions
// where it has them: a manifest check digests every row's name). An iTunes backup stores each
// file under the lowercase hex SHA-1 of its domain, "-" and its relative path.
//
//     Sha1 sha;
//     sha.update(domain);
//     sha.update("-");
//     sha.update(relativePath);
//     std::string storedName = sha.final();   // 40 lowercase hex digits; sha is reset
//
// One object serves one digest at a time; reusing it for many digests is cheaper than making
// one per digest.
class Sha1 {
public:
    Sha1();
    ~Sha1();
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;

    // Back to the initial state: nothing digested yet.
    void reset();
    void update(const std::string& bytes);
    void update(const char* bytes, std::size_t size);
    // Reads the stream to its end.
    void update(std::istream& in);
    // Finishes and returns the digest as 40 lowercase hex digits, then resets.
    std::string final();
    // The same into `hex` (40 characters, no terminator), without a string to allocate.
    void final(char* hex);

    // The digest of one text.
    static std::string hex(const std::string& bytes);

private:
    struct ContextFree {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextFree> context;
};
