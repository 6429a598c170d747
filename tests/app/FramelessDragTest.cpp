// Where a frameless window can be grabbed to move it, and which page a link opens.
#include "services/ConfigPlist.h"
#include "DesktopLinks.h"
#include "FramelessDrag.h"
#include "services/ServiceAddresses.h"

#include <gtest/gtest.h>

namespace {

using FramelessDrag::Area;

struct DragCase {
    Area area;
    QPoint pos;
    bool drags;
};

TEST(FramelessDrag, TopStripOfFiftyOneRows) {
    const QSize size(548, 328);
    const DragCase cases[] = {
        // The whole width of rows 0 to 50, the translucent margin included.
        {Area::TopStrip, {0, 0}, true},
        {Area::TopStrip, {547, 0}, true},
        {Area::TopStrip, {274, 50}, true},
        {Area::TopStrip, {547, 50}, true},
        {Area::TopStrip, {274, 51}, false},
        {Area::TopStrip, {0, 327}, false},
        // Points outside the window never drag.
        {Area::TopStrip, {-1, 10}, false},
        {Area::TopStrip, {548, 10}, false},
        {Area::TopStrip, {10, -1}, false},
        // The right-most 60 pixels of the strip stay out: x below W - 60 drags.
        {Area::TopStripLeftOfCorner, {0, 0}, true},
        {Area::TopStripLeftOfCorner, {487, 50}, true},
        {Area::TopStripLeftOfCorner, {488, 10}, false},
        {Area::TopStripLeftOfCorner, {547, 10}, false},
        {Area::TopStripLeftOfCorner, {100, 51}, false},
        // A window that cannot be moved.
        {Area::Nowhere, {0, 0}, false},
        {Area::Nowhere, {100, 20}, false},
        {Area::Nowhere, {100, 200}, false},
    };
    for (const DragCase& c : cases)
        EXPECT_EQ(FramelessDrag::inDragArea(c.area, c.pos, size), c.drags)
            << "area " << static_cast<int>(c.area) << " at " << c.pos.x() << "," << c.pos.y();
}

TEST(DesktopLinks, ConfiguredPageElseTheBuiltInOne) {
    ConfigPlist store(QString{});
    store.strings["URL_CONTACT_HELP"] = "https://help.example.test/faq?x=1";
    store.strings["URL_CONTACT_QQ"] = "";
    const QString builtInQq = ServiceAddresses::link("/1/qq/");
    const QString builtInContact = ServiceAddresses::link("/1/contact/");
    EXPECT_EQ(DesktopLinks::address(store, "URL_CONTACT_HELP", "/1/help/"), "https://help.example.test/faq?x=1");
    // Empty counts as missing.
    EXPECT_EQ(DesktopLinks::address(store, "URL_CONTACT_QQ", "/1/qq/"), builtInQq);
    EXPECT_EQ(DesktopLinks::address(store, "URL_CONTACT_CONTACT", "/1/contact/"), builtInContact);
    // The built-in page is the build's link host with the path, or nothing without a host.
    if (QString::fromUtf8(ServiceAddresses::linkBase()).isEmpty())
        EXPECT_TRUE(builtInQq.isEmpty());
    else
        EXPECT_TRUE(builtInQq.endsWith("/1/qq/"));
}

} // namespace
