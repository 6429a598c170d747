#include "sources/Sha1.h"

#include <openssl/evp.h>

#include <new>
#include <stdexcept>

namespace {

// The SHA-1 method, fetched once: an implicit fetch on every digest costs more than the digest
// of a short name. Kept for the life of the process.
const EVP_MD* sha1Method() {
    static const EVP_MD* const method = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA1", nullptr);
        return fetched ? fetched : EVP_sha1();
    }();
    return method;
}

} // namespace

void Sha1::ContextFree::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha1::Sha1() : context(EVP_MD_CTX_new()) {
    if (!context) throw std::bad_alloc();
    reset();
}

Sha1::~Sha1() = default;

void Sha1::reset() {
    if (EVP_DigestInit_ex(context.get(), sha1Method(), nullptr) != 1)
        throw std::runtime_error("SHA-1 cannot be started");
}

void Sha1::update(const char* bytes, std::size_t size) {
    if (size > 0 && EVP_DigestUpdate(context.get(), bytes, size) != 1)
        throw std::runtime_error("SHA-1 cannot take more bytes");
}

void Sha1::update(const std::string& bytes) { update(bytes.data(), bytes.size()); }

void Sha1::update(std::istream& in) {
    char block[65536];
    while (in) {
        in.read(block, sizeof(block));
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        update(block, static_cast<std::size_t>(got));
    }
}

void Sha1::final(char* hex) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &size) != 1 || size != 20)
        throw std::runtime_error("SHA-1 cannot be finished");
    static const char digits[] = "0123456789abcdef";
    for (unsigned i = 0; i < 20; ++i) {
        hex[2 * i] = digits[digest[i] >> 4];
        hex[2 * i + 1] = digits[digest[i] & 0xF];
    }
    reset();
}

std::string Sha1::final() {
    std::string hex(40, '0');
    final(&hex[0]);
    return hex;
}

std::string Sha1::hex(const std::string& bytes) {
    Sha1 sha;
    sha.update(bytes);
    return sha.final();
}
