#pragma once
// Whether a compositing manager draws the desktop, so that a see-through window shows what lies
// beneath it rather than black. On X11 a compositing manager owns the selection _NET_WM_CM_S<n>
// of the screen n it composites (the X11 window manager conventions). Qt follows that selection
// itself through the XFIXES extension, whose notifications of a selection's new owner pass the
// application's native event filters before Qt takes them.

class QByteArray;

class CompositingManager {
public:
    // Whether one runs now for the application's screen. On X11: whether the selection has an
    // owner. A Wayland compositor always composites; the other platforms (offscreen, a frame
    // buffer) have none.
    static bool running();

    // Whether a native event of a filter tells that a selection changed owner (on X11, an XFIXES
    // selection notification: the compositing manager's, or another such as the clipboard's).
    // Qt takes the new owner only once the filters have seen the event: ask running() after the
    // event is handled, not in the filter.
    static bool isSelectionChange(const QByteArray& eventType, const void* message);
};
