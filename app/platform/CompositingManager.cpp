#include "CompositingManager.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

// The code of the XFIXES extension's first event on the X server, -1 when the server lacks the
// extension. Asked once: the codes are the server's, the same for the whole run.
int xfixesFirstEvent() {
    static const int first = [] {
        xcb_connection_t* connection = QX11Info::connection();
        if (!connection) return -1;
        static const char name[] = "XFIXES";
        const std::unique_ptr<xcb_query_extension_reply_t, FreeReply> reply(xcb_query_extension_reply(
            connection, xcb_query_extension(connection, sizeof name - 1, name), nullptr));
        return reply && reply->present ? int(reply->first_event) : -1;
    }();
    return first;
}

} // namespace

bool CompositingManager::running() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) return QX11Info::isCompositingManagerRunning();
    return platform.startsWith(QLatin1String("wayland"));
}

bool CompositingManager::isSelectionChange(const QByteArray& eventType, const void* message) {
    // Every native event passes here: the cheap tests first. Events of this type come from X11.
    if (!message || eventType != "xcb_generic_event_t") return false;
    // The selection notification is XFIXES's first event (the cursor notification its second);
    // the high bit of the type marks an event another client sent.
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const int first = xfixesFirstEvent();
    return first >= 0 && (event->response_type & 0x7f) == first;
}
