#include "wechat/Md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace tarvo::sqlite::wchat;

namespace {

std::string hexOf(const unsigned char digest[16])
{
    std::string hex;
    char two[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// Digest of text appended in pieces of at most `piece` bytes (0: one call).
std::string md5Hex(const std::string& text, size_t piece = 0)
{
    md5_state_s state;
    md5_init(&state);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    if (piece == 0) {
        md5_append(&state, bytes, static_cast<int>(text.size()));
    } else {
        for (size_t at = 0; at < text.size(); at += piece) {
            const size_t n = std::min(piece, text.size() - at);
            md5_append(&state, bytes + at, static_cast<int>(n));
        }
    }
    unsigned char digest[16];
    md5_finish(&state, digest);
    return hexOf(digest);
}

struct Rfc1321Case {
    const char* input;
    const char* digest;
};

const Rfc1321Case kSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

} // namespace

TEST(Md5Test, Rfc1321SuiteInOneCallAndInEveryPieceSize)
{
    for (const auto& c : kSuite) {
        EXPECT_EQ(md5Hex(c.input), c.digest) << '"' << c.input << '"';
        for (size_t piece = 1; piece <= 65; ++piece) {
            EXPECT_EQ(md5Hex(c.input, piece), c.digest) << '"' << c.input << "\" piece " << piece;
        }
    }
}

TEST(Md5Test, LengthsAroundTheBlockAndPadBoundaries)
{
    // 55, 56, 63, 64, 65 and 119/120 bytes exercise the one- and two-block pads; the
    // reference values are those of any conforming MD5 on runs of 'a'.
    const struct {
        size_t length;
        const char* digest;
    } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},
        {1000000, "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const auto& c : cases) {
        const std::string text(c.length, 'a');
        EXPECT_EQ(md5Hex(text), c.digest) << c.length;
        EXPECT_EQ(md5Hex(text, 7), c.digest) << c.length;
    }
}

TEST(Md5Test, UnalignedInputGivesTheSameDigest)
{
    const std::string text = "The quick brown fox jumps over the lazy dog, twice over: "
                             "The quick brown fox jumps over the lazy dog";
    std::string buffer(text.size() + 8, '\0');
    const std::string expected = md5Hex(text);
    for (size_t shift = 1; shift < 8; ++shift) {
        std::memcpy(&buffer[shift], text.data(), text.size());
        md5_state_s state;
        md5_init(&state);
        md5_append(&state, reinterpret_cast<const unsigned char*>(buffer.data() + shift),
                   static_cast<int>(text.size()));
        unsigned char digest[16];
        md5_finish(&state, digest);
        EXPECT_EQ(hexOf(digest), expected) << shift;
    }
}

TEST(Md5Test, ZeroOrNegativeCountLeavesTheStateUnchanged)
{
    md5_state_s state;
    md5_init(&state);
    md5_append(&state, reinterpret_cast<const unsigned char*>("ab"), 2);
    md5_state_s before = state;
    md5_append(&state, reinterpret_cast<const unsigned char*>("zz"), 0);
    md5_append(&state, reinterpret_cast<const unsigned char*>("zz"), -5);
    EXPECT_EQ(0, std::memcmp(&before, &state, sizeof state));
    md5_append(&state, reinterpret_cast<const unsigned char*>("c"), 1);
    unsigned char digest[16];
    md5_finish(&state, digest);
    EXPECT_EQ(hexOf(digest), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5Test, LetterCaseChangesTheDigest)
{
    EXPECT_NE(md5Hex("wxid_abc"), md5Hex("WXID_ABC"));
}
