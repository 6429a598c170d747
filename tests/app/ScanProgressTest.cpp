// The progress page's arithmetic: the band of the bar each scan step fills, which reports carry
// time texts, the clock texts, the WeChat step label, and merging reports without changing what
// the page ends up showing.
#include "scan/ScanProgress.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace {

struct BandCase {
    const char* name;
    int kind;
    int index;
    int persent;
    int fileCounter;
    std::optional<int> bar;
};

TEST(ScanProgress, EachStepFillsItsBand) {
    const BandCase cases[] = {
        {"contacts start", 2, 0, 0, 0, 0},
        {"contacts end", 2, 0, 100, 0, 10},
        {"thumbnails", 12, 0, 100, 0, 15},
        {"SMS start", 1, 0, 0, 0, 15},
        {"SMS half", 1, 0, 55, 0, 20},
        {"SMS end", 1, 0, 100, 0, 25},
        {"QQ databases start", 11, 0, 0, 0, 75},
        {"QQ databases end", 11, 0, 100, 0, 85},
        {"QQ photos", 8, 0, 100, 0, 91},
        {"WeChat photos", 9, 0, 100, 0, 96},
        {"other photos 99", 10, 0, 99, 0, 100},
        {"other photos 100 computes 101: ignored", 10, 0, 100, 0, std::nullopt},
        {"database file end", 6, 3, 100, 0, 100},
        {"voice as is", 7, 0, 37, 0, 37},
        {"voice negative ignored", 7, 0, -1, 0, std::nullopt},
        {"unknown kind", 13, 0, 50, 0, std::nullopt},
        {"kind 0", 0, 0, 50, 0, std::nullopt},
        // A database file (n = 0): the three WeChat steps fill the bar in thirds.
        {"friends n=0", 3, 1, 100, 0, 34},
        {"chat tables n=0, p 50", 4, 1, 50, 0, 49},
        {"chats n=0 end", 5, 1, 100, 0, 100},
        // One slice of width k per account, a step's share added only at 100 %.
        {"friends n=1 p 99", 3, 1, 99, 1, 26},
        {"friends n=1 p 100", 3, 1, 100, 1, 42},
        {"chat tables n=1 start", 4, 1, 0, 1, 42},
        {"chat tables n=1 end", 4, 1, 100, 1, 58},
        {"chats n=1 start", 5, 1, 0, 1, 59},
        {"chats n=1 end", 5, 1, 100, 1, 75},
        {"account 1 of 2 start", 3, 1, 0, 2, 26},
        {"account 2 of 2 end", 5, 2, 100, 2, 75},
        {"n=20, account 3", 5, 3, 0, 20, 31},
        {"n=60 gives k 0", 5, 7, 100, 60, 26},
        {"n=60 friends", 3, 1, 100, 60, 26},
        // An index past the accounts runs off the bar and is ignored.
        {"index past the slices", 5, 9, 100, 2, std::nullopt},
        // No report, however odd, overflows.
        {"huge percentage", 3, 1, 2147483647, 0, std::nullopt},
        {"huge index", 3, 2147483647, 0, 1, std::nullopt},
        {"lowest index", 3, -2147483647 - 1, 0, 1, std::nullopt},
    };
    for (const BandCase& c : cases)
        EXPECT_EQ(scanprogress::bandValue(c.kind, c.index, c.persent, c.fileCounter), c.bar) << c.name;
}

TEST(ScanProgress, TimeTextsComeWithTheRightKinds) {
    struct Case {
        int kind;
        int fileCounter;
        bool carries;
    };
    const Case cases[] = {{1, 0, false}, {2, 0, false}, {3, 0, true},  {4, 0, true},  {5, 0, true},
                          {3, 1, false}, {4, 2, false}, {5, 9, false}, {6, 0, true},  {6, 3, true},
                          {7, 0, false}, {8, 0, false}, {11, 0, false}, {12, 0, false}, {99, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(scanprogress::carriesTimes(c.kind, c.fileCounter), c.carries) << c.kind << " with n " << c.fileCounter;
}

TEST(ScanProgress, ClockTexts) {
    EXPECT_EQ(scanprogress::clockText(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(scanprogress::clockText(3661), QStringLiteral("01:01:01"));
    EXPECT_EQ(scanprogress::clockText(86399), QStringLiteral("23:59:59"));
    EXPECT_EQ(scanprogress::clockText(90000), QStringLiteral("01:00:00")); // a day or more wraps
    EXPECT_EQ(scanprogress::clockText(UINT64_MAX), QStringLiteral("07:00:15"));
    EXPECT_EQ(scanprogress::durationText(-90), QStringLiteral("00:01:30"));
    EXPECT_EQ(scanprogress::durationText(INT64_MIN), scanprogress::clockText(uint64_t(1) << 63));

    EXPECT_EQ(scanprogress::lastEight("1970-01-01 00:01:05"), QStringLiteral("00:01:05"));
    EXPECT_EQ(scanprogress::lastEight("5"), QStringLiteral("5"));
    EXPECT_EQ(scanprogress::lastEight("剩余时间12:34:56"), QStringLiteral("12:34:56"));

    // The remaining time at a tick: bar 25 after 30 seconds leaves 90 seconds.
    EXPECT_EQ(scanprogress::remainingSeconds(100, 25, 30), 90);
    EXPECT_EQ(scanprogress::remainingSeconds(100, 100, 30), 0);
    EXPECT_EQ(scanprogress::remainingSeconds(100, 1, int64_t(1) << 40), 99 * (int64_t(1) << 40));
}

TEST(ScanProgress, StatusTextsSetTheStepLabel) {
    struct Case {
        const char* status;
        std::optional<QString> step;
    };
    const Case cases[] = {
        {"正在扫描好友...", QStringLiteral("(1/3)")},
        {"正在扫描聊天记录...", QStringLiteral("(2/3)")},
        {"正在扫描、分析记录...", QStringLiteral("(3/3)")},
        {"正在转换语音文件，请稍后...", QString()},
        {"正在扫描QQ聊天记录...", std::nullopt},
        {"正在扫描好友", std::nullopt},   // exact texts only
        {"正在扫描好友... ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(scanprogress::stepLabelFor(QString::fromUtf8(c.status)), c.step) << c.status;
}

TEST(ScanProgress, ReportsBecomeChanges) {
    const ScanProgressChange friends = ScanProgressChange::fromIndicator(4, 1, 50, "1970-01-01 00:00:06", "x 00:00:03", 0);
    EXPECT_EQ(friends.bar, 49);
    EXPECT_EQ(friends.leftTime, QStringLiteral("预计剩余时间：00:00:06"));
    EXPECT_EQ(friends.lastTime, QStringLiteral("已使用时间：00:00:03"));

    // With WeChat account databases the WeChat steps leave the time labels alone.
    const ScanProgressChange slice = ScanProgressChange::fromIndicator(4, 1, 50, "a", "b", 1);
    EXPECT_EQ(slice.bar, 42);
    EXPECT_FALSE(slice.leftTime);
    EXPECT_FALSE(slice.lastTime);

    // Kind 6 with both texts empty sets the bar only.
    const ScanProgressChange end = ScanProgressChange::fromIndicator(6, 1, 100, "", "", 0);
    EXPECT_EQ(end.bar, 100);
    EXPECT_FALSE(end.leftTime);
    EXPECT_FALSE(end.lastTime);

    EXPECT_TRUE(ScanProgressChange::fromIndicator(42, 0, 10, "a", "b", 0).empty());

    const ScanProgressChange qq = ScanProgressChange::fromState(QStringLiteral("正在扫描QQ聊天记录..."));
    EXPECT_EQ(qq.status, QStringLiteral("正在扫描QQ聊天记录..."));
    EXPECT_FALSE(qq.step);
}

// What the page shows, for comparing a merged change with the reports applied one by one.
struct Page {
    int bar = 0;
    QString left, last, status, step;
    void apply(const ScanProgressChange& c) {
        if (c.bar) bar = *c.bar;
        if (c.leftTime) left = *c.leftTime;
        if (c.lastTime) last = *c.lastTime;
        if (c.status) status = *c.status;
        if (c.step) step = *c.step;
    }
    bool operator==(const Page& o) const {
        return bar == o.bar && left == o.left && last == o.last && status == o.status && step == o.step;
    }
};

TEST(ScanProgress, MergedReportsShowWhatTheReportsInTurnShow) {
    const char* const states[] = {"正在扫描好友...", "正在扫描QQ聊天记录...", "正在转换语音文件，请稍后...", ""};
    std::mt19937 random(19);
    for (int round = 0; round < 200; ++round) {
        Page oneByOne;
        Page merged;
        ScanProgressChange batch;
        const int reports = 1 + static_cast<int>(random() % 12);
        for (int r = 0; r < reports; ++r) {
            ScanProgressChange change;
            if (random() % 4 == 0) {
                change = ScanProgressChange::fromState(QString::fromUtf8(states[random() % 4]));
            } else {
                const int kind = static_cast<int>(random() % 14);
                const int persent = static_cast<int>(random() % 102);
                const std::string left = random() % 2 ? "1970-01-01 00:00:0" + std::to_string(r) : "";
                const std::string last = random() % 2 ? "1970-01-01 00:01:0" + std::to_string(r) : "";
                change = ScanProgressChange::fromIndicator(kind, 1, persent, left, last, static_cast<int>(random() % 3));
            }
            oneByOne.apply(change);
            batch.merge(change);
        }
        merged.apply(batch);
        ASSERT_TRUE(merged == oneByOne) << "round " << round;
    }
}

} // namespace
