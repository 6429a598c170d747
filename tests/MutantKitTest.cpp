// The mutation tools hand a child's findings back as lines of fields: a text of any bytes (an
// empty one too) must come back whole, and never shift the fields after it.
#include "MutantKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MutantKit, LinesReadBackFieldByField) {
    using namespace std::string_literals;
    const std::vector<std::string> texts = {"", "plain", "with blanks and\nlines", "\0\xFF\x01"s, "短信"};
    for (const std::string& text : texts) {
        const std::string line = "1 " + testkit::hexText(text) + " 42";
        const std::vector<std::string> fields = testkit::lineFields(line);
        ASSERT_EQ(fields.size(), 3u) << line;
        EXPECT_EQ(fields[0], "1");
        EXPECT_EQ(testkit::unhexText(fields[1]), text);
        EXPECT_EQ(fields[2], "42");
    }
    // An empty text at the end of a line is a field of its own.
    EXPECT_EQ(testkit::lineFields("2 "), (std::vector<std::string>{"2", ""}));
    EXPECT_EQ(testkit::lineFields(""), (std::vector<std::string>{""}));
}

} // namespace
