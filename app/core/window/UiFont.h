#pragma once
// The program's one font family, "微软雅黑" (mapped to a CJK font the system has), at a size in
// points or in pixels: the pages use both, and the two must not be mixed up.

#include <QFont>
#include <QString>

struct UiFont {
    static QFont points(int size) {
        QFont font(QStringLiteral("微软雅黑"));
        font.setPointSize(size);
        return font;
    }
    static QFont pixels(int size) {
        QFont font(QStringLiteral("微软雅黑"));
        font.setPixelSize(size);
        return font;
    }
};
