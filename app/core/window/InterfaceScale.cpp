#include "window/InterfaceScale.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

constexpr char scaleVariable[] = "QT_SCALE_FACTOR";

// The variable as the user's environment gave it; empty when unset.
QByteArray& userScale() {
    static QByteArray value;
    return value;
}

} // namespace

void InterfaceScale::enable() {
    QGuiApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QGuiApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

double InterfaceScale::fitFactor(const QSize& window, const QRect& available) {
    if (window.isEmpty() || available.isEmpty()) return 1.0;
    return std::min({1.0, double(available.width()) / window.width(), double(available.height()) / window.height()});
}

double InterfaceScale::webPageRatio(double screenRatio) {
    // A ratio a rounding error above a whole number is that number.
    return std::max(1.0, std::ceil(screenRatio - 1e-3));
}

bool InterfaceScale::seeThroughAt(double screenRatio) {
    return std::abs(screenRatio - std::round(screenRatio)) < 1e-3;
}

void InterfaceScale::fitWindow(int& argc, char** argv, const QSize& window) {
    userScale() = qgetenv(scaleVariable);
    double fit = 1.0;
    {
        QGuiApplication probe(argc, argv);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            fit = fitFactor(window, screen->availableGeometry());
    }
    if (fit >= 1.0) return;
    bool given = false;
    const double user = userScale().toDouble(&given);
    const double global = (given && user > 0 ? user : 1.0) * fit;
    // Rounded down, so that the rounding never makes the window a pixel too large.
    qputenv(scaleVariable, QByteArray::number(std::floor(global * 10000) / 10000, 'f', 4));
}

void InterfaceScale::applied() {
    if (userScale().isEmpty())
        qunsetenv(scaleVariable);
    else
        qputenv(scaleVariable, userScale());
}
