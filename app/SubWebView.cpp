#include "SubWebView.h"

#include <QDragEnterEvent>

SubWebView::SubWebView(QWidget* parent) : QWebView(parent) {}

void SubWebView::dragEnterEvent(QDragEnterEvent* event) {
    event->accept();
}
