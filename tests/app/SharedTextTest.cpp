// The text that the rows of a result list share: copies see one text, an assignment or a
// clear repoints only its own copy, and copies made and dropped on many threads free the text
// exactly once (the sanitizers see a double free or a leak).

#include "scan/SharedText.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

TEST(SharedTextTest, CopiesShareOneTextAndChangeOnlyThemselves) {
    SharedText address = std::string("+86 138 0000 0000");
    SharedText copy = address;
    EXPECT_EQ(&copy.str(), &address.str());  // one text, not two

    copy = "10086";
    EXPECT_EQ(address, "+86 138 0000 0000");
    EXPECT_EQ(copy, std::string("10086"));

    SharedText moved = std::move(copy);
    EXPECT_EQ(moved, "10086");
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty

    address.clear();
    EXPECT_TRUE(address.empty());
    EXPECT_EQ(address, "");
    EXPECT_EQ(moved, "10086");

    moved = moved;  // assigned to itself it keeps its text
    EXPECT_EQ(moved, "10086");
}

TEST(SharedTextTest, ReadsAsTheStringItHolds) {
    struct Case {
        const char* what;
        SharedText text;
        std::string expected;
    };
    const std::string withNul("a\0b", 3);
    const std::vector<Case> cases = {
        {"default", SharedText(), ""},
        {"from an empty text", SharedText(""), ""},
        {"from a null pointer", SharedText(static_cast<const char*>(nullptr)), ""},
        {"every byte, a NUL too", SharedText(withNul), withNul},
        {"UTF-8", SharedText("客服"), "客服"},
    };
    for (const Case& c : cases) {
        const std::string& read = c.text;
        EXPECT_EQ(read, c.expected) << c.what;
        EXPECT_EQ(c.text.size(), c.expected.size()) << c.what;
        EXPECT_EQ(c.text.empty(), c.expected.empty()) << c.what;
        EXPECT_TRUE(c.text == c.expected && c.expected == c.text) << c.what;
        EXPECT_FALSE(c.text != c.expected) << c.what;
    }
}

TEST(SharedTextTest, CopiesOnManyThreadsFreeTheTextOnce) {
    for (unsigned threads : {1u, 3u, 7u}) {
        std::vector<SharedText> kept;
        {
            const SharedText name = std::string("a correspondent's name longer than a short string");
            std::vector<std::thread> workers;
            std::vector<std::vector<SharedText>> copies(threads);
            for (unsigned t = 0; t < threads; ++t)
                workers.emplace_back([&, t] {
                    for (int i = 0; i < 10000; ++i) {
                        copies[t].push_back(name);
                        if (i % 2) copies[t].pop_back();
                    }
                });
            for (std::thread& worker : workers) worker.join();
            for (const auto& own : copies) kept.push_back(own.front());
        }  // every copy but the kept ones gone, the original too
        for (const SharedText& text : kept) EXPECT_EQ(text, "a correspondent's name longer than a short string");
    }
}
