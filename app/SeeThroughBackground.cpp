#include "SeeThroughBackground.h"

#include <QEvent>
#include <QWidget>

SeeThroughBackground::SeeThroughBackground(QWidget* window) : QObject(window), window(window) {
    if (window->testAttribute(Qt::WA_WState_Created))
        surface = isSeeThrough(*window) ? SeeThroughRule::Surface::Alpha : SeeThroughRule::Surface::Opaque;
    window->installEventFilter(this);
    connect(&SeeThroughRule::shared(), &SeeThroughRule::changed, this, &SeeThroughBackground::apply);
    apply();
}

void SeeThroughBackground::follow(QWidget* window) {
    new SeeThroughBackground(window);
}

bool SeeThroughBackground::isSeeThrough(const QWidget& window) {
    return window.testAttribute(Qt::WA_TranslucentBackground);
}

bool SeeThroughBackground::eventFilter(QObject* watched, QEvent* event) {
    // Qt makes a window's surface, with an alpha channel when the window is see-through then, and
    // tells of it by a new window id (none when the surface goes).
    if (watched == window && event->type() == QEvent::WinIdChange) {
        if (window->internalWinId() == 0)
            surface = SeeThroughRule::Surface::None;
        else
            surface = isSeeThrough(*window) ? SeeThroughRule::Surface::Alpha : SeeThroughRule::Surface::Opaque;
    }
    return QObject::eventFilter(watched, event);
}

void SeeThroughBackground::apply() {
    const bool seeThrough = SeeThroughRule::shared().seeThrough(window->devicePixelRatioF(), surface);
    if (seeThrough == isSeeThrough(*window)) return;
    window->setAttribute(Qt::WA_TranslucentBackground, seeThrough);
    // Qt sets this one with the see-through background but leaves it when that goes: cleared, the
    // window fills its whole background again before its children paint.
    if (!seeThrough) window->setAttribute(Qt::WA_NoSystemBackground, false);
    window->update();
}
