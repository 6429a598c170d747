#include "images/ImageScenes.h"

#include "images/ImageGlyphs.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <map>

namespace {

const QColor kWhite(255, 255, 255);
const QColor kClear(0, 0, 0, 0);

struct Scene {
    QPainter& p;
    const ImageItem& item;
    const ImagePalette& palette;

    qreal w() const { return item.width; }
    qreal h() const { return item.height; }
    QColor tint(qreal amount) const {
        const QColor& a = palette.accent;
        return QColor::fromRgbF(1 - (1 - a.redF()) * amount, 1 - (1 - a.greenF()) * amount, 1 - (1 - a.blueF()) * amount);
    }
    void glyph(const char* name, const QRectF& box, const QColor& ink, const QColor& paper = kClear) {
        ImageGlyphs::draw(p, QLatin1String(name), box, ink, paper, item.frame);
    }
    void text(const QRectF& box, int pixels, const QColor& colour, const QString& words, int flags = Qt::AlignCenter) {
        QFont font(ImageArt::fontFamily());
        font.setPixelSize(pixels);
        p.save();
        p.setFont(font);
        p.setPen(colour);
        p.drawText(box, flags, words);
        p.restore();
    }
};

QPainterPath rounded(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

QPainterPath disc(QPointF centre, qreal radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPen roundPen(const QColor& colour, qreal width) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A phone seen from the front: body, screen, speaker slot and home bar. Returns the screen.
QRectF phone(Scene& s, const QRectF& body, const QColor& frame, const QColor& screen) {
    const qreal radius = body.width() * 0.16;
    s.p.fillPath(rounded(body, radius), frame);
    const qreal side = body.width() * 0.06;
    const QRectF glass = body.adjusted(side, body.height() * 0.1, -side, -body.height() * 0.1);
    s.p.fillPath(rounded(glass, radius * 0.25), screen);
    s.p.setPen(roundPen(screen, std::max(1.0, body.width() * 0.02)));
    const qreal cx = body.center().x();
    s.p.drawLine(QPointF(cx - body.width() * 0.1, body.top() + body.height() * 0.05),
                 QPointF(cx + body.width() * 0.1, body.top() + body.height() * 0.05));
    s.p.drawEllipse(QPointF(cx, body.bottom() - body.height() * 0.05), body.width() * 0.05, body.width() * 0.05);
    return glass;
}

void logo(Scene& s) {
    // The Tesvolo mark: a white tile with a circular recovery arrow around a T.
    const qreal u = std::min(s.w(), s.h()) / 40.0;
    s.p.scale(u, u);
    s.p.fillPath(rounded({2.5, 2.5, 35, 35}, 9), kWhite);
    QPainterPath arc;
    const QRectF ring(9, 9, 22, 22);
    arc.arcMoveTo(ring, 120);
    arc.arcTo(ring, 120, 280);
    s.p.strokePath(arc, roundPen(s.palette.accent, 3.2));
    // The arrow head at the arc's end, pointing on round it (counter-clockwise).
    const qreal end = 40 * M_PI / 180;
    const QPointF radial(std::cos(end), -std::sin(end));
    const QPointF along(-std::sin(end), -std::cos(end));
    const QPointF at = ring.center() + radial * 11;
    QPainterPath head;
    head.moveTo(at + along * 5);
    head.lineTo(at + radial * 4.6 - along * 1.5);
    head.lineTo(at - radial * 4.6 - along * 1.5);
    head.closeSubpath();
    s.p.fillPath(head, s.palette.accent);
    s.p.fillPath(rounded({14.5, 14, 11, 3}, 1), s.palette.accentLight);
    s.p.fillPath(rounded({18.5, 14, 3, 12}, 1), s.palette.accentLight);
}

void phoneOutline(Scene& s) {
    // The device page without a device: a phone with its cable hanging loose below.
    const QRectF body(35, 6, 180, 352);
    s.p.strokePath(rounded(body, 30), QPen(QColor(96, 104, 112), 5));
    const QRectF glass = body.adjusted(12, 44, -12, -44);
    s.p.fillPath(rounded(glass, 4), s.palette.surface);
    s.p.setPen(roundPen(QColor(96, 104, 112), 4));
    s.p.drawLine(QPointF(105, 28), QPointF(145, 28));
    s.p.drawEllipse(QPointF(125, 336), 10, 10);
    s.glyph("unplug", QRectF(glass.center().x() - 45, glass.center().y() - 45, 90, 90), s.tint(0.55));
    // The cable, apart from the phone's port.
    const QColor cable(150, 158, 166);
    s.p.fillPath(rounded({114, 372, 22, 10}, 2), cable);
    s.p.setPen(roundPen(cable, 6));
    s.p.drawLine(QPointF(125, 382), QPointF(125, 400));
}

void backupFrame(Scene& s) {
    // The phone being backed up, ringed by ten steps; frame n lights the first n + 1.
    const QRectF glass = phone(s, QRectF(112, 80, 76, 140), QColor(60, 66, 72), s.tint(0.15));
    s.glyph("computer", glass.adjusted(8, 20, -8, -20), s.palette.accent);
    for (int i = 0; i < 10; ++i) {
        const qreal angle = (i * 36 - 90) * M_PI / 180;
        const QPointF at(150 + 120 * std::cos(angle), 150 + 120 * std::sin(angle));
        const bool lit = i <= s.item.frame;
        s.p.fillPath(disc(at, lit ? 9 : 7), lit ? s.palette.accentLight : s.palette.line);
    }
}

void connectHelp(Scene& s) {
    const QColor dark = s.palette.text;
    s.text(QRectF(0, 6, s.w(), 34), 20, dark, QStringLiteral("电脑没有认出手机？请按下面的步骤检查"));
    const char* const steps[] = {"用数据线把手机连接到电脑\n也可以换一个接口试试", "解锁手机屏幕\n在弹出的提示里点“信任”",
                                 "回到本页点击“重新连接”\n稍等片刻"};
    for (int i = 0; i < 3; ++i) {
        const QRectF card(25 + i * 225, 56, 200, 220);
        s.p.fillPath(rounded(card, 8), s.palette.surface);
        s.p.strokePath(rounded(card.adjusted(0.5, 0.5, -0.5, -0.5), 8), QPen(s.palette.line, 1));
        s.p.fillPath(disc(card.topLeft() + QPointF(22, 22), 13), s.palette.accent);
        s.text(QRectF(card.left() + 9, card.top() + 9, 26, 26), 16, kWhite, QString::number(i + 1));
        const QRectF art(card.center().x() - 40, card.top() + 24, 80, 100);
        if (i == 0) {
            const QRectF glass = phone(s, QRectF(art.left() + 10, art.top(), 44, 80), QColor(60, 66, 72), s.tint(0.15));
            s.glyph("link", glass.adjusted(4, 14, -4, -14), s.palette.accent);
            s.p.setPen(roundPen(QColor(120, 128, 136), 3));
            QPainterPath cable(QPointF(art.left() + 32, art.top() + 80));
            cable.cubicTo(QPointF(art.left() + 32, art.top() + 100), QPointF(art.right() - 6, art.top() + 96),
                          QPointF(art.right() - 6, art.top() + 70));
            s.p.drawPath(cable);
        } else if (i == 1) {
            const QRectF glass = phone(s, QRectF(art.left() + 18, art.top(), 44, 80), QColor(60, 66, 72), kWhite);
            const QRectF sheet = glass.adjusted(3, 12, -3, -14);
            s.p.fillPath(rounded(sheet, 3), s.palette.surface);
            s.p.fillPath(rounded(QRectF(sheet.left() + 3, sheet.bottom() - 12, sheet.width() - 6, 9), 2), s.palette.accent);
            s.p.fillPath(rounded(QRectF(sheet.left() + 4, sheet.top() + 5, sheet.width() - 8, 3), 1.5), s.palette.line);
            s.p.fillPath(rounded(QRectF(sheet.left() + 4, sheet.top() + 11, sheet.width() - 14, 3), 1.5), s.palette.line);
        } else {
            s.p.fillPath(disc(art.center() - QPointF(0, 10), 34), s.palette.accent);
            QPainterPath turn;
            const QRectF ring(art.center().x() - 18, art.center().y() - 28, 36, 36);
            turn.arcMoveTo(ring, 90);
            turn.arcTo(ring, 90, 280);
            s.p.strokePath(turn, roundPen(kWhite, 4));
            QPainterPath head;
            const QPointF tip(ring.center().x(), ring.top());
            head.moveTo(tip + QPointF(-7, 0));
            head.lineTo(tip + QPointF(3, -7));
            head.lineTo(tip + QPointF(3, 7));
            head.closeSubpath();
            s.p.fillPath(head, kWhite);
        }
        s.text(QRectF(card.left() + 6, card.top() + 146, card.width() - 12, 50), 14, dark, QString::fromUtf8(steps[i]));
    }
}

void deviceError(Scene& s) {
    phone(s, QRectF(160, 20, 80, 150), QColor(60, 66, 72), s.palette.surface);
    // A warning sign over the phone's corner.
    QPainterPath sign;
    sign.moveTo(250, 110);
    sign.lineTo(282, 166);
    sign.lineTo(218, 166);
    sign.closeSubpath();
    s.p.strokePath(sign, roundPen(kWhite, 6));
    s.p.fillPath(sign, QColor(226, 82, 72));
    s.p.setPen(roundPen(kWhite, 4));
    s.p.drawLine(QPointF(250, 128), QPointF(250, 148));
    s.p.drawPoint(QPointF(250, 157));
    s.text(QRectF(0, 190, s.w(), 34), 22, s.palette.text, QStringLiteral("设备备份出错"));
    s.text(QRectF(10, 232, s.w() - 20, 24), 14, s.palette.muted, QStringLiteral("请检查数据线和手机是否解锁，然后点击“重试”"));
}

void needService(Scene& s) {
    // A computer fetching the device service, and the phone it will reach over the cable.
    const QColor frame(60, 66, 72);
    s.p.fillPath(rounded({20, 40, 230, 150}, 10), frame);
    s.p.fillPath(rounded({30, 50, 210, 124}, 4), s.tint(0.12));
    s.p.fillPath(rounded({115, 190, 40, 26}, 2), QColor(120, 128, 136));
    s.p.fillPath(rounded({85, 214, 100, 8}, 4), QColor(120, 128, 136));
    s.p.fillPath(disc({135, 112}, 44), s.palette.accent);
    s.p.setPen(roundPen(kWhite, 7));
    s.p.drawLine(QPointF(135, 88), QPointF(135, 128));
    s.p.drawPolyline(QPolygonF({QPointF(118, 114), QPointF(135, 131), QPointF(152, 114)}));
    s.p.drawLine(QPointF(115, 142), QPointF(155, 142));
    const QRectF glass = phone(s, QRectF(196, 196, 54, 96), frame, s.palette.surface);
    s.glyph("link", glass.adjusted(6, 16, -6, -16), s.palette.accent);
    s.p.setPen(roundPen(QColor(150, 158, 166), 3));
    QPainterPath cable(QPointF(223, 292));
    cable.cubicTo(QPointF(223, 300), QPointF(40, 300), QPointF(40, 190));
    s.p.drawPath(cable);
}

void interlude(Scene& s) {
    // Three steps of reading the results: the data leaves the phone, is searched, is listed.
    const int step = std::max(1, std::min(3, s.item.frame));
    s.p.fillPath(disc({200, 140}, 120), s.tint(0.08));
    const QRectF glass = phone(s, QRectF(70, 60, 84, 156), QColor(60, 66, 72), kWhite);
    for (int i = 0; i < 4; ++i)
        s.p.fillPath(rounded(QRectF(glass.left() + 8, glass.top() + 12 + i * 24, glass.width() - (i % 2 ? 26 : 16), 10), 5),
                     i % 2 ? s.palette.line : s.tint(0.5));
    const QRectF sheet(214, 58, 120, 160);
    s.p.fillPath(rounded(sheet, 8), kWhite);
    s.p.strokePath(rounded(sheet, 8), QPen(s.palette.line, 2));
    for (int i = 0; i < 5; ++i) {
        const QRectF row(sheet.left() + 30, sheet.top() + 20 + i * 27, 74, 8);
        s.p.fillPath(rounded(row, 4), s.palette.line);
        if (step == 3) s.glyph("check", QRectF(sheet.left() + 6, row.center().y() - 10, 20, 20), s.palette.accentLight);
        else s.p.fillPath(disc(QPointF(sheet.left() + 16, row.center().y()), 4), s.palette.line);
    }
    if (step == 1) {
        for (int i = 0; i < 3; ++i)
            s.p.fillPath(disc(QPointF(170 + i * 14, 138), 4.5), s.palette.accentLight);
    } else if (step == 2) {
        s.p.strokePath(disc({292, 150}, 26), roundPen(s.palette.accent, 7));
        s.p.setPen(roundPen(s.palette.accent, 10));
        s.p.drawLine(QPointF(311, 169), QPointF(332, 190));
    }
}

void completion(Scene& s) {
    // Recovered messages on a light card, with a check that the work is done.
    s.p.fillPath(rounded(QRectF(0, 0, s.w(), s.h()), 10), s.tint(0.06));
    s.p.fillPath(rounded({40, 22, 150, 40}, 12), kWhite);
    s.p.fillPath(rounded({100, 76, 150, 40}, 12), s.tint(0.3));
    for (int i = 0; i < 2; ++i) {
        s.p.fillPath(rounded(QRectF(58, 36 + i * 0, 100, 6), 3), s.palette.line);
        s.p.fillPath(rounded(QRectF(118, 90, 100, 6), 3), kWhite);
    }
    s.p.fillPath(rounded({58, 46, 70, 6}, 3), s.palette.line);
    s.p.fillPath(rounded({118, 100, 60, 6}, 3), kWhite);
    s.p.fillPath(disc({236, 48}, 30), s.palette.accent);
    s.glyph("check", QRectF(212, 24, 48, 48), kWhite);
}

void scanFrame(Scene& s, bool fromPhone) {
    // The progress page's animation: a scan line sweeping the source, eight steps.
    const QRectF body(fromPhone ? 9 : 3, 3, fromPhone ? 20 : 32, fromPhone ? 38 : 26);
    const qreal sweep = body.top() + 3 + (s.item.frame - 1) * (body.height() - 6) / 7.0;
    if (fromPhone) {
        phone(s, body, s.palette.accent, kWhite);
    } else {
        s.p.fillPath(rounded(body, 3), s.palette.accent);
        s.p.fillPath(rounded(body.adjusted(2.5, 2.5, -2.5, -2.5), 1), kWhite);
        s.p.fillPath(rounded({16, 29, 6, 6}, 1), s.palette.accent);
        s.p.fillPath(rounded({10, 35, 18, 3}, 1.5), s.palette.accent);
    }
    QColor beam = s.palette.accentLight;
    beam.setAlpha(200);
    s.p.fillRect(QRectF(body.left() + 1, sweep - 1, body.width() - 2, 2.2), beam);
    beam.setAlpha(60);
    s.p.fillRect(QRectF(body.left() + 3, sweep - 6, body.width() - 6, 5), beam);
    // A dot on the rim marks the step too, so no two frames look alike.
    s.p.fillPath(disc(QPointF(body.center().x() - 8 + (s.item.frame - 1) * 16.0 / 7, 42.5), 1.2), s.palette.accentLight);
}

void bubbleArrow(Scene& s) {
    // The arrow of a chat bubble, 8 by 14: its colour and border match the bubble's style.
    QColor fill = kWhite, border(224, 224, 224);
    const QString& tone = s.item.tone;
    if (tone.startsWith(QLatin1String("green"))) fill = QColor(178, 226, 129), border = QColor(159, 209, 108);
    if (tone.startsWith(QLatin1String("orange"))) fill = QColor(247, 156, 51), border = QColor(232, 138, 32);
    if (tone.endsWith(QLatin1String("-deleted"))) border = QColor(220, 0, 0);
    const bool right = s.item.glyph == QLatin1String("arrow-right");
    QPainterPath arrow;
    const qreal base = right ? 0 : 8, tip = right ? 7.5 : 0.5;
    arrow.moveTo(base, 2);
    arrow.lineTo(tip, 7);
    arrow.lineTo(base, 12);
    s.p.fillPath(arrow, fill);
    s.p.strokePath(arrow, QPen(border, 1));
    // The column over the bubble's own border opens the bubble towards the arrow.
    s.p.fillRect(QRectF(right ? 0 : 7, 2.5, 1, 9), fill);
}

void videoBox(Scene& s, bool missing) {
    const QRectF box(0, 0, s.w(), s.h());
    s.p.fillPath(rounded(box, 6), missing ? QColor(206, 211, 216) : QColor(52, 58, 64));
    s.p.fillPath(disc(box.center(), 24), QColor(255, 255, 255, missing ? 200 : 60));
    s.glyph("play", QRectF(box.center().x() - 20, box.center().y() - 20, 40, 40),
            missing ? QColor(150, 158, 166) : kWhite);
    if (missing) {
        s.p.setPen(roundPen(QColor(150, 158, 166), 4));
        s.p.drawLine(QPointF(box.center().x() - 28, box.center().y() + 28), QPointF(box.center().x() + 28, box.center().y() - 28));
    }
}

void rowPlate(Scene& s) {
    const QRectF plate(0.5, 0.5, s.w() - 1, s.h() - 1);
    s.p.fillPath(rounded(plate, 6), s.palette.surface);
    s.p.strokePath(rounded(plate, 6), QPen(s.palette.line, 1));
    s.p.fillRect(QRectF(0.5, 6, 3, s.h() - 12), s.palette.accentLight);
}

using SceneFn = std::function<void(Scene&)>;

const std::map<QString, SceneFn>& scenes() {
    static const std::map<QString, SceneFn> table = {
        {QStringLiteral("logo"), logo},
        {QStringLiteral("phone-outline"), phoneOutline},
        {QStringLiteral("backup-frame"), backupFrame},
        {QStringLiteral("connect-help"), connectHelp},
        {QStringLiteral("device-error"), deviceError},
        {QStringLiteral("need-service"), needService},
        {QStringLiteral("interlude"), interlude},
        {QStringLiteral("complete"), completion},
        {QStringLiteral("scan-backup"), [](Scene& s) { scanFrame(s, false); }},
        {QStringLiteral("scan-phone"), [](Scene& s) { scanFrame(s, true); }},
        {QStringLiteral("arrow-left"), bubbleArrow},
        {QStringLiteral("arrow-right"), bubbleArrow},
        {QStringLiteral("video"), [](Scene& s) { videoBox(s, false); }},
        {QStringLiteral("video-missing"), [](Scene& s) { videoBox(s, true); }},
        {QStringLiteral("row-plate"), rowPlate},
    };
    return table;
}

} // namespace

bool ImageScenes::known(const QString& name) { return scenes().count(name) != 0; }

bool ImageScenes::draw(QPainter& painter, const ImageItem& item, const ImagePalette& palette) {
    const auto found = scenes().find(item.glyph);
    if (found == scenes().end()) return false;
    painter.save();
    Scene scene{painter, item, palette};
    found->second(scene);
    painter.restore();
    return true;
}
