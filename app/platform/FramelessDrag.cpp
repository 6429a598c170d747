/*
 * Decides whether a point in a window may start a drag.
 */
#include "FramelessDrag.h"

namespace FramelessDrag {

bool inDragArea(Area area, const QPoint& pos, const QSize& size) {
    // Width 800 admits x from 0 to 799; the row at stripBottom itself still counts.
    const bool inside = pos.x() >= 0 && pos.y() >= 0 && pos.x() < size.width() && pos.y() < size.height();
    if (!inside || pos.y() > stripBottom) return false;
    switch (area) {
    case Area::TopStrip:
        return true;
    case Area::TopStripLeftOfCorner:
        return pos.x() < size.width() - cornerWidth;
    case Area::Nowhere:
        return false;
    }
    return false;
}

} // namespace FramelessDrag
