// The text a row holds in place: every byte kept on both sides of the in-place limit, copies
// independent of each other, and the order of its bytes as a std::string would compare them.

#include "scan/InlineText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(InlineTextTest, KeepsEveryByteInPlaceAndBeyond) {
    const std::vector<std::string> texts = {
        "",
        "2016-01-01 00:01:40",                  // a date, the usual text
        std::string(23, 'a'),                   // the last length held in place
        std::string(24, 'b'),                   // the first one held apart
        "2017-07-14 10:40:00\"<i>&",            // a longer text from a damaged row
        std::string("a\0b", 3),                 // a NUL inside
        std::string(5000, 'c'),
        "二〇一六年一月一日",
    };
    for (const std::string& text : texts) {
        const InlineText held = text;
        EXPECT_EQ(held.str(), text) << text.size();
        EXPECT_EQ(held.size(), text.size());
        EXPECT_EQ(held.empty(), text.empty());
        EXPECT_TRUE(held == text && text == held && !(held != text));
        const std::string read = held;
        EXPECT_EQ(read, text);

        InlineText copy = held;
        copy = "other";
        EXPECT_EQ(held, text);  // the copy changed alone
        EXPECT_EQ(copy, "other");
    }
    EXPECT_EQ(InlineText(static_cast<const char*>(nullptr)), "");
}

TEST(InlineTextTest, ComparesAsItsBytes) {
    // Dates in their text form sort by time; a prefix sorts first; lengths past the in-place
    // limit compare the same way.
    const std::vector<std::string> ordered = {"", "2001", "2016-01-01 00:00:00", "2016-01-01 00:00:01",
                                              std::string(24, 'z'), std::string(25, 'z')};
    for (std::size_t i = 0; i < ordered.size(); ++i)
        for (std::size_t j = 0; j < ordered.size(); ++j) {
            const InlineText a = ordered[i];
            const InlineText b = ordered[j];
            EXPECT_EQ(a < b, i < j) << i << " " << j;
            EXPECT_EQ(a >= b, i >= j) << i << " " << j;
            EXPECT_EQ(a == b, i == j) << i << " " << j;
        }
}
