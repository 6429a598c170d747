/*
 * Checks Sha1 against fixed digests and against the test kit's own SHA-1 for generated bytes. The
 * remaining tests cover the ways of feeding it: in two pieces, from a stream, and again after
 * final() on the same object.
 */
#include "sources/Sha1.h"

#include "BackupNames.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

struct Vector {
    const char* name;
    std::string input;
    const char* digest;
};

TEST(Sha1, PublishedVectors) {
    const Vector vectors[] = {
        {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"sms.db stored name", "HomeDomain-Library/SMS/sms.db", "3d0d7e5fb2ce288813306e4d4636395e047a3d28"},
        {"address book stored name", "HomeDomain-Library/AddressBook/AddressBook.sqlitedb",
         "31bb7ba8914766d4ba40d6dfb6113c8b614be442"},
    };
    for (const Vector& v : vectors) {
        EXPECT_EQ(Sha1::hex(v.input), v.digest) << v.name;
    }
}

// Padding adds one byte and an 8-byte length: 55 bytes just fill a block (55 + 1 + 8 = 64), while
// 56 need a second one.
TEST(Sha1, PaddingBoundariesMatchQt) {
    // Lengths around the 56-byte padding limit and the 64-byte block, and binary bytes.
    for (std::size_t length : {1u, 54u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 1000u}) {
        std::string input;
        for (std::size_t i = 0; i < length; ++i) input.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
        EXPECT_EQ(Sha1::hex(input), testkit::sha1Hex(input)) << "length " << length;
    }
}

TEST(Sha1, PiecewiseUpdatesEqualOneUpdate) {
    std::string input;
    for (int i = 0; i < 300; ++i) input.push_back(static_cast<char>(i));
    const std::string whole = Sha1::hex(input);
    // Cuts run from 0 (an empty first piece) to 294; cut 70, for example, leaves 6 bytes pending
    // after one full block.
    for (std::size_t cut = 0; cut <= input.size(); cut += 7) {
        Sha1 sha;
        sha.update(input.substr(0, cut));
        sha.update(input.data() + cut, input.size() - cut);
        EXPECT_EQ(sha.final(), whole) << "cut at " << cut;
    }
}

TEST(Sha1, StreamOfOneMillionA) {
    // 1000000 is 15625 * 64, so the padding takes a block of its own.
    std::istringstream in(std::string(1000000, 'a'));
    Sha1 sha;
    sha.update(in);
    EXPECT_EQ(sha.final(), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1, FinalResetsForTheNextDigest) {
    Sha1 sha;
    sha.update(std::string("first text"));
    sha.final();
    sha.update(std::string("abc"));
    EXPECT_EQ(sha.final(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // With no update since the last final(), this is the digest of empty input.
    EXPECT_EQ(sha.final(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

} // namespace
