// The plain text of an archived NSAttributedString (a message's attributedBody): blobs made by
// the fixture kit in the layout iOS writes, with each form of the byte count, long texts and
// emoji; and blobs that are cut, bent or of another shape, which give no text and read nothing
// past their end.

#include "sms/AttributedBody.h"

#include "AttributedBodyFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using tarvo::sqlite::isms::AttributedBody;

// The blob in a buffer of its own size, so that a read past its end is seen by the sanitizer.
bool read(const std::string& blob, std::string& text) {
    std::unique_ptr<char[]> exact(new char[blob.size() ? blob.size() : 1]);
    std::memcpy(exact.get(), blob.data(), blob.size());
    return AttributedBody::plainText(exact.get(), blob.size(), text);
}

TEST(AttributedBody, TextsOfEveryLength) {
    const std::string emoji = "\xF0\x9F\x98\x80 \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 "
                              "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3";  // face, joined family, flag
    const std::string chinese = "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE6\x98\x8E\xE5\xA4\xA9\xE8\xA7\x81";
    const std::vector<std::string> texts = {
        "",
        "ok",
        emoji,
        chinese + " " + emoji,
        std::string(0x7f, 'a'),       // the largest one-byte count
        std::string(0x80, 'b'),       // the smallest 0x81 count
        std::string(0xffff, 'c'),     // the largest 0x81 count
        std::string(0x10000, 'd'),    // the smallest 0x82 count
        std::string(70000, 'e') + emoji,
        "NSString inside the text, and \x84\x01+ too",
        std::string("with a NUL\0 byte", 16),
    };
    for (const std::string& original : texts) {
        std::string text = "stale";
        ASSERT_TRUE(read(testkit::attributedBodyOf(original), text)) << original.size();
        EXPECT_EQ(text, original) << original.size();
    }
}

TEST(AttributedBody, BlobsOfAnotherShapeGiveNoText) {
    const std::string good = testkit::attributedBodyOf("hello there");
    const std::size_t name = good.find("NSString");
    const std::size_t count = good.find("hello") - 1;
    auto bent = [&good](std::size_t at, const std::string& bytes) {
        std::string b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    const struct {
        const char* what;
        std::string blob;
    } cases[] = {
        {"empty", ""},
        {"only the head", good.substr(0, 13)},
        {"another head", bent(2, "streamtypeX")},
        {"a text, not an archive", "hello there, NSString \x84\x01+\x05hello"},
        {"no NSString", bent(name, "NSStrinG")},
        {"no string tag", bent(name + 10, "\x84\x02+")},
        {"a count tag typedstream has not", bent(count, "\x83")},
    };
    for (const auto& c : cases) {
        std::string text = "stale";
        EXPECT_FALSE(read(c.blob, text)) << c.what;
        EXPECT_EQ(text, "") << c.what;
    }
}

// A count that runs past the text into the attributes after it, as some phones write it (the
// blob's own end included): the text is the one before the attributes.
TEST(AttributedBody, CountsRunningIntoTheAttributesGiveTheTextBefore) {
    const std::string chinese = "\xE4\xBD\xA0\xE5\xA5\xBD";
    const std::string good = testkit::attributedBodyOf("hello there");
    const std::size_t count = good.find("hello") - 1;
    // The blob with its one-byte count written as `bytes`.
    auto recount = [&good, count](const std::string& bytes) {
        std::string b = good;
        b.replace(count, 1, bytes);
        return b;
    };
    auto twoBytes = [](std::size_t n) {
        return std::string{'\x81', static_cast<char>(n & 0xff), static_cast<char>(n >> 8)};
    };
    const std::size_t rest = good.size() - count - 1;  // the bytes after the count
    const struct {
        const char* what;
        std::string blob;
        std::string text;
    } cases[] = {
        {"a count into the attributes", testkit::attributedBodyOf("hello there", 20), "hello there"},
        {"a count to the blob's end", recount(twoBytes(rest)), "hello there"},
        {"a count one beyond the blob", recount(twoBytes(rest + 1)), "hello there"},
        {"a two-byte count beyond the blob", recount("\x81\xff\xff"), "hello there"},
        {"a four-byte count beyond the blob", recount("\x82\xff\xff\xff\x7f"), "hello there"},
        {"a four-byte count of all bits", recount(std::string("\x82\xff\xff\xff\xff", 5)), "hello there"},
        {"Chinese and a long count", testkit::attributedBodyOf(chinese + std::string(200, 'x'), 0x10000),
         chinese + std::string(200, 'x')},
        {"a NUL inside", testkit::attributedBodyOf(std::string("a\0b", 3), 9), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        std::string text = "stale";
        EXPECT_TRUE(read(c.blob, text)) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
    }
}

TEST(AttributedBody, EveryCutOfABlobReadsWithinIt) {
    for (const std::string& original : {std::string("short"), std::string(300, 'x')}) {
        const std::string blob = testkit::attributedBodyOf(original);
        const std::size_t textEnd = blob.find(original) + original.size();
        for (std::size_t size = 0; size <= blob.size(); ++size) {
            std::string text;
            const bool found = read(blob.substr(0, size), text);
            // Cut before its text ends, a blob has no text; cut after, only the rest is missing.
            EXPECT_EQ(found, size >= textEnd) << size;
            if (found) {
                EXPECT_EQ(text, original);
            }
        }
    }
    std::string text;
    EXPECT_FALSE(AttributedBody::plainText(nullptr, 10, text));
}

} // namespace
