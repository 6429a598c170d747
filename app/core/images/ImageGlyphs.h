#pragma once
// The program's pictograms as vector drawings: window and pager glyphs, the category and tab
// icons, state marks and the small pictures of the chat pages. Each is drawn in a 24 by 24 unit
// square fitted (centred, aspect kept) into the given box; `ink` draws the mark and `paper`
// (the colour under it) cuts details out of it. No font is used.

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

class ImageGlyphs {
public:
    // False when no glyph has that name. `frame` selects the step of animated glyphs (the
    // spinner) and is ignored by the others.
    static bool draw(QPainter& painter, const QString& name, const QRectF& box, const QColor& ink, const QColor& paper,
                     int frame = 0);
    static bool known(const QString& name);

    ImageGlyphs() = delete;
};
