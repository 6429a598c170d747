// The configuration store: how it walks the file (key node followed by its value node, tag
// names ignored), what it accepts, and the readers' fallback rules.
#include "services/ConfigPlist.h"

#include "TestKit.h"

#include <QDir>
#include <QFile>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <fstream>

namespace {

std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

ConfigPlist load(const testkit::TempDir& dir, const std::string& bytes) {
    const std::string path = dir.file("configplist");
    std::ofstream(path, std::ios::binary) << bytes;
    return ConfigPlist(QString::fromStdString(path));
}

struct Case {
    const char* name;
    std::string file;
    std::map<QString, QString> strings;
    std::map<QString, std::array<int, 4>> colors;
};

class ConfigWalk : public ::testing::TestWithParam<Case> {};

TEST_P(ConfigWalk, StoresWhatTheWalkFinds) {
    testkit::TempDir dir;
    const ConfigPlist store = load(dir, GetParam().file);
    EXPECT_EQ(store.strings, GetParam().strings);
    std::map<QString, std::array<int, 4>> colors;
    for (const auto& entry : store.colors)
        colors[entry.first] = {entry.second.r, entry.second.g, entry.second.b, entry.second.a};
    EXPECT_EQ(colors, GetParam().colors);
}

const QString title = QStringLiteral("STRING_MAINWINDOW_TITLE");
const QString qq = QStringLiteral("URL_CONTACT_QQ");
const QString strip = QStringLiteral("UPPERWIDGET_BG_COLOR");

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigWalk,
    ::testing::Values(
        Case{"PlistLayout",
             plist("<dict><key>STRING_MAINWINDOW_TITLE</key><string>Probe</string>"
                   "<key>UPPERWIDGET_BG_COLOR</key><color r=\"200\" g=\"0\" b=\"0\" a=\"255\"/></dict>"),
             {{title, "Probe"}},
             {{strip, {200, 0, 0, 255}}}},
        Case{"TagNamesPlayNoPart", plist("<a><x>STRING_MAINWINDOW_TITLE</x><y>Any tags</y></a>"), {{title, "Any tags"}}, {}},
        Case{"ValueTextIsNotTrimmed", plist("<dict><key>STRING_BUILD_VERSION</key><string> 2.0 </string></dict>"),
             {{"STRING_BUILD_VERSION", " 2.0 "}}, {}},
        Case{"EmptyValue", plist("<dict><key>URL_CONTACT_HELP</key><string/></dict>"), {{"URL_CONTACT_HELP", ""}}, {}},
        Case{"KeyAsLastNode", plist("<dict><key>URL_CONTACT_HELP</key></dict><dict><key>SCHEDULEWIDGET_BG_COLOR</key></dict>"),
             {{"URL_CONTACT_HELP", ""}}, {{"SCHEDULEWIDGET_BG_COLOR", {0, 0, 0, 0}}}},
        // A comment is a node: it becomes the key's value (empty), and the real value is then
        // looked at as a key itself.
        Case{"CommentBetweenKeyAndValue",
             plist("<dict><key>STRING_MAINWINDOW_TITLE</key><!-- c --><string>URL_CONTACT_QQ</string><string>q</string></dict>"),
             {{title, ""}, {qq, "q"}}, {}},
        Case{"TextNodeAfterKeyReadsEmpty", plist("<dict><key>STRING_MAINWINDOW_TITLE</key>loose<string>x</string></dict>"),
             {{title, ""}}, {}},
        Case{"LowerCaseKeyIgnored", plist("<dict><key>string_mainwindow_title</key><string>x</string></dict>"), {}, {}},
        Case{"KeyWithSpacesIgnored", plist("<dict><key> STRING_MAINWINDOW_TITLE </key><string>x</string></dict>"), {}, {}},
        Case{"LaterContainerWins",
             plist("<dict><key>UPPERWIDGET_BG_COLOR</key><c r=\"1\" g=\"2\" b=\"3\" a=\"4\"/></dict>"
                   "<dict><key>UPPERWIDGET_BG_COLOR</key><c r=\"5\" g=\"6\" b=\"7\" a=\"8\"/></dict>"),
             {}, {{strip, {5, 6, 7, 8}}}},
        Case{"MissingAlphaIsZero", plist("<dict><key>UPPERWIDGET_BG_COLOR</key><c r=\"10\" g=\"20\" b=\"30\"/></dict>"), {},
             {{strip, {10, 20, 30, 0}}}},
        Case{"NonNumericChannelIsZero",
             plist("<dict><key>UPPERWIDGET_BG_COLOR</key><c r=\"red\" g=\"300\" b=\"-4\" a=\"255\"/></dict>"), {},
             {{strip, {0, 300, -4, 255}}}},
        Case{"UnrecognisedKeyValueIsLookedAtAsKey",
             plist("<dict><key>SOMETHING_ELSE</key><string>URL_CONTACT_QQ</string><string>qq-page</string></dict>"),
             {{qq, "qq-page"}}, {}},
        Case{"ValueConsumedIsNotAKey",
             plist("<dict><key>URL_CONTACT_HELP</key><string>URL_CONTACT_QQ</string><string>x</string></dict>"),
             {{"URL_CONTACT_HELP", "URL_CONTACT_QQ"}}, {}},
        Case{"KeysUnderTheDocumentElementAreNotRead", plist("<key>STRING_MAINWINDOW_TITLE</key><string>x</string>"), {}, {}},
        Case{"AcceptedButUnreadKeysAreStored",
             plist("<dict><key>URL_HTTP_TONGJI</key><string>t</string>"
                   "<key>SCHEDULEWIDGET_PROGRESS_COLOR</key><c r=\"1\" g=\"1\" b=\"1\" a=\"1\"/></dict>"),
             {{"URL_HTTP_TONGJI", "t"}}, {{"SCHEDULEWIDGET_PROGRESS_COLOR", {1, 1, 1, 1}}}},
        Case{"MalformedFileIsNoFile", plist("<dict><key>STRING_MAINWINDOW_TITLE</key><string>x</string>"), {}, {}},
        Case{"EmptyFile", "", {}, {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ConfigPlist, MissingFileLeavesTheStoreEmpty) {
    testkit::TempDir dir;
    const ConfigPlist store(QString::fromStdString(dir.file("configplist")));
    EXPECT_TRUE(store.strings.empty());
    EXPECT_TRUE(store.colors.empty());
    EXPECT_EQ(store.windowTitle(), "Tesvolo");
    EXPECT_EQ(store.titleLabelText(), "Tesvolo");
}

TEST(ConfigPlist, ReadsAFileDeclaredInGbk) {
    testkit::TempDir dir;
    const QString title = QStringLiteral("数据恢复");
    const QByteArray body = QTextCodec::codecForName("GBK")->fromUnicode(title);
    ASSERT_NE(body, title.toUtf8());
    const std::string bytes = "<?xml version=\"1.0\" encoding=\"GBK\"?><plist><dict><key>STRING_MAINWINDOW_TITLE</key><string>" +
                              body.toStdString() + "</string></dict></plist>";
    EXPECT_EQ(load(dir, bytes).windowTitle(), title);
}

TEST(ConfigPlist, DefaultConstructorReadsTheWorkingDirectory) {
    testkit::TempDir dir;
    load(dir, plist("<dict><key>STRING_MAINWINDOW_TITLE</key><string>Here</string></dict>"));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path())));
    const ConfigPlist store;
    QDir::setCurrent(previous);
    EXPECT_EQ(store.windowTitle(), "Here");
}

struct TitleCase {
    const char* title;   // nullptr: key missing
    const char* version; // nullptr: key missing
    const char* label;
    const char* window;
};

TEST(ConfigPlist, TitleRule) {
    const TitleCase cases[] = {
        {"Probe ", "2.0.2.1", "Probe v2.0", "Probe "},
        {"Probe", "2.0.2.1", "Probev2.0", "Probe"},
        {"Probe", "3.2", "Probev3.2", "Probe"},
        {"Probe", "", "Probe", "Probe"},
        {"Probe", nullptr, "Probe", "Probe"},
        {"", "2.0.2.1", "Tesvolo", "Tesvolo"},
        {nullptr, "2.0.2.1", "Tesvolo", "Tesvolo"},
        {nullptr, nullptr, "Tesvolo", "Tesvolo"},
    };
    for (const TitleCase& c : cases) {
        ConfigPlist store(QString{});
        if (c.title) store.strings["STRING_MAINWINDOW_TITLE"] = QString::fromUtf8(c.title);
        if (c.version) store.strings["STRING_BUILD_VERSION"] = QString::fromUtf8(c.version);
        EXPECT_EQ(store.titleLabelText(), QString::fromUtf8(c.label)) << (c.title ? c.title : "(none)");
        EXPECT_EQ(store.windowTitle(), QString::fromUtf8(c.window)) << (c.title ? c.title : "(none)");
    }
}

TEST(ConfigPlist, ReadersFallBackByTheirOwnRule) {
    ConfigPlist store(QString{});
    store.strings["COMPLETEWIDGET_TEXT_COLOR"] = "";
    store.strings["URL_CONTACT_HELP"] = "";
    store.colors["UPPERWIDGET_BG_COLOR"] = {200, 0, 0, 255};
    // Style sheets: present but empty is applied as it is.
    EXPECT_EQ(store.styleSheetOr("COMPLETEWIDGET_TEXT_COLOR", "color: rgb(52, 52, 52);"), "");
    EXPECT_EQ(store.styleSheetOr("SCHEDULEWIDGET_TIME_TEXT_COLOR", "color: rgb(51, 51, 51);"), "color: rgb(51, 51, 51);");
    // Plain texts: empty counts as missing.
    EXPECT_EQ(store.textOr("URL_CONTACT_HELP", "fallback"), "fallback");
    EXPECT_EQ(store.colorOr("UPPERWIDGET_BG_COLOR", QColor(25, 130, 208)), QColor(200, 0, 0, 255));
    EXPECT_EQ(store.colorOr("COMPLETEWIDGET_BG_COLOR", QColor(246, 246, 246)), QColor(246, 246, 246));
    // Lookups never add entries.
    EXPECT_EQ(store.strings.size(), 2u);
    EXPECT_EQ(store.colors.size(), 1u);
}

} // namespace
