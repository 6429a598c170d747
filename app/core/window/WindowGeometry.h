#pragma once
// Where the main window puts its pages, in its normal size and maximised, and which parts of it
// drag it. Sizes are logical pixels for 96 dpi scaled by DpiScale.

#include "window/DpiScale.h"

#include <QRect>
#include <QSize>

struct WindowGeometry {
    QRect window;        // the window's geometry (maximised: on the screen; normal: size only)
    QRect titleBar;
    QRect resultHeader;
    QRect exportBar;
    QRect categoryPanel;
    QRect view;          // every result view beside the category panel, and the interlude page
    QRect wchatView;     // the WeChat view (full width while the category panel is hidden)
};

// The left edge of the pages beside the category panel: the panel's right edge (164 at 96 dpi).
// Scaled with the panel, so that at a higher resolution the panel never covers a page's left part.
int resultViewX(const DpiScale& s);

// The normal layout: the window sx·1060 + 8 by sy·720 + 8, every page with a 4-pixel margin.
WindowGeometry normalWindowGeometry(const DpiScale& s, bool categoryPanelShown);

// The maximised layout on a screen whose available area is `available` (W by H): the window is
// W + 8 by H + 8, 4 pixels beyond the area on every side, so that its shadow lies off screen.
// The heights of the title bar, result header and export bar are taken as they are.
WindowGeometry maximisedWindowGeometry(const DpiScale& s, const QRect& available, int titleBarHeight,
                                       int resultHeaderHeight, int exportBarHeight, bool categoryPanelShown);

// Where a window of `size` opens: centred in the screen's available area (its top left corner
// kept inside the area when the window is larger).
QPoint centredWindowPosition(const QSize& size, const QRect& available);

// Whether a point at local y of a window `windowHeight` high lies in a strip that drags it and
// takes a double click: the top 50 rows (y ≤ 50) or the bottom strip (y ≥ height − 69).
bool inWindowDragStrip(int y, int windowHeight);
