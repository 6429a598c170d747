#pragma once
// How the whole interface follows the screen's resolution. Every page, dialog and drawing is laid
// out in 96-dpi pixels; Qt's own high-DPI scaling multiplies all of them together (geometry, fonts
// and images) by the screen's logical DPI / 96, so a 144-dpi screen shows the 96-dpi interface
// one and a half times as large and every widget still reads 96 dpi. Where that would make the
// window larger than the screen's available area, the factor is lowered until it fits.

#include <QRect>
#include <QSize>

class InterfaceScale {
public:
    // Before the application object: lets Qt scale by the exact logical DPI (no rounding to whole
    // factors) and take the @2x images where the scale calls for them.
    static void enable();

    // Before the application object of a program whose window is `window` (96-dpi pixels) large:
    // asks the screen, with a short-lived application object, for its available area and lowers
    // the scale factor where the window would not fit. `applied()` undoes the environment change
    // once the program's application object exists, so that no child process inherits it.
    static void fitWindow(int& argc, char** argv, const QSize& window);
    static void applied();

    // The factor that makes a window of `window` fit an area of `available` (both in the same
    // pixels): 1 when it fits already, otherwise the largest smaller factor that fits.
    static double fitFactor(const QSize& window, const QRect& available);

    // The device pixel ratio a web page is laid out for on a screen of `screenRatio` (the
    // widget's own): the ratio rounded up to a whole number, at least 1. The painter scales the
    // page by the screen's ratio as every other widget; the page's ratio only decides how the
    // engine rounds widths to device pixels (and which image of a srcset it takes). At a
    // fractional ratio the engine rounds a 1px border to one device pixel, 1/ratio of a CSS
    // pixel, which its layout units (1/64 px) cannot hold: the width comes out a little under
    // one device pixel and is painted as none, so every border and outline vanishes. Whole
    // ratios are held exactly, and the border is painted a CSS pixel wide, scaled.
    static double webPageRatio(double screenRatio);

    // Whether a frameless window on a screen of `screenRatio` may have a see-through background
    // (for its shadow): only at a whole ratio. At a fractional one Qt 5 clears a repainted
    // region of a see-through window to transparent in device pixels that its widgets, painting
    // in scaled 96-dpi pixels, do not all cover again: a column at the edge of a repainted
    // widget can stay transparent (a black bar where no compositor runs, as after "性别：男" on
    // the WeChat card). There the window is opaque and its shadow is drawn over the window's
    // own background. SeeThroughRule adds what else see-through needs: a compositing manager.
    static bool seeThroughAt(double screenRatio);

    InterfaceScale() = delete;
};
