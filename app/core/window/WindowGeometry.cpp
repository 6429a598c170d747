#include "window/WindowGeometry.h"

#include <algorithm>

int resultViewX(const DpiScale& s) {
    return s.x(160, 4);
}

WindowGeometry normalWindowGeometry(const DpiScale& s, bool categoryPanelShown) {
    WindowGeometry g;
    g.window = QRect(0, 0, s.x(1060, 8), s.y(720, 8));
    g.titleBar = QRect(4, 4, s.x(1060), s.y(50));
    g.resultHeader = QRect(4, s.y(50, 4), s.x(1060), s.y(70));
    g.exportBar = QRect(4, s.y(650, 4), s.x(1060), s.y(70));
    g.categoryPanel = QRect(4, s.y(120, 4), s.x(160), s.y(530));
    g.view = QRect(resultViewX(s), s.y(120, 4), s.x(900), s.y(530));
    g.wchatView = categoryPanelShown ? g.view : QRect(4, s.y(120, 4), s.x(1060), s.y(530));
    return g;
}

WindowGeometry maximisedWindowGeometry(const DpiScale& s, const QRect& available, int titleBarHeight,
                                       int resultHeaderHeight, int exportBarHeight, bool categoryPanelShown) {
    const int w = available.width();
    const int h = available.height();
    const int top = titleBarHeight + resultHeaderHeight + 4;
    const int pageHeight = h - (titleBarHeight + resultHeaderHeight + exportBarHeight);
    const int panelWidth = s.x(160);
    WindowGeometry g;
    g.window = QRect(available.x() - 4, available.y() - 4, w + 8, h + 8);
    g.titleBar = QRect(4, 4, w, titleBarHeight);
    g.resultHeader = QRect(4, titleBarHeight + 4, w, resultHeaderHeight);
    g.exportBar = QRect(4, h - exportBarHeight + 4, w, exportBarHeight);
    g.categoryPanel = QRect(4, top, panelWidth, pageHeight);
    g.view = QRect(resultViewX(s), top, w - panelWidth, pageHeight);
    g.wchatView = categoryPanelShown ? g.view : QRect(4, top, w, pageHeight);
    return g;
}

QPoint centredWindowPosition(const QSize& size, const QRect& available) {
    return {available.x() + std::max(0, (available.width() - size.width()) / 2),
            available.y() + std::max(0, (available.height() - size.height()) / 2)};
}

bool inWindowDragStrip(int y, int windowHeight) {
    return y <= 50 || y >= windowHeight - 69;
}
