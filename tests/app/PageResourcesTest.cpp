// The page resources of the source tree against what the pages use: every stylesheet and
// script a page links exists, every image it names is in the image manifest, and every class
// it writes is styled by a stylesheet the page links.

#include "images/ImageManifest.h"
#include "pages/MqqPageWriter.h"
#include "PageFixtures.h"
#include "pages/SmsPageWriter.h"
#include "pages/WchatPageWriter.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace pagefixtures;

QString source(const QString& relative) { return QStringLiteral(TESVOLO_SOURCE_DIR) + QLatin1Char('/') + relative; }

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Values of `attribute`="..." in a page of our own making (short, bounded text).
std::set<QString> attributeValues(const QByteArray& page, const QString& attribute) {
    std::set<QString> values;
    const QString text = QString::fromUtf8(page);
    const QString opening = attribute + QStringLiteral("=\"");
    const QString spaced = attribute + QStringLiteral(" = \"");
    for (const QString& marker : {opening, spaced}) {
        for (int at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + 1)) {
            const int begin = at + marker.size();
            const int end = text.indexOf(QLatin1Char('"'), begin);
            if (end > begin) values.insert(text.mid(begin, end - begin));
        }
    }
    return values;
}

std::set<QString> classesOf(const QByteArray& page) {
    std::set<QString> classes;
    for (const QString& value : attributeValues(page, QStringLiteral("class")))
        for (const QString& name : value.split(QLatin1Char(' '), Qt::SkipEmptyParts)) classes.insert(name);
    return classes;
}

bool styles(const QString& css, const QString& className) {
    const QRegularExpression selector(QStringLiteral("\\.") + QRegularExpression::escape(className) + QStringLiteral("(?![\\w-])"));
    return selector.match(css).hasMatch();
}

std::vector<QByteArray> chatPages() {
    static const std::map<int, WchatFriendRow> friends = wchatMembers(false);
    WchatPageContext context;
    context.friendsById = &friends;
    return {WchatPageWriter::renderFriendPage(wchatFriend(false), wchatChats(false), context, WchatPageTarget::InApp),
            WchatPageWriter::renderFriendPage(wchatFriend(false), wchatChats(false), context, WchatPageTarget::Export),
            WchatPageWriter::renderUnknownFriendPage(wchatLostChats(false), context, WchatPageTarget::InApp),
            MqqPageWriter::renderC2CPage(mqqMessages(false), MqqPageTarget::InApp),
            MqqPageWriter::renderTroopPage(mqqMessages(false), MqqPageTarget::InApp)};
}

TEST(PageResourcesTest, LinkedStylesheetsAndScriptExist) {
    std::set<QString> linked;
    std::vector<QByteArray> pages = chatPages();
    pages.push_back(SmsPageWriter::renderPage(smsMessages(false), SmsPageTarget::InApp));
    for (const QByteArray& page : pages) {
        for (const QString& href : attributeValues(page, QStringLiteral("href")))
            if (href.startsWith(QStringLiteral("css/"))) linked.insert(href);
        for (const QString& src : attributeValues(page, QStringLiteral("src")))
            if (src.startsWith(QStringLiteral("js/"))) linked.insert(src);
    }
    EXPECT_EQ(linked, (std::set<QString>{QStringLiteral("css/bootstrap.css"), QStringLiteral("css/style.css"),
                                         QStringLiteral("css/stylesms.css"), QStringLiteral("js/jquery-1.11.3.min.js")}));
    for (const QString& file : linked)
        EXPECT_TRUE(QFile::exists(source(QStringLiteral("resources/temp/") + file))) << file.toStdString();
}

TEST(PageResourcesTest, EveryPageImageIsInTheManifest) {
    const QString manifest = readText(source(QStringLiteral("resources/images.txt")));
    // The images the pages name, whether or not the fixtures happen to show them.
    std::set<QString> named;
    for (const char* image : {"faces05", "icon-tri1", "icon-tri2", "icon-tri3", "icon-tri4", "icon-tri5", "icon-tri6",
                              "icon-voice", "icon-voice_0", "icon-vedio", "video", "videob", "hb01", "hb02", "icon-00"})
        named.insert(QStringLiteral("images/") + QLatin1String(image) + QStringLiteral(".png"));
    for (const QByteArray& page : chatPages())
        for (const QString& src : attributeValues(page, QStringLiteral("src")))
            if (src.startsWith(QStringLiteral("images/"))) named.insert(src);
    EXPECT_EQ(named.size(), 15u);  // nothing beyond them
    for (const QString& image : named)
        EXPECT_TRUE(manifest.contains(QStringLiteral("\ntemp/") + image + QLatin1Char(' '))) << image.toStdString();
}

TEST(PageResourcesTest, EveryPageImageOffersItsDoubleSizeDrawing) {
    // Screens that scale pages up take the twice-as-large drawing; the manifest draws it.
    int images = 0;
    for (const QByteArray& page : chatPages()) {
        const QString text = QString::fromUtf8(page);
        for (int at = text.indexOf(QStringLiteral("<img")); at >= 0; at = text.indexOf(QStringLiteral("<img"), at + 1)) {
            const QByteArray tag = text.mid(at, text.indexOf(QLatin1Char('>'), at) - at + 1).toUtf8();
            const std::set<QString> src = attributeValues(tag, QStringLiteral("src"));
            if (src.size() != 1 || !src.begin()->startsWith(QStringLiteral("images/"))) continue;
            ++images;
            const QString expected = ImageManifest::doubleName(*src.begin()) + QStringLiteral(" 2x");
            EXPECT_EQ(attributeValues(tag, QStringLiteral("srcset")), std::set<QString>{expected}) << tag.toStdString();
        }
    }
    EXPECT_GT(images, 10);
    std::vector<ImageItem> items;
    QString error;
    ASSERT_TRUE(ImageManifest::read(source(QStringLiteral("resources/images.txt")), &items, &error)) << error.toStdString();
    for (const ImageItem& item : items) {
        if (item.path.startsWith(QStringLiteral("temp/images/"))) {
            EXPECT_EQ(ImageManifest::doublePath(item), ImageManifest::doubleName(item.path)) << item.path.toStdString();
        }
    }
}

TEST(PageResourcesTest, EveryClassAPageWritesIsStyled) {
    const QString base = readText(source(QStringLiteral("resources/temp/css/bootstrap.css")));
    const QString chat = base + readText(source(QStringLiteral("resources/temp/css/style.css")));
    const QString sms = base + readText(source(QStringLiteral("resources/temp/css/stylesms.css")));
    std::set<QString> chatClasses;
    for (const QByteArray& page : chatPages())
        for (const QString& name : classesOf(page)) chatClasses.insert(name);
    EXPECT_GE(chatClasses.size(), 25u);
    for (const QString& name : chatClasses) EXPECT_TRUE(styles(chat, name)) << "chat pages: ." << name.toStdString();
    const std::set<QString> smsClasses = classesOf(SmsPageWriter::renderPage(smsMessages(false), SmsPageTarget::Export));
    for (const QString& name : smsClasses) EXPECT_TRUE(styles(sms, name)) << "SMS pages: ." << name.toStdString();
    // Recovered records stand out in red on both kinds of page.
    EXPECT_TRUE(chat.contains(QStringLiteral(".delete .chat-box, .delete-left .chat-box { color: #dc0000;")));
    EXPECT_TRUE(sms.contains(QStringLiteral(".cxt.delete { color: #dc0000;")));
}

} // namespace
