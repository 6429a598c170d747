#include "SubWebView.h"

#include "window/InterfaceScale.h"

#include <QDragEnterEvent>
#include <QWebPage>

SubWebView::SubWebView(QWidget* parent) : QWebView(parent) {
    followScreen();
}

void SubWebView::dragEnterEvent(QDragEnterEvent* event) {
    event->accept();
}

bool SubWebView::event(QEvent* event) {
    const bool handled = QWebView::event(event);
    if (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal) followScreen();
    return handled;
}

void SubWebView::followScreen() {
    const double ratio = InterfaceScale::webPageRatio(devicePixelRatioF());
    // Setting the ratio lays the page out anew: only when it changes.
    if (page()->devicePixelRatio() != ratio) page()->setDevicePixelRatio(ratio);
}
