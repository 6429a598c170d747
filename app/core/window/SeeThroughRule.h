#pragma once
// Whether the frameless windows (the main window and the dialogs) have a see-through background
// for their soft shadow, or are drawn opaque with the shadow over their own background.
//
// See-through needs two things. A whole device pixel ratio (InterfaceScale::seeThroughAt: at a
// fractional one Qt leaves columns of a repainted region transparent). And a compositing manager
// that blends the window over what lies beneath it: without one the X server shows a see-through
// pixel as black, so the shadow margin becomes a black edge with black corners (Xvfb and many
// plain X11 desktops). A compositing manager can start or stop while the program runs; the
// platform layer tells the rule, and the windows follow its changed() signal.
//
// A window's surface is made once, with an alpha channel or without, as the rule says at that
// moment. A surface without one cannot show through later (its margin would keep whatever was
// drawn there last): such a window stays opaque. A surface with one can be drawn opaque at any
// time, and see-through again.

#include <QObject>

class SeeThroughRule : public QObject {
    Q_OBJECT
public:
    // How a window's surface was made.
    enum class Surface {
        None,   // not made yet: it will be made as the rule says
        Alpha,  // with an alpha channel
        Opaque, // without one
    };

    // The program's one rule: the platform layer tells it whether a compositing manager runs,
    // the windows ask it.
    static SeeThroughRule& shared();

    // Whether a compositing manager runs. Until told, none does: an opaque window never shows
    // black.
    bool compositing() const { return compositingRuns; }
    // Takes the platform's answer; emits changed() when it differs from the last one.
    void setCompositing(bool runs);

    // Whether a window on a screen of `screenRatio`, whose surface was made as `surface` says, is
    // drawn see-through now.
    bool seeThrough(double screenRatio, Surface surface) const;
    // The same rule with every input given.
    static bool seeThrough(double screenRatio, Surface surface, bool compositing);

signals:
    void changed();

private:
    bool compositingRuns = false;
};
