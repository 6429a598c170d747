#pragma once
// Keeps a frameless window's background see-through or opaque as SeeThroughRule says, from its
// construction to its end. The window paints its shadow either way; opaque, Qt first fills the
// whole window (its shadow margin included) with the palette's window colour, so that no pixel is
// left for the X server to show black. When a compositing manager starts or stops, the window is
// drawn again the other way where its surface allows it (see SeeThroughRule).

#include "window/SeeThroughRule.h"

#include <QObject>

class QWidget;

class SeeThroughBackground : public QObject {
    Q_OBJECT
public:
    // Sets `window`'s background as the rule says now and makes it follow the rule; the follower
    // is the window's child. Call it before the window is shown, so that its surface is made as
    // the rule says.
    static void follow(QWidget* window);

    // Whether `window` is drawn see-through now.
    static bool isSeeThrough(const QWidget& window);

protected:
    // Notes how the window's surface is made when it is.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SeeThroughBackground(QWidget* window);
    void apply();

    QWidget* window;
    SeeThroughRule::Surface surface = SeeThroughRule::Surface::None;
};
