#pragma once
// Logical sizes are given for 96 dots per inch: a value s·N + a is computed in floating point
// with the widget's own factor and truncated toward zero, separately in x and y.

#include <QPaintDevice>

struct DpiScale {
    double sx = 1.0;
    double sy = 1.0;

    static DpiScale of(const QPaintDevice& device) {
        return {device.logicalDpiX() / 96.0, device.logicalDpiY() / 96.0};
    }
    int x(double n, double a = 0) const { return static_cast<int>(sx * n + a); }
    int y(double n, double a = 0) const { return static_cast<int>(sy * n + a); }
};
