#include "MyXcbEventFilter.h"

#include "MainWindow.h"

MyXcbEventFilter::MyXcbEventFilter(MainWindow* mainWindow) : window(mainWindow) {}

MyXcbEventFilter::~MyXcbEventFilter() = default;

bool MyXcbEventFilter::nativeEventFilter(const QByteArray&, void*, long*) {
    return false;
}

void MyXcbEventFilter::activate() {
    if (window) window->showImpl();
}
