// The rules behind the scan and result screens: the timed fill of the WeChat view, the category
// items' texts, the voice link decisions, the window's layouts and drag strips, the ratios the
// web pages and the see-through windows follow, and the compositing manager the windows need to
// be see-through at all.
#include "window/FriendsFill.h"
#include "window/InterfaceScale.h"
#include "scan/ScanCategories.h"
#include "window/SeeThroughRule.h"
#include "window/VoiceToggle.h"
#include "window/WindowGeometry.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Runs a whole fill: the opening step, then ticks until finished. Returns what each step added
// as (friends, groups), and checks that every row went in exactly once, in order.
std::vector<std::pair<std::size_t, std::size_t>> runFill(std::size_t friends, std::size_t groups) {
    FriendsFill fill;
    std::vector<std::pair<std::size_t, std::size_t>> steps;
    std::size_t nextFriend = 0;
    std::size_t nextGroup = 0;
    const auto take = [&](const FriendsFill::Step& step) {
        EXPECT_EQ(step.friendsFrom, nextFriend);
        EXPECT_EQ(step.groupsFrom, nextGroup);
        nextFriend = step.friendsTo;
        nextGroup = step.groupsTo;
        steps.emplace_back(step.friendsTo - step.friendsFrom, step.groupsTo - step.groupsFrom);
    };
    take(fill.first(friends));
    for (int ticks = 0; ticks < 10000; ++ticks) {
        const FriendsFill::Step step = fill.tick(friends, groups);
        take(step);
        if (step.finished) break;
    }
    EXPECT_EQ(nextFriend, friends);
    EXPECT_EQ(nextGroup, groups);
    return steps;
}

using Steps = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(FriendsFill, AddsABatchOfFriendsThenOfGroupsPerTick) {
    // 70 friends and 40 groups: 32 at once, 32, then the last 6 friends and 32 groups, then the
    // last 8 groups, which ends the fill.
    EXPECT_EQ(runFill(70, 40), (Steps{{32, 0}, {32, 0}, {6, 32}, {0, 8}}));
    EXPECT_EQ(runFill(0, 0), (Steps{{0, 0}, {0, 0}}));
    EXPECT_EQ(runFill(5, 0), (Steps{{5, 0}, {0, 0}}));
    // A whole batch that leaves no friend goes on to the groups in the same tick.
    EXPECT_EQ(runFill(64, 3), (Steps{{32, 0}, {32, 3}}));
    EXPECT_EQ(runFill(32, 32), (Steps{{32, 0}, {0, 32}}));
    EXPECT_EQ(runFill(32, 33), (Steps{{32, 0}, {0, 32}, {0, 1}}));
    EXPECT_EQ(runFill(0, 100), (Steps{{0, 0}, {0, 32}, {0, 32}, {0, 32}, {0, 4}}));
}

TEST(FriendsFill, ARefilledListNeverLeavesTheCursorPastItsEnd) {
    FriendsFill fill;
    fill.first(100);
    fill.tick(100, 10); // 64 friends in
    const FriendsFill::Step step = fill.tick(10, 10); // the list now holds 10
    EXPECT_EQ(step.friendsFrom, 10u);
    EXPECT_EQ(step.friendsTo, 10u);
    EXPECT_EQ(step.groupsTo, 10u);
    EXPECT_TRUE(step.finished);
    fill.rewind();
    EXPECT_EQ(fill.first(3).friendsTo, 3u);
}

TEST(ScanCategories, ItemTexts) {
    struct Case {
        ScanCategory category;
        std::size_t count;
        const char* text;
    };
    const Case cases[] = {
        {ScanCategory::Contacts, 12, "联系人（12）"},   {ScanCategory::Sms, 1, "短信（1）"},
        {ScanCategory::Wchat, 2, "微信（2）"},          {ScanCategory::Mqq, 3, "QQ（3）"},
        {ScanCategory::Photos, 25000, "图片（25000）"}, {ScanCategory::MqqPhotos, 9999, "QQ 图片（9999）"},
        {ScanCategory::MqqPhotos, 10000, "QQ 图片（9999）"}, {ScanCategory::WchatPhotos, 10000, "微信图片（9999）"},
        {ScanCategory::WchatPhotos, 5, "微信图片（5）"}, {ScanCategory::OtherPhotos, 9999, "其他图片（9999）"},
        {ScanCategory::OtherPhotos, 10000, "其他图片（ 9999）"}, {ScanCategory::Contacts, 0, "联系人（0）"},
    };
    for (const Case& c : cases) EXPECT_EQ(categoryCountText(c.category, c.count), QString::fromUtf8(c.text)) << c.text;

    const char* const plain[] = {"联系人", "短信", "微信", "QQ", "图片", "QQ 图片", "微信图片", "其他"};
    for (int category = 1; category <= 8; ++category)
        EXPECT_EQ(categoryPlainText(static_cast<ScanCategory>(category)), QString::fromUtf8(plain[category - 1]));
    EXPECT_TRUE(categoryPlainText(ScanCategory::None).isEmpty());
}

TEST(VoiceToggle, ClicksOnVoiceLinks) {
    using S = VoicePlayerState;
    using A = VoiceAction;
    const QString a = QStringLiteral("file:///run/Audio/a.mp3");
    const QString b = QStringLiteral("file:///run/Audio/b.mp3");
    struct Case {
        QString address;
        QString playing;
        S state;
        A action;
    };
    const Case cases[] = {
        {QStringLiteral("file:///run/Audio/a.MP3"), a, S::Playing, A::Ignore}, // exact ending only
        {QStringLiteral("http://x/a.mp3?x"), a, S::Stopped, A::Ignore},
        {QStringLiteral("file:///run/Audio/a.amr"), QString(), S::Stopped, A::Ignore},
        {a, a, S::Playing, A::Pause},
        {a, a, S::Paused, A::Play},
        {a, a, S::Stopped, A::Restart},
        {b, a, S::Playing, A::Switch},
        {b, a, S::Paused, A::Switch},
        {a, QString(), S::Stopped, A::Switch},
    };
    for (const Case& c : cases)
        EXPECT_EQ(voiceActionFor(c.address, c.playing, c.state), c.action) << c.address.toStdString();
}

TEST(WindowGeometry, NormalLayoutAtTheThreeResolutions) {
    struct Case {
        double s;
        QSize window;
        QRect panel;
        QRect view;
        QRect exportBar;
    };
    const Case cases[] = {
        {1.0, {1068, 728}, {4, 124, 160, 530}, {164, 124, 900, 530}, {4, 654, 1060, 70}},
        {1.25, {1333, 908}, {4, 154, 200, 662}, {204, 154, 1125, 662}, {4, 816, 1325, 87}},
        {1.5, {1598, 1088}, {4, 184, 240, 795}, {244, 184, 1350, 795}, {4, 979, 1590, 105}},
    };
    for (const Case& c : cases) {
        const WindowGeometry g = normalWindowGeometry({c.s, c.s}, true);
        EXPECT_EQ(g.window.size(), c.window) << c.s;
        EXPECT_EQ(g.categoryPanel, c.panel) << c.s;
        EXPECT_EQ(g.view, c.view) << c.s;
        EXPECT_EQ(g.wchatView, c.view) << c.s;
        EXPECT_EQ(g.exportBar, c.exportBar) << c.s;
        EXPECT_EQ(g.titleBar.topLeft(), QPoint(4, 4));
        EXPECT_EQ(g.resultHeader.top(), g.titleBar.bottom() + 1) << c.s;
        // The page begins where the panel ends and ends at the window's margin: the panel covers
        // none of it at any resolution.
        EXPECT_EQ(g.view.left(), g.categoryPanel.right() + 1) << c.s;
        EXPECT_EQ(g.view.right(), g.titleBar.right()) << c.s;
    }
    // Without the category panel the WeChat view takes the full width.
    EXPECT_EQ(normalWindowGeometry({1.0, 1.0}, false).wchatView, QRect(4, 124, 1060, 530));
}

TEST(WindowGeometry, MaximisedLayoutFillsTheAvailableArea) {
    const WindowGeometry g = maximisedWindowGeometry({1.0, 1.0}, QRect(0, 0, 1920, 1040), 50, 70, 70, true);
    EXPECT_EQ(g.window, QRect(-4, -4, 1928, 1048));
    EXPECT_EQ(g.titleBar, QRect(4, 4, 1920, 50));
    EXPECT_EQ(g.resultHeader, QRect(4, 54, 1920, 70));
    EXPECT_EQ(g.exportBar, QRect(4, 974, 1920, 70));
    EXPECT_EQ(g.categoryPanel, QRect(4, 124, 160, 850));
    EXPECT_EQ(g.view, QRect(164, 124, 1760, 850));
    // The pages meet without a gap: the panel and views end where the export bar starts.
    EXPECT_EQ(g.view.bottom() + 1, g.exportBar.top());
    EXPECT_EQ(g.view.right(), g.titleBar.right());
    EXPECT_EQ(maximisedWindowGeometry({1.0, 1.0}, QRect(0, 0, 1920, 1040), 50, 70, 70, false).wchatView,
              QRect(4, 124, 1920, 850));
    // An available area below a panel of the desktop: the window's margin still lies outside it.
    const WindowGeometry large = maximisedWindowGeometry({1.5, 1.5}, QRect(0, 27, 2560, 1413), 75, 105, 105, true);
    EXPECT_EQ(large.window, QRect(-4, 23, 2568, 1421));
    EXPECT_EQ(large.view.left(), large.categoryPanel.right() + 1);
    EXPECT_EQ(large.view.right(), large.titleBar.right());
}

TEST(WindowGeometry, OpensCentredAndShrinksToFitTheScreen) {
    // The window's size in the screen's own pixels at each scale (96-dpi pixels times the factor
    // Qt gives), and the available area of common screens: where it does not fit, the factor is
    // lowered until it does; where it fits, nothing changes.
    struct Case {
        const char* screen;
        QRect available; // in the pixels the window is measured in
        double factor;   // what the window is multiplied by: 1 fits as it is
    };
    const QSize window = normalWindowGeometry({1.0, 1.0}, true).window.size();
    ASSERT_EQ(window, QSize(1068, 728));
    const Case cases[] = {
        {"1920x1080 at 96 dpi", QRect(0, 0, 1920, 1080), 1.0},
        {"1366x768 at 96 dpi", QRect(0, 0, 1366, 768), 1.0},
        {"1366x768 with a 40-pixel panel", QRect(0, 0, 1366, 728), 1.0},
        {"1920x1080 at 144 dpi, 1280x720 in 96-dpi pixels", QRect(0, 0, 1280, 720), 720.0 / 728},
        {"1920x1080 at 192 dpi, 960x540", QRect(0, 0, 960, 540), 540.0 / 728},
        {"a narrow portrait screen", QRect(0, 0, 800, 1280), 800.0 / 1068},
    };
    for (const Case& c : cases) {
        const double f = InterfaceScale::fitFactor(window, c.available);
        EXPECT_DOUBLE_EQ(f, c.factor) << c.screen;
        EXPECT_LE(window.width() * f, c.available.width() + 1e-9) << c.screen;
        EXPECT_LE(window.height() * f, c.available.height() + 1e-9) << c.screen;
    }
    EXPECT_EQ(centredWindowPosition(QSize(1068, 728), QRect(0, 0, 1920, 1080)), QPoint(426, 176));
    // Below a top panel the window stays in the area.
    EXPECT_EQ(centredWindowPosition(QSize(1068, 728), QRect(0, 27, 1366, 741)), QPoint(149, 33));
    EXPECT_EQ(centredWindowPosition(QSize(1068, 728), QRect(0, 27, 1000, 700)), QPoint(0, 27));
}

TEST(InterfaceScale, WholeRatiosForWebPagesAndSeeThroughWindows) {
    // The ratios the interface meets: whole ones, the fitted ones of a window lowered to fit its
    // screen (144 and 192 dpi on 1920x1080, 192 dpi on 2560x1440), common fractional ones, and
    // a whole one off by a rounding error.
    struct Case {
        double screen;
        double page;      // the ratio the web pages are laid out for
        bool seeThrough;  // whether the frameless windows keep their see-through shadow
    };
    const Case cases[] = {
        {1.0, 1.0, true},
        {0.7, 1.0, false},
        {1.25, 2.0, false},
        {1.5 * 720 / 728, 2.0, false},
        {1.5, 2.0, false},
        {1.75, 2.0, false},
        {2.0 * 540 / 728, 2.0, false},
        {2.0 * 720 / 728, 2.0, false},
        {2.0, 2.0, true},
        {2.0000001, 2.0, true},
        {2.5, 3.0, false},
        {3.0, 3.0, true},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(InterfaceScale::webPageRatio(c.screen), c.page) << c.screen;
        EXPECT_EQ(InterfaceScale::seeThroughAt(c.screen), c.seeThrough) << c.screen;
    }
}

TEST(SeeThroughRule, SeeThroughOnlyWhereACompositingManagerRunsAtAWholeRatio) {
    using Surface = SeeThroughRule::Surface;
    struct Case {
        double ratio;
        Surface surface;
        bool compositing;
        bool seeThrough;
    };
    const Case cases[] = {
        // No compositing manager: black would show through, at every ratio and on every surface.
        {1.0, Surface::None, false, false},
        {1.0, Surface::Alpha, false, false},
        {2.0, Surface::Alpha, false, false},
        {1.5, Surface::None, false, false},
        // One runs: see-through at a whole ratio, on a surface yet to be made or one with alpha.
        {1.0, Surface::None, true, true},
        {1.0, Surface::Alpha, true, true},
        {2.0, Surface::Alpha, true, true},
        {2.0 * 720 / 728, Surface::Alpha, true, false},
        {1.5, Surface::None, true, false},
        // A surface made opaque has nothing to show through with: it stays opaque.
        {1.0, Surface::Opaque, true, false},
        {2.0, Surface::Opaque, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SeeThroughRule::seeThrough(c.ratio, c.surface, c.compositing), c.seeThrough)
            << c.ratio << " " << int(c.surface) << " " << c.compositing;
}

TEST(SeeThroughRule, TellsTheWindowsOnlyOfAChange) {
    SeeThroughRule& rule = SeeThroughRule::shared();
    // Until the platform tells it, no compositing manager runs: the windows start opaque.
    EXPECT_FALSE(rule.compositing());
    EXPECT_FALSE(rule.seeThrough(1.0, SeeThroughRule::Surface::None));
    int changes = 0;
    const QMetaObject::Connection counting = QObject::connect(&rule, &SeeThroughRule::changed, [&changes] { ++changes; });
    const bool answers[] = {false, true, true, false, false, true};
    for (const bool runs : answers) rule.setCompositing(runs);
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(rule.seeThrough(1.0, SeeThroughRule::Surface::None));
    rule.setCompositing(false);
    QObject::disconnect(counting);
}

TEST(WindowGeometry, DragStrips) {
    struct Case {
        int y;
        bool drags;
    };
    const int height = 728;
    const Case cases[] = {{0, true}, {50, true}, {51, false}, {400, false}, {658, false}, {659, true}, {727, true}};
    for (const Case& c : cases) EXPECT_EQ(inWindowDragStrip(c.y, height), c.drags) << c.y;
}

} // namespace
