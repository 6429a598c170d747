#include "PageFixtures.h"
#include "pages/RecoveredXml.h"
#include "pages/SafeText.h"
#include "TestKit.h"
#include "TimeZone.h"
#include "pages/WchatPageWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <string>

namespace {

const QString kAccount = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kPicture = QStringLiteral("ab0123456789abcdef0123456789abcdef012345");   // stored under ab/
const QString kVideo = QStringLiteral("cd0123456789abcdef0123456789abcdef012345");
const QString kVoice = QStringLiteral("ef0123456789abcdef0123456789abcdef012345");
const std::string kFriendUser = "wxid_friend";

std::string s(const QByteArray& bytes) { return bytes.toStdString(); }
std::string s(const QString& text) { return text.toStdString(); }

QString mediaKey(const char* folder, const char* localIdAndExtension) {
    return QStringLiteral("Documents/") + kAccount + QLatin1String(folder)
           + WchatPageWriter::friendDigest(kFriendUser) + QLatin1Char('/') + QLatin1String(localIdAndExtension);
}

// The backup index's two maps for a friend with a picture (5), a video (6), a video known only
// by its thumbnail (7), a voice message (8), and entries whose values are no stored names.
struct Media {
    std::map<QString, QString> stored;
    std::map<QString, QString> audio;
    WchatMediaContext context;

    explicit Media(const QString& backupDir = QStringLiteral("/backup")) {
        stored[mediaKey("/Img/", "5.pic")] = QStringLiteral("ab/") + kPicture;
        stored[mediaKey("/Img/", "5.pic_thum")] = QStringLiteral("00/00") + kPicture.mid(2);
        stored[mediaKey("/Video/", "6.mp4")] = kVideo;
        stored[mediaKey("/Video/", "7.video_thum")] = kVideo;
        stored[mediaKey("/Img/", "9.pic_hd")] = QStringLiteral("../../outside");
        audio[mediaKey("/Audio/", "8.aud")] = kVoice;
        audio[mediaKey("/Audio/", "10.aud")] = QStringLiteral("../../x");
        context.backupDir = backupDir;
        context.accountFolder = kAccount;
        context.audioDir = QStringLiteral("/work/Audio");
        context.storedNames = &stored;
        context.audioFiles = &audio;
    }
};

WchatChatRow chat(int32_t type, int32_t des, const std::string& message, int32_t localId = 1, uint8_t obtainWay = 1,
                  const std::string& tagged = std::string()) {
    WchatChatRow row = pagefixtures::wchatChat(type, des, obtainWay, message, tagged);
    row.mesLocalId = localId;
    return row;
}

enum class Kind { InApp, Export, Lost };

std::string fragment(const WchatChatRow& row, Kind kind, std::vector<MediaCopy>* copies = nullptr) {
    Media media;
    HtmlBuilder out;
    const WchatFragmentWriter writer(media.context);
    const QString digest = WchatPageWriter::friendDigest(kFriendUser);
    switch (kind) {
    case Kind::InApp:
        writer.writeFriendMessageHtml(row, out, digest, 3);
        break;
    case Kind::Export:
        writer.writeFriendMessageExportHtml(row, out, digest, 3, copies);
        break;
    case Kind::Lost: {
        WchatLostChatRow lost;
        lost.obtainWay = row.obtainWay;
        lost.mesLocalId = row.mesLocalId;
        lost.message = row.message;
        lost.taggedUserName = row.taggedUserName;
        lost.type = row.type;
        lost.des = row.des;
        WchatFragmentWriter::writeLostChatMessageHtml(lost, out, WchatPageTarget::InApp);
        break;
    }
    }
    return s(out.take());
}

const std::string kTri1 = "<img class=\"icon-tir\" src=\"images/icon-tri1.png\" srcset=\"images/icon-tri1@2x.png 2x\">";
const std::string kTri3 = "<img class=\"icon-tir\" src=\"images/icon-tri3.png\" srcset=\"images/icon-tri3@2x.png 2x\">";

std::string textBox(const std::string& text, const std::string& triangle) {
    return "<div class=\"chat-box\"><p class=\"chat-cxt\">" + text + "</p>" + triangle;
}

TEST(WchatPagesTest, ChatPageHeadsAreTheExactBytes) {
    const std::string spaced(12, ' ');
    const std::string head = "<!DOCTYPE html>" + spaced + "<html lang=\"en\">" + spaced + "<head>" + spaced
                             + "<meta charset=\"utf-8\">" + spaced
                             + "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">" + spaced
                             + "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">" + spaced
                             + "<title>聊天界面</title>" + spaced + "<link href=\"css/bootstrap.css\" rel=\"stylesheet\">"
                             + spaced + "<link href=\"css/style.css\" rel=\"stylesheet\">" + spaced
                             + "<script src=\"js/jquery-1.11.3.min.js\"></script>" + spaced + "</head>" + spaced
                             + "<body>" + spaced + "<div class=\"container\">";
    EXPECT_EQ(s(WchatPageWriter::chatPageHead(false)), head);
    EXPECT_EQ(WchatPageWriter::chatPageHead(false).size(), 526);

    const std::string compact = "<!DOCTYPE html><html lang=\"en\"><head>" + spaced + "<meta charset=\"utf-8\">"
                                + "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">" + spaced
                                + "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                                + "<title>聊天界面</title>" + spaced + "<link href=\"css/bootstrap.css\" rel=\"stylesheet\">"
                                + "<link href=\"css/style.css\" rel=\"stylesheet\">" + spaced
                                + "<script src=\"js/jquery-1.11.3.min.js\"></script>" + spaced
                                + "</head><body><div class=\"container\">";
    EXPECT_EQ(s(WchatPageWriter::chatPageHead(true)), compact);
    EXPECT_EQ(WchatPageWriter::chatPageHead(true).size(), 442);
}

TEST(WchatPagesTest, PlayerScriptLinesEndWithCrLf) {
    const std::string script = s(WchatPageWriter::playerScript());
    EXPECT_EQ(script.rfind("<script type=\"text/javascript\">\r\n", 0), 0u);
    EXPECT_NE(script.find("function playOrPaused(id,obj)"), std::string::npos);
    EXPECT_NE(script.find("\"暂停\""), std::string::npos);
    EXPECT_NE(script.find("\"播放\""), std::string::npos);
    EXPECT_EQ(script.substr(script.size() - 9), "</script>");
    for (size_t at = script.find('\n'); at != std::string::npos; at = script.find('\n', at + 1)) EXPECT_EQ(script[at - 1], '\r');
}

TEST(WchatPagesTest, FriendDigestIsLowercaseHexMd5) {
    EXPECT_EQ(s(WchatPageWriter::friendDigest("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(s(WchatPageWriter::friendDigest("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(s(WchatPageWriter::friendDigest("message digest")), "f96b697d7cb7938d525a2f31aaf161d0");
}

struct FragmentCase {
    const char* what;
    WchatChatRow row;
    Kind kind;
    std::string expected;
};

TEST(WchatPagesTest, FragmentsByMessageType) {
    const std::string pictureUrl = "file:///backup/ab/" + s(kPicture);
    const std::string videoUrl = "file:///backup/" + s(kVideo);
    const std::string voiceIcon1 = "<img  onclick=\"playOrPaused('audio3',this);\" src=\"images/icon-voice_0.png\" srcset=\"images/icon-voice_0@2x.png 2x\">";
    const std::string card = "<msg nickname=\"N &amp; &lt;i&gt;\" username=\"wxid_&quot;u\" "
                             "smallheadimgurl=\"http://wx.qlogo.cn/a?b=1&amp;c=2\"/>";
    const std::string app5 = "<msg><appmsg><title>T&amp;&lt;b&gt;</title><des>D</des><type>5</type>"
                             "<url>http://mp.weixin.qq.com/s?a=1&amp;b=2</url></appmsg></msg>";
    const FragmentCase cases[] = {
        {"text, sent", chat(1, 0, "hi & <b>\"x\"</b>"), Kind::InApp,
         textBox("hi &amp; &lt;b&gt;&quot;x&quot;&lt;/b&gt;", kTri1)},
        {"text, received", chat(1, 1, "中文"), Kind::InApp, textBox("中文", kTri3)},
        {"chat-room text keeps its line break", chat(1, 2, "wxid_m:\nword", 1, 1, "wxid_m"), Kind::InApp,
         textBox("\nword", kTri3)},
        {"chat-room text without the sender in front stays whole", chat(1, 2, "word", 1, 1, "wxid_m"), Kind::InApp,
         textBox("word", kTri3)},
        {"chat-room system message drops the line break too", chat(10000, 2, "wxid_m:\n<b>joined</b>", 1, 1, "wxid_m"),
         Kind::InApp, textBox("joined", kTri3)},
        {"system message: markup removed, the rest escaped",
         chat(10000, 1, "\"<a href=\"weixin://x\">张三</a>\"邀请&你"), Kind::InApp,
         textBox("&quot;张三&quot;邀请&amp;你", kTri3)},
        {"custom emoji", chat(47, 0, "<emoji/>"), Kind::InApp, textBox("<自定义表情暂无法显示>", kTri1)},
        {"location", chat(48, 1, "<location/>"), Kind::Lost, textBox("<位置暂无法解析>", kTri3)},
        {"unknown type", chat(9999, 1, "<x>"), Kind::InApp, textBox("<消息内容暂不可提取>", kTri3)},

        {"picture in-app: the first stored name found", chat(3, 1, "", 5), Kind::InApp,
         "<div class=\"chat-box chat-pic\"><p><img src = \"" + pictureUrl + "\" width = \"110\" height=\"110\"></p>"},
        {"picture exported", chat(3, 1, "", 5), Kind::Export,
         "<div class=\"chat-box chat-pic\"><p><img src = \"files/ab/" + s(kPicture) + "\" width = \"110\" height=\"110\"></p>"},
        {"recovered picture finds no file", chat(3, 1, "", 5, 2), Kind::InApp, "<div class=\"chat-box chat-pic\"><p></p>"},
        {"picture whose stored name is no stored name", chat(3, 1, "", 9), Kind::Export,
         "<div class=\"chat-box chat-pic\"><p></p>"},
        {"picture without a friend", chat(3, 1, "", 5), Kind::Lost, "<div class=\"chat-box chat-pic\"><p></p>"},

        {"voice in-app", chat(34, 1, "<msg><voicemsg voicelength=\"2999\"/></msg>", 8), Kind::InApp,
         "<div class=\"chat-box voice-box\">" + kTri3 + "<span class=\"voice-time\">3'</span><p class=\"chat-voice\">"
             "<a href=\"file:///work/Audio/" + s(kVoice) + ".mp3\">" + voiceIcon1 + "</a></p>"},
        {"voice exported", chat(34, 0, "<msg><voicemsg voicelength=\"0\"/></msg>", 8), Kind::Export,
         "<div class=\"chat-box voice-box\">" + kTri1 + "<span class=\"voice-time\">1'</span><p class=\"chat-voice\">"
             "<img  onclick=\"playOrPaused('audio3',this);\" src=\"images/icon-voice.png\" srcset=\"images/icon-voice@2x.png 2x\"><audio src=\"files/"
             + s(kVoice) + ".mp3\"id=\"audio3\"></audio></p>"},
        {"voice without its file", chat(34, 1, "<msg><voicemsg voicelength=\"61000\"/></msg>", 11), Kind::Export,
         "<div class=\"chat-box voice-box\">" + kTri3 + "<span class=\"voice-time\">62'</span><p class=\"chat-voice\">"
             + voiceIcon1 + "<audio src=\"#\"id=\"audio3\"></audio></p>"},
        {"voice whose file id is no file id", chat(34, 1, "<msg><voicemsg/></msg>", 10), Kind::InApp,
         "<div class=\"chat-box voice-box\">" + kTri3 + "<span class=\"voice-time\">1'</span><p class=\"chat-voice\">"
             "<a href=\"#\">" + voiceIcon1 + "</a></p>"},
        {"voice that is no XML", chat(34, 1, "not xml", 8), Kind::InApp,
         "<div class=\"chat-box voice-box\">" + kTri3 + "<span class=\"voice-time\">未知长度</span><p class=\"chat-voice\">"
             "<a href=\"file:///work/Audio/" + s(kVoice) + ".mp3\">" + voiceIcon1 + "</a></p>"},
        {"voice without a friend", chat(34, 0, "<msg><voicemsg voicelength=\"abc\"/></msg>"), Kind::Lost,
         "<div class=\"chat-box voice-box\">" + kTri1 + "<span class=\"voice-time\">1'</span><p class=\"chat-voice\">"
             "<img  onclick=\"playOrPaused('firefox',this);\" src=\"images/icon-voice.png\" srcset=\"images/icon-voice@2x.png 2x\"><audio src=\"#\"id=\"audio\">"
             "</audio></p>"},

        {"card, sent: its remote face is not loaded", chat(42, 0, card), Kind::InApp,
         "<div class=\"chat-box chat-card-box\"><img class=\"icon-tir\" src=\"images/icon-tri4.png\" srcset=\"images/icon-tri4@2x.png 2x\"><p class=\"chat-card\">"
         "个人名片</p><ul><li><p><img src=\"images/faces05.png\" srcset=\"images/faces05@2x.png 2x\"width=\"50\" height=\"50\"></p></li>"
         "<li class=\"chat-card-info\"><p><span>wxid_&quot;u</span><p class=\"nicheng\">N &amp; &lt;i&gt;<p></p></li></ul>"
             + kTri1},
        {"card, received, with a script address", chat(42, 1, "<msg smallheadimgurl=\"javascript:alert(1)\"/>"),
         Kind::Lost,
         "<div class=\"chat-box chat-card-box\">" + kTri3 + "<p class=\"chat-card\">个人名片</p><ul><li><p><img src=\"images/faces05.png\" srcset=\"images/faces05@2x.png 2x\""
         "width=\"50\" height=\"50\"></p></li><li class=\"chat-card-info\"><p><span></span><p class=\"nicheng\"><p></p></li>"
         "</ul>" + kTri3},
        {"card that is no XML", chat(42, 1, "<msg"), Kind::InApp, textBox("<名片内容无法解析>", kTri3)},

        {"video in-app", chat(43, 0, "", 6), Kind::InApp,
         "<div class=\"chat-box vedio-box\"><a href =\"" + videoUrl + "\"><img src=\"images/video.png\" srcset=\"images/video@2x.png 2x\" width = \"110\" "
         "height=\"110\"></a>"},
        {"video exported links the backup, thumbnail only", chat(62, 0, "", 7), Kind::Export,
         "<div class=\"chat-box vedio-box\"><a href =\"" + videoUrl + "\"><img src=\"images/video.png\" srcset=\"images/video@2x.png 2x\" width = \"110\" "
         "height=\"110\"></a>"},
        {"video not in the backup", chat(43, 1, "", 12), Kind::InApp,
         "<div class=\"chat-box vedio-box\"><img src=\"images/videob.png\" srcset=\"images/videob@2x.png 2x\" width = \"110\" height=\"110\">"},
        {"video without a friend", chat(43, 1, "", 6), Kind::Lost,
         "<div class=\"chat-box vedio-box\"><img src = \"images/videob.png\" srcset=\"images/videob@2x.png 2x\">"},

        {"shared link", chat(49, 1, app5), Kind::InApp,
         "<div class=\"chat-box chat-link\">" + kTri3 + "<p><a href=\"http://mp.weixin.qq.com/s?a=1&amp;b=2\"><img "
         "class=\"icon_link\" src=\"images/icon-00.png\" srcset=\"images/icon-00@2x.png 2x\">分享链接：T&amp;&lt;b&gt;</a></p>"},
        {"other app message with a script address",
         chat(49, 0, "<msg><appmsg><des>D\"</des><type>2000</type><url> JavaScript:alert(1)</url></appmsg></msg>"),
         Kind::InApp,
         "<div class=\"chat-box chat-link\">" + kTri1 + "<p><a href=\"#\"><img class=\"icon_link\" "
         "src=\"images/icon-00.png\" srcset=\"images/icon-00@2x.png 2x\">D&quot;</a></p>"},
        {"other app message: its title, then its description",
         chat(49, 1, "<msg><appmsg><title>欢迎&lt;关注&gt;</title><des>每日推送</des><type>1</type></appmsg></msg>"),
         Kind::Export,
         "<div class=\"chat-box chat-link\">" + kTri3 + "<p><a href=\"#\"><img class=\"icon_link\" "
         "src=\"images/icon-00.png\" srcset=\"images/icon-00@2x.png 2x\">欢迎&lt;关注&gt;<br>每日推送</a></p>"},
        {"other app message with a title only (a weather card)",
         chat(49, 2, "wxid_m:\n<msg><appmsg><title>天气预报</title></appmsg></msg>", 1, 1, "wxid_m"), Kind::InApp,
         "<div class=\"chat-box chat-link\">" + kTri3 + "<p><a href=\"#\"><img class=\"icon_link\" "
         "src=\"images/icon-00.png\" srcset=\"images/icon-00@2x.png 2x\">天气预报</a></p>"},
        {"other app message without a friend shows its title too",
         chat(49, 0, "<msg><appmsg><title>T</title><des></des><type>33</type></appmsg></msg>"), Kind::Lost,
         "<div class=\"chat-box chat-link\">" + kTri1 + "<p><a href=\"#\"><img class=\"icon_link\" "
         "src=\"images/icon-00.png\" srcset=\"images/icon-00@2x.png 2x\">T</a></p>"},
        {"red packet: the wish after the first full-width colon",
         chat(49, 0, "<msg><appmsg><des>张三：恭喜：发财</des><type>2001</type></appmsg></msg>"), Kind::InApp,
         "<div class=\"chat-box chat-hb\"><img class=\"hb-pic01\" src=\"images/hb01.png\" srcset=\"images/hb01@2x.png 2x\"><p>恭喜：发财</p><p>领取红包</p>"
         "<div>微信红包<img class=\"hb-icon\" src=\"images/hb02.png\" srcset=\"images/hb02@2x.png 2x\"></div><img class=\"icon-tir\" "
         "src=\"images/icon-tri5.png\" srcset=\"images/icon-tri5@2x.png 2x\">"},
        {"red packet without a colon loses its first character",
         chat(49, 1, "<msg><appmsg><des>X大吉大利</des><type>2001</type></appmsg></msg>"), Kind::Lost,
         "<div class=\"chat-box chat-hb\"><img class=\"hb-pic01\" src=\"images/hb01.png\" srcset=\"images/hb01@2x.png 2x\"><p>大吉大利</p><p>领取红包</p>"
         "<div>微信红包<img class=\"hb-icon\" src=\"images/hb02.png\" srcset=\"images/hb02@2x.png 2x\"></div><img class=\"icon-tir\" "
         "src=\"images/icon-tri6.png\" srcset=\"images/icon-tri6@2x.png 2x\">"},
        {"app message that is no XML", chat(49, 1, "<msg>"), Kind::InApp, textBox("<链接内容无法解析>", kTri3)},
        {"app message without a friend that is no XML", chat(49, 1, "<msg>"), Kind::Lost,
         textBox("<分享链接内容无法解析>", kTri3)},

        {"call", chat(50, 0, "<voipinvitemsg/><voiplocalinfo><wordingtype>4</wordingtype><duration>37</duration>"
                             "</voiplocalinfo>"),
         Kind::InApp,
         "<div class=\"chat-box chat-vedio\"><p><img src=\"images/icon-vedio.png\" srcset=\"images/icon-vedio@2x.png 2x\">37 秒</p>" + kTri1},
        {"call without a duration", chat(50, 1, "<voiplocalinfo/>"), Kind::InApp,
         "<div class=\"chat-box chat-vedio\"><p><img src=\"images/icon-vedio.png\" srcset=\"images/icon-vedio@2x.png 2x\"> 秒</p>" + kTri3},
        {"call that is no XML", chat(50, 1, "<voiplocalinfo>"), Kind::Lost,
         "<div class=\"chat-box chat-vedio\"><p><img src=\"images/icon-vedio.png\" srcset=\"images/icon-vedio@2x.png 2x\"> 时间未知</p>" + kTri3},
    };
    for (const FragmentCase& c : cases) EXPECT_EQ(fragment(c.row, c.kind), c.expected) << c.what;
}

TEST(WchatPagesTest, ExportedFragmentsListTheirCopies) {
    std::vector<MediaCopy> copies;
    fragment(chat(3, 1, "", 5), Kind::Export, &copies);
    fragment(chat(34, 1, "<msg/>", 8), Kind::Export, &copies);
    fragment(chat(43, 1, "", 6), Kind::Export, &copies);  // videos stay in the backup
    fragment(chat(3, 1, "", 9), Kind::Export, &copies);   // refused stored name
    fragment(chat(34, 1, "<msg/>", 10), Kind::Export, &copies);  // refused file id
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(s(copies[0].source), "/backup/ab/" + s(kPicture));
    EXPECT_EQ(s(copies[0].target), "files/ab/" + s(kPicture));
    EXPECT_EQ(s(copies[1].source), "/work/Audio/" + s(kVoice) + ".mp3");
    EXPECT_EQ(s(copies[1].target), "files/" + s(kVoice) + ".mp3");
}

TEST(WchatPagesTest, RecoveredXmlRefusesEntityBombsAndSurvivesDeepNesting) {
    const QString laughs = QStringLiteral(
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
        "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
        "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
        "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
        "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
        "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
        "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
        "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
        "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">]>");
    QElapsedTimer timer;
    timer.start();
    QString length;
    EXPECT_FALSE(RecoveredXml::voiceLength(laughs + QStringLiteral("<msg><voicemsg voicelength=\"&lol9;\"/></msg>"), &length));
    RecoveredXml::AppMessage app;
    EXPECT_FALSE(RecoveredXml::appMessage(laughs + QStringLiteral("<msg><a><title>&lol9;</title></a></msg>"), &app));
    RecoveredXml::Card card;
    EXPECT_FALSE(RecoveredXml::card(laughs + QStringLiteral("<msg nickname=\"&lol9;\"/>"), &card));
    QString duration;
    EXPECT_FALSE(RecoveredXml::callDuration((QStringLiteral("<tarvo>") + laughs + QStringLiteral("</tarvo>")).toLatin1(),
                                            &duration));
    EXPECT_LT(timer.elapsed(), 2000);

    // A megabyte of nesting: no stack is spent per level.
    QString deep;
    for (int i = 0; i < 100000; ++i) deep += QStringLiteral("<a>");
    deep += QStringLiteral("<voicemsg voicelength=\"1\"/>");
    for (int i = 0; i < 100000; ++i) deep += QStringLiteral("</a>");
    EXPECT_TRUE(RecoveredXml::voiceLength(deep, &length));
    EXPECT_TRUE(length.isEmpty());  // not a child of the document element
    EXPECT_NE(fragment(chat(34, 1, deep.toStdString(), 12), Kind::InApp).find("<span class=\"voice-time\">1'"),
              std::string::npos);

    // A DOCTYPE without entities is refused all the same.
    EXPECT_FALSE(RecoveredXml::voiceLength(QStringLiteral("<!DOCTYPE msg><msg><voicemsg voicelength=\"5000\"/></msg>"), &length));
}

TEST(WchatPagesTest, RecoveredXmlReadsWhatTheBoxesNeed) {
    QString length;
    EXPECT_TRUE(RecoveredXml::voiceLength(
        QStringLiteral("<?xml version=\"1.0\"?><msg><other/><voicemsg voicelength=\"5\"/><voicemsg voicelength=\"9\"/></msg>"),
        &length));
    EXPECT_EQ(s(length), "5");
    EXPECT_FALSE(RecoveredXml::voiceLength(QStringLiteral("<msg><voicemsg/></msg>trailing"), &length));
    EXPECT_FALSE(RecoveredXml::voiceLength(QStringLiteral(""), &length));

    RecoveredXml::AppMessage app;
    EXPECT_TRUE(RecoveredXml::appMessage(QStringLiteral("<msg><appmsg><title>a</title><title>b<![CDATA[<c>]]></title>"
                                                        "<x><url>deeper</url></x></appmsg><type>top</type>"
                                                        "<more><type>5</type></more></msg>"),
                                         &app));
    EXPECT_EQ(s(app.title), "b<c>");
    EXPECT_EQ(s(app.type), "5");
    EXPECT_EQ(s(app.url), "");

    QString duration;
    EXPECT_TRUE(RecoveredXml::callDuration(
        QByteArray("<tarvo><voiplocalinfo><x/></voiplocalinfo><voiplocalinfo><duration>9</duration></voiplocalinfo></tarvo>"),
        &duration));
    EXPECT_EQ(s(duration), "");  // only the first voiplocalinfo counts
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A context with one account, the chat-room member "wxid_member" and the friend itself, in a
// working directory whose head folder holds the downloaded faces of the owner, the friend and
// the member (not of "wxid_noface"). Times are shown in UTC.
struct PageSetup {
    const testkit::ScopedTimeZone zone{"UTC0"};
    testkit::TempDir work;
    Media media;
    std::map<int, WchatFriendRow> friends;
    WchatPageContext context;
    WchatFriendRow friendRow;
    QString head;

    // The downloaded faces' files, and as the in-app page links them (escaped).
    QString ownFile() const { return head + QStringLiteral("/wxid_self.png"); }
    QString faceFile(int id) const { return head + QLatin1Char('/') + kAccount + QLatin1Char('/') + QString::number(id) + ".png"; }
    static std::string linked(const QString& file) { return s(SafeText::localFileUrl(file).toHtmlEscaped()); }

    explicit PageSetup(const QString& backupDir = QStringLiteral("/backup")) : media(backupDir) {
        head = QString::fromStdString(work.file("head"));
        EXPECT_TRUE(writeFile(ownFile(), "own face"));
        EXPECT_TRUE(writeFile(faceFile(7), "friend face"));
        EXPECT_TRUE(writeFile(faceFile(3), "member face"));
        WchatFriendRow member;
        member.rcFriendId = 3;
        member.usrName = "wxid_member";
        member.nickName = "Member&Nick";
        member.conRemark = "备注";
        member.headImgUrl = "http://wx.qlogo.cn/m";
        friends[3] = member;
        WchatFriendRow noFace = member;
        noFace.rcFriendId = 4;
        noFace.usrName = "wxid_noface";
        noFace.conRemark.clear();
        noFace.headImgUrl.clear();
        friends[4] = noFace;
        WchatFriendRow shadow = member;  // same user name, later key: never chosen
        shadow.rcFriendId = 9;
        shadow.conRemark = "shadow";
        friends[9] = shadow;
        friendRow.rcFriendId = 7;
        friendRow.usrName = kFriendUser;
        friendRow.nickName = "Friend<";
        friendRow.headImgUrl = "https://wx.qlogo.cn/f?a=1&b=2";
        friends[7] = friendRow;
        context.media = media.context;
        context.headDir = head;
        context.ownUserName = QStringLiteral("wxid_self");
        context.friendsById = &friends;
    }
};

std::string block(const std::string& opening, const std::string& date, const std::string& list,
                  const std::string& avatarAndName, const std::string& fragmentText) {
    return opening + "<p class=\"chat-date\">" + date + "</p>" + list + "<li class=\"chat-face\"><img src=\"" + avatarAndName
           + fragmentText + "</div></li></ul></div>";
}

std::string friendPageBody(const QByteArray& page) {
    const std::string text = s(page);
    const std::string head = s(WchatPageWriter::chatPageHead(false));
    EXPECT_EQ(text.rfind(head, 0), 0u);
    return text.substr(head.size());
}

TEST(WchatPagesTest, FriendPagesWithoutChats) {
    PageSetup setup;
    const std::string head = s(WchatPageWriter::chatPageHead(false));
    EXPECT_EQ(s(WchatPageWriter::renderFriendPage(setup.friendRow, {}, setup.context, WchatPageTarget::InApp)),
              head + "</div></body></html>");
    EXPECT_EQ(s(WchatPageWriter::renderFriendPage(setup.friendRow, {}, setup.context, WchatPageTarget::Export)),
              head + "</div>" + s(WchatPageWriter::playerScript()) + "</body></html>");
    EXPECT_EQ(s(WchatPageWriter::renderUnknownFriendPage({}, setup.context, WchatPageTarget::InApp)),
              s(WchatPageWriter::chatPageHead(true)) + "</div>" + s(WchatPageWriter::playerScript()) + "</body></html>");
}

struct BlockCase {
    const char* what;
    WchatChatRow row;
    std::string opening;
    std::string avatarAndName;
};

TEST(WchatPagesTest, FriendPageBlocksBySideStateAndSender) {
    PageSetup setup;
    const std::string sized = "\" width=\"40\" height=\"40\"></li>";
    const std::string own = setup.linked(setup.ownFile()) + sized + "<li><p class=\"chat-name\"></p>";
    const std::string friendFace = setup.linked(setup.faceFile(7)) + sized;
    const BlockCase cases[] = {
        {"sent, live", chat(1, 0, "x"), "<div class=\"chat rightside\">", own},
        {"sent, recovered", chat(1, 0, "x", 1, 2), "<div class=\"chat rightside delete\">", own},
        {"received one-to-one, live", chat(1, 1, "x"), "<div class=\"chat leftside\">",
         friendFace + "<li><p class=\"chat-name\"></p>"},
        {"received one-to-one, recovered", chat(1, 1, "x", 1, 2), "<div class=\"chat leftside delete-left\">",
         friendFace + "<li><p class=\"chat-name\"></p>"},
        {"other direction, recovered: the nickname shows", chat(1, 2, "x", 1, 2), "<div class=\"chat leftside delete\">",
         friendFace + "<li><p class=\"chat-name\">Friend&lt;</p>"},
        {"obtain way 3 is not live either", chat(1, 1, "x", 1, 3), "<div class=\"chat leftside delete-left\">",
         friendFace + "<li><p class=\"chat-name\"></p>"},
        {"chat-room member with a remark", chat(1, 1, "x", 1, 1, "wxid_member"), "<div class=\"chat leftside\">",
         setup.linked(setup.faceFile(3)) + sized + "<li><li><p class=\"chat-name\">备注</p>"},
        {"chat-room member without face or remark", chat(1, 1, "x", 1, 1, "wxid_noface"), "<div class=\"chat leftside\">",
         "images/faces05.png\" srcset=\"images/faces05@2x.png 2x\"></li><li><li><p class=\"chat-name\">Member&amp;Nick</p>"},
        {"chat-room sender who is no friend", chat(1, 1, "x", 1, 1, "wxid_<s>"), "<div class=\"chat leftside\">",
         "images/faces05.png\" srcset=\"images/faces05@2x.png 2x\"></li><li><p class=\"chat-name\">wxid_&lt;s&gt;</p>"},
    };
    for (const BlockCase& c : cases) {
        const std::string expected = block(c.opening, "2017-07-14 02:40:00", "<ul class=\"chat-main\">", c.avatarAndName,
                                           fragment(c.row, Kind::InApp));
        EXPECT_EQ(friendPageBody(WchatPageWriter::renderFriendPage(setup.friendRow, {c.row}, setup.context,
                                                                   WchatPageTarget::InApp)),
                  expected + "</div></body></html>")
            << c.what;
    }
}

// Pages link the downloaded faces only, never an address from recovered data: a face never
// downloaded, or a user name that names no file in the head folder, shows the default face.
TEST(WchatPagesTest, PagesLinkOnlyDownloadedAvatars) {
    PageSetup setup;
    setup.friendRow.headImgUrl = "http://wx.qlogo.cn/f/132";
    setup.friends[3].headImgUrl = "javascript:x";
    const std::vector<WchatChatRow> chats = {chat(1, 0, "a"), chat(1, 1, "b"), chat(1, 1, "c", 1, 1, "wxid_member"),
                                             chat(1, 1, "d", 1, 1, "wxid_noface")};
    for (WchatPageTarget target : {WchatPageTarget::InApp, WchatPageTarget::Export}) {
        const std::string page = s(WchatPageWriter::renderFriendPage(setup.friendRow, chats, setup.context, target));
        EXPECT_EQ(page.find("http:"), std::string::npos);
        EXPECT_EQ(page.find("script:"), std::string::npos);
        EXPECT_NE(page.find("<img src=\"images/faces05.png\" srcset=\"images/faces05@2x.png 2x\"></li><li><li><p class=\"chat-name\">Member&amp;Nick"),
                  std::string::npos);
    }

    // The friend's face was never downloaded; the owner's user name names no file of the folder.
    QFile::remove(setup.faceFile(7));
    for (const QString& user : {QStringLiteral("../wxid_self"), QStringLiteral("wxid_other"), QString()}) {
        setup.context.ownUserName = user;
        const std::string page = s(WchatPageWriter::renderFriendPage(setup.friendRow, {chat(1, 0, "a"), chat(1, 1, "b")},
                                                                     setup.context, WchatPageTarget::Export));
        EXPECT_NE(page.find("<img src=\"images/faces05.png\" srcset=\"images/faces05@2x.png 2x\" width=\"40\" height=\"40\"></li><li><p class=\"chat-name\">"
                            "</p><div class=\"chat-box\"><p class=\"chat-cxt\">a"),
                  std::string::npos) << s(user);
        EXPECT_NE(page.find("<img src=\"images/faces05.png\" srcset=\"images/faces05@2x.png 2x\" width=\"40\" height=\"40\"></li><li><p class=\"chat-name\">"
                            "</p><div class=\"chat-box\"><p class=\"chat-cxt\">b"),
                  std::string::npos) << s(user);
    }
}

// The exported page links the faces beside it under "head/", as the working directory has
// them, and lists their copies once; the unknown-friend page does the same.
TEST(WchatPagesTest, ExportedPagesLinkTheirAvatarCopies) {
    PageSetup setup;
    const std::vector<WchatChatRow> chats = {chat(1, 0, "a"), chat(1, 1, "b"), chat(1, 0, "c"),
                                             chat(1, 1, "d", 1, 1, "wxid_member")};
    std::vector<MediaCopy> copies;
    const std::string page =
        s(WchatPageWriter::renderFriendPage(setup.friendRow, chats, setup.context, WchatPageTarget::Export, &copies));
    const std::string friendLink = "head/" + s(kAccount) + "/7.png";
    EXPECT_NE(page.find("<img src=\"head/wxid_self.png\" width"), std::string::npos);
    EXPECT_NE(page.find("<img src=\"" + friendLink + "\" width"), std::string::npos);
    EXPECT_NE(page.find("<img src=\"head/" + s(kAccount) + "/3.png\" width"), std::string::npos);
    std::vector<std::string> listed;
    for (const MediaCopy& copy : copies) listed.push_back(s(copy.source) + " > " + s(copy.target));
    EXPECT_EQ(listed, (std::vector<std::string>{s(setup.ownFile()) + " > head/wxid_self.png",
                                                s(setup.faceFile(7)) + " > " + friendLink,
                                                s(setup.faceFile(3)) + " > head/" + s(kAccount) + "/3.png"}));

    WchatLostChatRow sent;
    sent.des = 0;
    sent.type = 1;
    sent.created = "2015-03-02 10:00:00";
    sent.message = "x";
    copies.clear();
    const std::string unknown =
        s(WchatPageWriter::renderUnknownFriendPage({sent}, setup.context, WchatPageTarget::Export, &copies));
    EXPECT_NE(unknown.find("<img src=\"head/wxid_self.png\" width"), std::string::npos);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(s(copies[0].target), "head/wxid_self.png");
}

// A live chat is on its friend's page whatever its time, shown as the time it is; a
// recovered one dated before 2010 (or at no calendar time) is no chat of the phone's and is
// left off, the index of the chats after it still counting it.
TEST(WchatPagesTest, FriendPagesShowLiveChatsAtAnyTimeAndDropOldRecoveredOnes) {
    PageSetup setup;
    const int64_t end2009 = 1262303999;  // 2009-12-31 23:59:59
    const int64_t start2010 = 1262304000;
    struct Case {
        int64_t time;
        uint8_t obtainWay;
        const char* date;  // nullptr: left off the page
    };
    const Case cases[] = {
        {0, 1, "1970-01-01 00:00:00"},
        {1000000000, 1, "2001-09-09 01:46:40"},
        {-start2010, 1, "1930-01-01 00:00:00"},
        {-5, 1, "1969-12-31 23:59:55"},
        {end2009, 1, "2009-12-31 23:59:59"},
        {INT64_MIN, 1, "-9223372036854775808"},  // beyond any calendar: the number itself
        {start2010, 2, "2010-01-01 00:00:00"},
        {end2009, 2, nullptr},
        {0, 2, nullptr},
        {-start2010, 2, nullptr},
        {INT64_MIN, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.time) + " obtain way " + std::to_string(c.obtainWay));
        WchatChatRow row = chat(1, 0, "the chat", 1, c.obtainWay);
        row.createTime = c.time;
        EXPECT_EQ(WchatPageWriter::showsOnFriendPage(row), c.date != nullptr);
        for (WchatPageTarget target : {WchatPageTarget::InApp, WchatPageTarget::Export}) {
            const std::string page = s(WchatPageWriter::renderFriendPage(setup.friendRow, {row}, setup.context, target));
            if (c.date) {
                EXPECT_NE(page.find("<p class=\"chat-date\">" + std::string(c.date) + "</p>"), std::string::npos);
                EXPECT_NE(page.find(">the chat<"), std::string::npos);
            } else {
                EXPECT_EQ(page.find(">the chat<"), std::string::npos);
            }
        }
    }
    // A recovered chat left off still counts: the voice message after it is the second.
    std::vector<WchatChatRow> chats = {chat(1, 0, "old", 1, 2), chat(34, 1, "<msg/>", 8)};
    chats[0].createTime = end2009;
    chats[1].createTime = 0;
    const std::string inApp = s(WchatPageWriter::renderFriendPage(setup.friendRow, chats, setup.context, WchatPageTarget::InApp));
    EXPECT_EQ(inApp.find(">old<"), std::string::npos);
    EXPECT_NE(inApp.find("playOrPaused('audio1'"), std::string::npos);
    EXPECT_NE(inApp.find("<p class=\"chat-date\">1970-01-01 00:00:00</p>"), std::string::npos);
    const std::string exported =
        s(WchatPageWriter::renderFriendPage(setup.friendRow, chats, setup.context, WchatPageTarget::Export));
    EXPECT_NE(exported.find("id=\"audio1\""), std::string::npos);
    // Only old recovered chats: an empty page.
    for (WchatChatRow& row : chats) {
        row.obtainWay = 2;
        row.createTime = end2009 - 86400 * 400;
    }
    EXPECT_EQ(s(WchatPageWriter::renderFriendPage(setup.friendRow, chats, setup.context, WchatPageTarget::InApp)),
              s(WchatPageWriter::chatPageHead(false)) + "</div></body></html>");
}

TEST(WchatPagesTest, UnknownFriendPageBlocks) {
    PageSetup setup;
    WchatLostChatRow received;
    received.obtainWay = 2;
    received.des = 1;
    received.type = 1;
    received.created = "2015-03-02 10:00:00";
    received.fromUserName = "wxid_from\"";
    received.message = "hello";
    WchatLostChatRow member = received;
    member.obtainWay = 1;
    member.des = 2;
    member.taggedUserName = "wxid_nobody";
    member.message = "wxid_nobody:\nhey";
    WchatLostChatRow sent = received;
    sent.des = 0;
    sent.created = "2015-03-02 <b>";
    const std::string page = s(WchatPageWriter::renderUnknownFriendPage({received, member, sent}, setup.context, WchatPageTarget::InApp));
    const std::string sized = "\" width=\"40\" height=\"40\"></li>";
    const std::string expected =
        s(WchatPageWriter::chatPageHead(true))
        + block("<div class=\"chat leftside delete-left\">", "2015-03-02 10:00:00", "<ul class=\"chat chat-main\">",
                "images/faces05.png\" srcset=\"images/faces05@2x.png 2x" + sized + "<li><p class=\"chat-name\">wxid_from&quot;</p>", textBox("hello", kTri3))
        + block("<div class=\"chat leftside\">", "2015-03-02 10:00:00", "<ul class=\"chat chat-main\">",
                "images/faces05.png\" srcset=\"images/faces05@2x.png 2x\"></li><li><li><p class=\"chat-name\">wxid_nobody</p>", textBox("\nhey", kTri3))
        + block("<div class=\"chat rightside delete\">", "2015-03-02 &lt;b&gt;", "<ul class=\"chat chat-main\">",
                setup.linked(setup.ownFile()) + sized + "<li><p class=\"chat-name\"></p>", textBox("hello", kTri1))
        + "</div>" + s(WchatPageWriter::playerScript()) + "</body></html>";
    EXPECT_EQ(page, expected);
}

TEST(WchatPagesTest, ExportedPageNames) {
    WchatFriendRow row;
    row.nickName = "Tom/Jerry:1";
    EXPECT_EQ(s(WchatPageWriter::friendPageName(row, 5)), "TomJerry1");
    row.nickName = "\\/:*?\"<>|";
    row.usrName = "wxid_../x";
    EXPECT_EQ(s(WchatPageWriter::friendPageName(row, 5)), "wxid_..x");
    row.usrName = "..";
    EXPECT_EQ(s(WchatPageWriter::friendPageName(row, 5)), "5");
    EXPECT_EQ(s(WchatPageWriter::unknownFriendPageName(7)), "未知好友7");
}

// An unknown-friend group's page is named by its database page; the groups without one (live
// chats whose friend row is gone, keyed below 1) are all "未知好友", and in one export run the
// later ones get their place among them, never a negative number.
TEST(WchatPagesTest, UnknownFriendPagesWithoutADatabasePage) {
    testkit::TempDir temp;
    const QString dir = QString::fromStdString(temp.path()) + QStringLiteral("/微信聊天记录恢复");
    PageSetup setup;
    PageNameRegistry names;
    const struct {
        int key;
        const char* name;      // unknownFriendPageName
        const char* written;   // the file of this run
    } cases[] = {
        {7, "未知好友7", "未知好友7.html"},     {-1, "未知好友", "未知好友.html"},
        {-2, "未知好友", "未知好友_2.html"},    {-3, "未知好友", "未知好友_3.html"},
        {0, "未知好友", "未知好友_0.html"},     {12345678, "未知好友12345678", "未知好友12345678.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(s(WchatPageWriter::unknownFriendPageName(c.key)), c.name);
        const PageExportResult page = WchatPageWriter::exportUnknownFriendHtml(c.key, {}, setup.context, dir, &names);
        EXPECT_TRUE(page.written);
        EXPECT_EQ(s(QFileInfo(page.path).fileName()), c.written);
    }
}

QStringList entries(const QString& dir) {
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(WchatPagesTest, ExportWritesThePageAndCopiesItsMediaInsideTheFolder) {
    testkit::TempDir temp;
    const QString root = QString::fromStdString(temp.path());
    const QString backup = root + QStringLiteral("/backup");
    const QString audio = root + QStringLiteral("/work/Audio");
    ASSERT_TRUE(writeFile(backup + QStringLiteral("/ab/") + kPicture, "picture bytes"));
    ASSERT_TRUE(writeFile(audio + QLatin1Char('/') + kVoice + QStringLiteral(".mp3"), "mp3 bytes"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/outside"), "not to be copied"));
    PageSetup setup(backup);
    setup.context.media.audioDir = audio;
    const QString dir = root + QStringLiteral("/export/微信聊天记录恢复");

    const std::vector<WchatChatRow> chats = {chat(3, 1, "", 5), chat(34, 1, "<msg/>", 8), chat(3, 1, "", 9),
                                             chat(34, 1, "<msg/>", 10)};
    PageNameRegistry names;
    const PageExportResult first = WchatPageWriter::exportFriendHtml(7, setup.friendRow, chats, setup.context, dir, &names);
    EXPECT_TRUE(first.written);
    EXPECT_EQ(first.failedCopies, 0);
    EXPECT_EQ(s(first.path), s(dir) + "/Friend.html");
    EXPECT_EQ(fileBytes(first.path),
              WchatPageWriter::renderFriendPage(setup.friendRow, chats, setup.context, WchatPageTarget::Export));
    EXPECT_EQ(fileBytes(dir + QStringLiteral("/files/ab/") + kPicture), QByteArray("picture bytes"));
    EXPECT_EQ(fileBytes(dir + QStringLiteral("/files/") + kVoice + QStringLiteral(".mp3")), QByteArray("mp3 bytes"));
    EXPECT_EQ(fileBytes(dir + QStringLiteral("/head/wxid_self.png")), QByteArray("own face"));
    EXPECT_EQ(fileBytes(dir + QStringLiteral("/head/") + kAccount + QStringLiteral("/7.png")), QByteArray("friend face"));
    // Nothing but the page, "files" and the faces in the folder; nothing next to it.
    EXPECT_EQ(entries(dir), QStringList({QStringLiteral("Friend.html"), QStringLiteral("files"), QStringLiteral("head")}));
    EXPECT_EQ(entries(root + QStringLiteral("/export")), QStringList({QStringLiteral("微信聊天记录恢复")}));

    // A second friend of the same nickname in the same run gets its own page; an existing
    // media copy is left as it is.
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/files/ab/") + kPicture, "kept"));
    WchatFriendRow twin = setup.friendRow;
    twin.usrName = "wxid_twin";
    const PageExportResult second = WchatPageWriter::exportFriendHtml(8, twin, {}, setup.context, dir, &names);
    EXPECT_TRUE(second.written);
    EXPECT_EQ(s(QFileInfo(second.path).fileName()), "Friend_8.html");
    // Without a registry (another run): a page of its own beside the first, which stays.
    const QByteArray firstBytes = fileBytes(first.path);
    const PageExportResult again = WchatPageWriter::exportFriendHtml(7, setup.friendRow, chats, setup.context, dir, nullptr);
    EXPECT_EQ(s(again.path), s(dir) + "/Friend (1).html");
    EXPECT_EQ(fileBytes(first.path), firstBytes);
    EXPECT_EQ(fileBytes(dir + QStringLiteral("/files/ab/") + kPicture), QByteArray("kept"));

    // A missing voice file is a failed copy, reported.
    QFile::remove(audio + QLatin1Char('/') + kVoice + QStringLiteral(".mp3"));
    QFile::remove(dir + QStringLiteral("/files/") + kVoice + QStringLiteral(".mp3"));
    EXPECT_EQ(WchatPageWriter::exportFriendHtml(7, setup.friendRow, chats, setup.context, dir).failedCopies, 1);

    // An unknown-friend group: its page and an empty "files" folder.
    const QString other = root + QStringLiteral("/export2");
    const PageExportResult unknown = WchatPageWriter::exportUnknownFriendHtml(7, {}, setup.context, other, &names);
    EXPECT_TRUE(unknown.written);
    EXPECT_EQ(s(QFileInfo(unknown.path).fileName()), "未知好友7.html");
    EXPECT_TRUE(QDir(other + QStringLiteral("/files")).isEmpty());
}

TEST(WchatPagesTest, ExportReportsAPageItCannotWrite) {
    testkit::TempDir temp;
    const QString blocker = QString::fromStdString(temp.file("plain-file"));
    ASSERT_TRUE(writeFile(blocker, "x"));
    PageSetup setup;
    const PageExportResult result = WchatPageWriter::exportFriendHtml(7, setup.friendRow, {}, setup.context, blocker);
    EXPECT_FALSE(result.written);
}

} // namespace
