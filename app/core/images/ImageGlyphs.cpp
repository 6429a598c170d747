/*
 * Turns a glyph name into vector drawing calls on a caller's painter. A lookup finds the name's
 * function in one shared table, the painter is moved and scaled so that the function can work in
 * fixed units, and the function then paints through a short-lived Ink that carries the painter,
 * both colours and the frame. Helpers either return paths, to be filled, stroked or cut, or paint
 * whole parts such as a badge. Within a glyph the order of calls matters: a cut clears what is
 * already painted, so the parts behind come first.
 */
#include "images/ImageGlyphs.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <map>

namespace {

// Holds the painter by reference, so an Ink must not outlive the draw call that made it.
// Coordinates and widths are in glyph units, since the painter is already scaled.
struct Ink {
    QPainter& p;
    QColor ink;
    QColor paper;
    int frame;

    // Round caps reach half the pen width past the end points: a line of width 2 ending at x 17
    // paints to x 18.
    QPen pen(qreal width, const QColor& colour) const {
        QPen result(colour, width);
        result.setCapStyle(Qt::RoundCap);
        result.setJoinStyle(Qt::RoundJoin);
        return result;
    }
    // A fully transparent colour erases what is under it (a cut on a transparent image).
    void paint(const QColor& colour, const std::function<void()>& draw) {
        p.save();
        // In the default mode a transparent colour would change nothing; Source replaces the
        // pixels with it instead. The save and restore around the drawing keep this mode out of
        // later calls.
        if (colour.alpha() == 0) p.setCompositionMode(QPainter::CompositionMode_Source);
        draw();
        p.restore();
    }
    void stroke(const QPainterPath& path, qreal width) { paint(ink, [&] { p.strokePath(path, pen(width, ink)); }); }
    void fill(const QPainterPath& path) { paint(ink, [&] { p.fillPath(path, ink); }); }
    void cut(const QPainterPath& path) { paint(paper, [&] { p.fillPath(path, paper); }); }
    // The pen is centred on the path, so half of the width falls outside it: 1.6 leaves a gap of
    // 0.8 once the shape itself is filled on top.
    void cutOutline(const QPainterPath& path, qreal width) { paint(paper, [&] { p.strokePath(path, pen(width, paper)); }); }
    void line(QPointF a, QPointF b, qreal width) {
        QPainterPath path(a);
        path.lineTo(b);
        stroke(path, width);
    }
    void polyline(std::initializer_list<QPointF> points, qreal width) {
        QPainterPath path;
        bool first = true;
        for (const QPointF& point : points) {
            // A new path stands at (0, 0); without the move the first point would be joined to
            // that corner.
            if (first) path.moveTo(point);
            else path.lineTo(point);
            first = false;
        }
        stroke(path, width);
    }
};

QPainterPath rounded(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

QPainterPath ellipse(QPointF centre, qreal rx, qreal ry) {
    QPainterPath path;
    path.addEllipse(centre, rx, ry);
    return path;
}

// A head and shoulders, `s` the size (1 fills the unit square's height).
QPainterPath personPath(QPointF centre, qreal s) {
    // With `s` 1 and the centre at (12, 12) the head spans y 3.7 to 11.9 and the shoulders y 13.6
    // to 20.8, x 4.4 to 19.6. The 1.7 between them stays open, so the union keeps two separate
    // shapes.
    QPainterPath path = ellipse(centre + QPointF(0, -4.2 * s), 4.1 * s, 4.1 * s);
    QPainterPath body;
    const qreal top = centre.y() + 1.6 * s, bottom = centre.y() + 8.8 * s;
    body.moveTo(centre.x() - 7.6 * s, bottom);
    body.cubicTo(centre.x() - 7.6 * s, top + 1.2 * s, centre.x() - 4 * s, top, centre.x(), top);
    body.cubicTo(centre.x() + 4 * s, top, centre.x() + 7.6 * s, top + 1.2 * s, centre.x() + 7.6 * s, bottom);
    body.closeSubpath();
    return path.united(body);
}

QPainterPath bubblePath(const QRectF& r, bool tailLeft) {
    QPainterPath path = rounded(r, r.height() * 0.32);
    QPainterPath tail;
    // The tail sits 22 percent of the width in from the chosen side, and `dir` mirrors it.
    const qreal x = tailLeft ? r.left() + r.width() * 0.22 : r.right() - r.width() * 0.22;
    const qreal dir = tailLeft ? -1 : 1;
    // The tail begins 1 unit above the bottom edge to overlap the body, so the union yields one
    // outline. Its offsets are in units, not shares of `r`, and it reaches 3.6 below the
    // rectangle: a bubble at y 4 of height 13 ends at 20.6.
    tail.moveTo(x - 2.2 * dir, r.bottom() - 1);
    tail.lineTo(x - 2.4 * dir, r.bottom() + 3.6);
    tail.lineTo(x + 2.8 * dir, r.bottom() - 1);
    tail.closeSubpath();
    return path.united(tail);
}

QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath path;
    path.addPolygon(QPolygonF(QVector<QPointF>(points)));
    path.closeSubpath();
    return path;
}

// A speaker's dot with two sound arcs opening to the right (or to the left).
void soundWaves(Ink& g, bool openRight) {
    // The dot sits on the side the arcs open away from, which leaves room for the outer radius of
    // 10: opening right, it reaches from x 7 to x 17.
    const qreal x = openRight ? 7 : 17;
    g.fill(ellipse({x, 12}, 1.8, 1.8));
    for (int i = 1; i <= 2; ++i) {
        QPainterPath arc;
        const QRectF r(x - 5 * i, 12 - 5 * i, 10 * i, 10 * i);
        // Qt measures arc angles counter-clockwise from three o'clock, so 45 with a sweep of -90
        // runs down the right side and 135 with +90 down the left. Without arcMoveTo, arcTo would
        // first draw a line from the path's old position.
        arc.arcMoveTo(r, openRight ? 45 : 135);
        arc.arcTo(r, openRight ? 45 : 135, openRight ? -90 : 90);
        g.stroke(arc, 2);
    }
}

QPainterPath questionMark(QPointF centre, qreal s) {
    QPainterPath path;
    // The hook is part of a circle of radius 3·s whose lowest point is `centre`. Going clockwise
    // by 250 degrees from 160 ends at -90, that lowest point, so the stem follows without a jump.
    // The path is open and meant to be stroked; the dot is left to the caller.
    path.arcMoveTo(QRectF(centre.x() - 3 * s, centre.y() - 6 * s, 6 * s, 6 * s), 160);
    path.arcTo(QRectF(centre.x() - 3 * s, centre.y() - 6 * s, 6 * s, 6 * s), 160, -250);
    path.quadTo(QPointF(centre.x(), centre.y() + 0.2 * s), QPointF(centre.x(), centre.y() + 1.8 * s));
    return path;
}

void photo(Ink& g, const QRectF& r) {
    g.stroke(rounded(r, 2.2), 1.8);
    QPainterPath hills;
    // Peaks and valley are shares of the frame and follow its proportions, while the inset of 1.6
    // and the disc's radius stay fixed.
    hills.moveTo(r.left() + 1.6, r.bottom() - 1.6);
    hills.lineTo(r.left() + r.width() * 0.38, r.top() + r.height() * 0.42);
    hills.lineTo(r.left() + r.width() * 0.6, r.top() + r.height() * 0.7);
    hills.lineTo(r.left() + r.width() * 0.72, r.top() + r.height() * 0.56);
    hills.lineTo(r.right() - 1.6, r.bottom() - 1.6);
    hills.closeSubpath();
    g.fill(hills);
    g.fill(ellipse(QPointF(r.right() - r.width() * 0.25, r.top() + r.height() * 0.3), 1.7, 1.7));
}

// A small round badge at the lower right, cut out of what is under it.
void badge(Ink& g, const std::function<void(Ink&)>& mark) {
    // Clearing 6.2 and filling 5 leaves a ring of 1.2 between badge and picture. The picture must
    // be painted before this call, or it would cover the badge.
    g.cut(ellipse(QPointF(18, 18), 6.2, 6.2));
    g.fill(ellipse(QPointF(18, 18), 5, 5));
    // Ink and paper trade places, so the mark appears in the paper colour on the disc. With a
    // transparent paper the mark's fills and strokes become erasures, through the alpha test in
    // paint.
    Ink inverse{g.p, g.paper, g.ink, g.frame};
    mark(inverse);
}

void chatPair(Ink& g, qreal scale, QPointF at) {
    // Maps the pair's own coordinates to the target: x 8.5 at scale 0.36 from 13.7 lands at 16.76.
    const auto r = [&](qreal x, qreal y, qreal w, qreal h) {
        return QRectF(at.x() + x * scale, at.y() + y * scale, w * scale, h * scale);
    };
    g.fill(bubblePath(r(8.5, 2.5, 13, 9.5), false));
    QPainterPath front = bubblePath(r(2.5, 8, 13.5, 10), true);
    // The outline must be cut after the back bubble and before the front one: it opens the gap
    // between them, and its inner half lies in the front's area, which the fill then covers.
    g.cutOutline(front, 2.2 * scale);
    g.fill(front);
    for (int i = 0; i < 2; ++i)
        g.cut(ellipse(QPointF(at.x() + (6.6 + i * 5) * scale, at.y() + 13 * scale), 1.1 * scale, 1.1 * scale));
}

using GlyphFn = std::function<void(Ink&)>;

const std::map<QString, GlyphFn>& glyphs() {
    // Built on the first call and kept until the program ends. The functions capture nothing; what
    // they need arrives through Ink, so one table serves any painter and colours.
    static const std::map<QString, GlyphFn> table = {
        // Window buttons.
        {QStringLiteral("min"), [](Ink& g) { g.line({7, 12.5}, {17, 12.5}, 1.6); }},
        {QStringLiteral("max"), [](Ink& g) { g.stroke(rounded({7.2, 7.2, 9.6, 9.6}, 1), 1.5); }},
        {QStringLiteral("restore"),
         [](Ink& g) {
             g.stroke(rounded({6.8, 9.2, 8, 8}, 1), 1.5);
             // Traces just the part of the rear window that shows past the front one, so nothing
             // has to be cut.
             g.polyline({{9.4, 9}, {9.4, 6.8}, {17.2, 6.8}, {17.2, 14.6}, {15, 14.6}}, 1.5);
         }},
        {QStringLiteral("close"),
         [](Ink& g) {
             g.line({7.5, 7.5}, {16.5, 16.5}, 1.6);
             g.line({16.5, 7.5}, {7.5, 16.5}, 1.6);
         }},
        // Pager buttons.
        {QStringLiteral("first"),
         [](Ink& g) {
             g.line({7, 6.5}, {7, 17.5}, 2);
             g.polyline({{16, 6.5}, {10.5, 12}, {16, 17.5}}, 2);
         }},
        {QStringLiteral("prev"), [](Ink& g) { g.polyline({{14.5, 6.5}, {9, 12}, {14.5, 17.5}}, 2); }},
        {QStringLiteral("next"), [](Ink& g) { g.polyline({{9.5, 6.5}, {15, 12}, {9.5, 17.5}}, 2); }},
        {QStringLiteral("last"),
         [](Ink& g) {
             g.line({17, 6.5}, {17, 17.5}, 2);
             g.polyline({{8, 6.5}, {13.5, 12}, {8, 17.5}}, 2);
         }},
        // People.
        {QStringLiteral("person"), [](Ink& g) { g.fill(personPath({12, 12}, 1)); }},
        {QStringLiteral("group"),
         [](Ink& g) {
             QColor back = g.ink;
             // The rear figure is weaker by its alpha, 0.55 for an opaque ink, and is filled
             // directly because it has a colour of its own.
             back.setAlphaF(back.alphaF() * 0.55);
             g.p.fillPath(personPath({15.5, 11}, 0.85), back);
             const QPainterPath front = personPath({9.5, 13}, 0.9);
             g.cutOutline(front, 1.6);
             g.fill(front);
         }},
        {QStringLiteral("unknown"),
         [](Ink& g) {
             g.fill(personPath({10.5, 12}, 0.95));
             // With its round cap the stem ends near y 19.97 (18.2 + 1.8 · 0.62 + 0.65), just
             // clear of the dot, which starts at 20.25.
             badge(g, [](Ink& b) { b.stroke(questionMark({18, 18.2}, 0.62), 1.3); b.fill(ellipse({18, 21}, 0.75, 0.75)); });
         }},
        {QStringLiteral("question"),
         [](Ink& g) {
             g.stroke(questionMark({12, 13}, 1.25), 2.4);
             g.fill(ellipse({12, 19.2}, 1.5, 1.5));
         }},
        // Conversations.
        {QStringLiteral("bubble"),
         [](Ink& g) {
             g.fill(bubblePath({3, 4, 18, 13}, true));
             // Dots at x 7.5, 12 and 16.5, centred on the bubble, which runs from 3 to 21.
             for (int i = 0; i < 3; ++i) g.cut(ellipse({7.5 + i * 4.5, 10.5}, 1.3, 1.3));
         }},
        {QStringLiteral("chatpair"), [](Ink& g) { chatPair(g, 1, {0, 1}); }},
        {QStringLiteral("buddy"),
         [](Ink& g) {
             g.fill(bubblePath({2.5, 3, 19, 15}, false));
             g.cut(personPath({12, 10.6}, 0.55));
         }},
        {QStringLiteral("megaphone"),
         [](Ink& g) {
             const QPainterPath horn = polygon({{4, 9}, {9, 9}, {17, 4.5}, {17, 19.5}, {9, 15}, {4, 15}});
             g.p.fillPath(rounded({4, 9, 5, 6}, 1).united(horn), g.ink);
             g.line({7, 15.5}, {8.5, 20}, 2);
             // The lambda runs on the spot to build the arc as an argument; it sweeps the right
             // side of its box from 60 to -60 degrees.
             g.stroke([] { QPainterPath a; a.arcMoveTo(QRectF(15, 8, 6, 8), 60); a.arcTo(QRectF(15, 8, 6, 8), 60, -120); return a; }(), 1.6);
         }},
        // Pictures.
        {QStringLiteral("photo"), [](Ink& g) { photo(g, {3, 5, 18, 14}); }},
        {QStringLiteral("photo-bubble"),
         [](Ink& g) {
             photo(g, {2, 3, 17, 13.5});
             badge(g, [](Ink& b) { b.fill(bubblePath({15.2, 15.6, 5.6, 4}, true)); });
         }},
        {QStringLiteral("photo-chat"),
         [](Ink& g) {
             photo(g, {2, 3, 17, 13.5});
             // At 0.36 the 24-unit square shrinks to 8.64 units, less than the disc's diameter of
             // 10, and the offset centres it near (18, 18).
             badge(g, [](Ink& b) { chatPair(b, 0.36, {13.7, 13.8}); });
         }},
        {QStringLiteral("apps"),
         [](Ink& g) {
             // The remainder picks the column and the integer quotient the row: i = 3 gives (13,
             // 13), and the tiles together span 4.5 to 19.5.
             for (int i = 0; i < 4; ++i) g.fill(rounded({4.5 + (i % 2) * 8.5, 4.5 + (i / 2) * 8.5, 6.5, 6.5}, 1.6));
         }},
        // Marks.
        {QStringLiteral("check"), [](Ink& g) { g.polyline({{6, 12.5}, {10.5, 17}, {18.5, 8}}, 2.6); }},
        {QStringLiteral("exclaim"),
         [](Ink& g) {
             g.line({12, 4.5}, {12, 13.5}, 3.6);
             g.fill(ellipse({12, 19}, 2.1, 2.1));
         }},
        {QStringLiteral("hourglass"),
         [](Ink& g) {
             g.line({6.5, 4}, {17.5, 4}, 2);
             g.line({6.5, 20}, {17.5, 20}, 2);
             QPainterPath glass;
             // One outline: down the right side through the neck at x 13, along the bottom and
             // back up through x 11 to the start.
             glass.moveTo(8, 4.5);
             glass.lineTo(16, 4.5);
             glass.cubicTo(16, 9, 13, 10.5, 13, 12);
             glass.cubicTo(13, 13.5, 16, 15, 16, 19.5);
             glass.lineTo(8, 19.5);
             glass.cubicTo(8, 15, 11, 13.5, 11, 12);
             glass.cubicTo(11, 10.5, 8, 9, 8, 4.5);
             g.stroke(glass, 1.6);
             QPainterPath sand;
             sand.moveTo(9, 19);
             sand.lineTo(15, 19);
             sand.cubicTo(15, 17, 13, 16, 12, 15.5);
             sand.cubicTo(11, 16, 9, 17, 9, 19);
             g.fill(sand);
             g.fill(rounded({10, 7.5, 4, 1.8}, 0.9));
         }},
        {QStringLiteral("clock"),
         [](Ink& g) {
             g.stroke(ellipse({12, 12}, 8.5, 8.5), 2);
             g.polyline({{12, 7}, {12, 12}, {15.5, 14}}, 2);
         }},
        {QStringLiteral("update"),
         [](Ink& g) {
             g.polyline({{7, 11}, {12, 6}, {17, 11}}, 2.4);
             g.line({12, 6.5}, {12, 16.5}, 2.4);
             g.line({6.5, 19.5}, {17.5, 19.5}, 2.4);
         }},
        {QStringLiteral("unplug"),
         [](Ink& g) {
             // The cable's two ends apart, with a spark between them.
             QPainterPath left = rounded({2.5, 9, 6.5, 6}, 1.2);
             // The prongs start exactly where the body ends (2.5 + 6.5 = 9). Overlapping it would
             // leave holes, since a path filled by Qt's default odd-even rule skips areas covered
             // twice.
             left.addRect(QRectF(9, 10, 2.2, 1.2));
             left.addRect(QRectF(9, 12.8, 2.2, 1.2));
             g.fill(left);
             g.line({0.5, 12}, {2.5, 12}, 1.6);
             g.fill(rounded({15, 9, 6.5, 6}, 1.2));
             g.line({21.5, 12}, {23.5, 12}, 1.6);
             g.line({12.2, 6}, {13.2, 8}, 1.3);
             g.line({13.2, 16}, {12.2, 18}, 1.3);
         }},
        {QStringLiteral("handset"),
         [](Ink& g) {
             QPainterPath handset;
             // Each curve starts where the previous one ended and the last returns to (6.2, 3.5);
             // moving a joint also means adjusting the control points beside it to keep the
             // outline smooth.
             handset.moveTo(6.2, 3.5);
             handset.cubicTo(7.5, 3, 9, 6.5, 9.5, 8);
             handset.cubicTo(9.8, 9.2, 8.2, 9.6, 8, 10.6);
             handset.cubicTo(8.6, 12.6, 11.2, 15.4, 13.4, 16);
             handset.cubicTo(14.4, 15.8, 14.8, 14.2, 16, 14.5);
             handset.cubicTo(17.5, 15, 21, 16.5, 20.5, 17.8);
             handset.cubicTo(20, 19.5, 18.2, 20.8, 16.5, 20.5);
             handset.cubicTo(10.5, 19.5, 4.5, 13.5, 3.5, 7.5);
             handset.cubicTo(3.2, 5.8, 4.5, 4, 6.2, 3.5);
             g.fill(handset);
         }},
        {QStringLiteral("device"),
         [](Ink& g) {
             g.stroke(rounded({6.5, 2, 11, 20}, 2.4), 1.8);
             g.line({10.5, 4.6}, {13.5, 4.6}, 1.2);
             g.line({10, 19.2}, {14, 19.2}, 1.2);
         }},
        {QStringLiteral("computer"),
         [](Ink& g) {
             g.stroke(rounded({2.5, 3.5, 19, 13}, 1.6), 1.8);
             g.line({12, 16.5}, {12, 19.5}, 1.8);
             g.line({7.5, 20.2}, {16.5, 20.2}, 1.8);
             // A backup arrow on the screen.
             g.polyline({{8.8, 10}, {12, 13}, {15.2, 10}}, 1.8);
             g.line({12, 6.5}, {12, 12.6}, 1.8);
         }},
        {QStringLiteral("link"),
         [](Ink& g) {
             g.p.save();
             // With the origin at the centre the rotation turns the links in place; negative
             // degrees turn counter-clockwise on screen. Both links reach 0.5 past the origin, so
             // they overlap by 1 unit.
             g.p.translate(12, 12);
             g.p.rotate(-45);
             g.stroke(rounded({-9.5, -3.2, 10, 6.4}, 3.2), 2);
             g.stroke(rounded({-0.5, -3.2, 10, 6.4}, 3.2), 2);
             g.p.restore();
         }},
        {QStringLiteral("play"), [](Ink& g) { g.fill(polygon({{9, 6.5}, {18, 12}, {9, 17.5}})); }},
        {QStringLiteral("voice-right"), [](Ink& g) { soundWaves(g, true); }},
        {QStringLiteral("voice-left"), [](Ink& g) { soundWaves(g, false); }},
        {QStringLiteral("camera"),
         [](Ink& g) {
             g.fill(rounded({2.5, 7, 13, 10}, 2.2));
             g.fill(polygon({{16.5, 11}, {21.5, 7.5}, {21.5, 16.5}, {16.5, 13}}));
         }},
        {QStringLiteral("redpacket"),
         [](Ink& g) {
             // The colours here are fixed: this glyph reads neither ink nor paper, so the caller's
             // colours do not alter it.
             g.p.fillPath(rounded({4.5, 2.5, 15, 19}, 2), QColor(232, 76, 61));
             QPainterPath flap;
             flap.moveTo(4.5, 6);
             flap.quadTo(12, 11, 19.5, 6);
             flap.lineTo(19.5, 4.5);
             flap.quadTo(19.5, 2.5, 17.5, 2.5);
             flap.lineTo(6.5, 2.5);
             flap.quadTo(4.5, 2.5, 4.5, 4.5);
             flap.closeSubpath();
             g.p.fillPath(flap, QColor(205, 58, 46));
             g.p.fillPath(ellipse({12, 8.6}, 2.6, 2.6), QColor(253, 205, 92));
         }},
        {QStringLiteral("spinner"),
         [](Ink& g) {
             for (int i = 0; i < 8; ++i) {
                 // Minus a quarter turn puts dot 0 at the top; y grows downwards, so rising `i`
                 // runs clockwise.
                 const qreal angle = i * M_PI / 4 - M_PI / 2;
                 QColor dot = g.ink;
                 // Steps since the dot was the leading one. The added 8 is needed because C++
                 // remainders keep the sign: in frame 1 dot 0 has age 0, while dot 1 gives -1 and
                 // so age 7, alpha 0.23 and radius 1.35. The cycle repeats every 8 frames, so 0
                 // looks like 8.
                 const int age = ((g.frame - 1 - i) % 8 + 8) % 8;
                 dot.setAlphaF(1.0 - age * 0.11);
                 g.p.fillPath(ellipse({12 + 8 * std::cos(angle), 12 + 8 * std::sin(angle)}, 2.4 - age * 0.15,
                                      2.4 - age * 0.15),
                              dot);
             }
         }},
    };
    return table;
}

} // namespace

// Reads the same table as draw, so a name accepted here is one that draw finds. The match is
// exact, including case.
bool ImageGlyphs::known(const QString& name) { return glyphs().count(name) != 0; }

bool ImageGlyphs::draw(QPainter& painter, const QString& name, const QRectF& box, const QColor& ink, const QColor& paper,
                       int frame) {
    // The lookup precedes any change to the painter, which stays as it was when the name is
    // unknown.
    const auto found = glyphs().find(name);
    if (found == glyphs().end()) return false;
    // The shorter side sets the scale: in a 40 by 20 box at the origin, side is 20, the shift is
    // (10, 0) and a unit measures 20 / 24, about 0.83. Pen widths scale by the same factor.
    const qreal side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    Ink g{painter, ink, paper, frame};
    found->second(g);
    painter.restore();
    return true;
}
