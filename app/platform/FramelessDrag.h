#pragma once
// Where a frameless window may be grabbed to move it. Windows answers its hit test with
// "caption" for these points; here a left press there starts the move.

#include <QPoint>
#include <QSize>

namespace FramelessDrag {

enum class Area {
    // The top strip: every point at most stripBottom pixels below the window's top edge, over
    // the whole width.
    TopStrip,
    // The top strip without its right-most cornerWidth pixels, which carry a close button.
    TopStripLeftOfCorner,
    // Nowhere: the window cannot be moved with the mouse.
    Nowhere,
};

constexpr int stripBottom = 50;
constexpr int cornerWidth = 60;

// Whether pos, in the coordinates of a window of the given size, lies in its drag area. A point
// outside the window never does.
bool inDragArea(Area area, const QPoint& pos, const QSize& size);

} // namespace FramelessDrag
