#include "images/ImageArt.h"

#include "services/ConfigPlist.h"
#include "images/ImageGlyphs.h"
#include "images/ImageScenes.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

using Role = ImageItem::Role;
using State = ImageItem::State;

const QColor kWhite(255, 255, 255);
const QColor kDisabledFill(222, 226, 230);
const QColor kDisabledText(150, 156, 162);
const QColor kDanger(224, 67, 67);

bool isLink(const ImageItem& item) { return item.role == Role::Button && item.tone == QLatin1String("link"); }

// The caption's size in manifest pixels: the image's height decides it.
int captionPixels(const ImageItem& item) {
    if (item.height <= 18) return item.height - 2;
    return std::min(20, std::max(12, static_cast<int>(std::lround(item.height * 0.32 + 5))));
}

// The room a caption is laid out in, kept from each edge, in manifest pixels.
QPointF comfortPadding(const ImageItem& item) {
    if (isLink(item) || item.role == Role::Text) return {1, 1};
    return {std::max(6.0, item.height * 0.3), 2};
}

// A state's shade of a colour: lighter on hover, darker when pressed.
QColor shade(const QColor& colour, State state) {
    if (state == State::Hover) return colour.lighter(118);
    if (state == State::Pressed) return colour.darker(118);
    return colour;
}

QColor mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

QPainterPath roundedBox(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

void drawCaption(QPainter& painter, const ImageArt::CaptionLayout& layout, const QColor& colour, bool centred) {
    painter.save();
    painter.resetTransform();
    painter.setFont(layout.font);
    painter.setPen(colour);
    const QFontMetricsF metrics(layout.font);
    const QRectF ink = metrics.tightBoundingRect(layout.word);
    const qreal advance = metrics.horizontalAdvance(layout.word);
    const qreal x = centred ? layout.box.left() + (layout.box.width() - advance) / 2 : layout.box.left();
    // Centred on the ink, not on the font's ascent and descent.
    const qreal baseline = layout.box.center().y() - (ink.top() + ink.bottom()) / 2;
    painter.drawText(QPointF(std::round(x), std::round(baseline)), layout.word);
    painter.restore();
}

void drawButton(QPainter& p, const ImageItem& item, const ImagePalette& palette, qreal scale, bool withCaption) {
    const QRectF r(0.5, 0.5, item.width - 1, item.height - 1);
    const qreal radius = std::min(item.height * 0.22, 6.0);
    const bool disabled = item.state == State::Disabled;
    QColor captionColour = kWhite;
    if (item.tone == QLatin1String("link")) {
        captionColour = disabled ? kDisabledText : shade(palette.accentLight, item.state);
    } else if (item.tone == QLatin1String("plain")) {
        const QColor border = disabled ? palette.line : shade(palette.accent, item.state);
        const QColor fill = disabled ? palette.surface
                          : item.state == State::Hover   ? mix(kWhite, palette.accent, 0.08)
                          : item.state == State::Pressed ? mix(kWhite, palette.accent, 0.18)
                                                         : kWhite;
        p.fillPath(roundedBox(r, radius), fill);
        p.strokePath(roundedBox(r, radius), QPen(border, 1));
        captionColour = disabled ? kDisabledText : border;
    } else if (item.tone == QLatin1String("bar")) {
        // On the title bar: an outline in white, filled a little when hovered or pressed.
        QColor fill(255, 255, 255, item.state == State::Hover ? 46 : 0);
        if (item.state == State::Pressed) fill = QColor(0, 0, 0, 46);
        p.fillPath(roundedBox(r, radius), fill);
        p.strokePath(roundedBox(r, radius), QPen(QColor(255, 255, 255, 150), 1));
    } else {
        const QColor fill = disabled ? kDisabledFill : shade(palette.accent, item.state);
        p.fillPath(roundedBox(r, radius), fill);
        // A faint lower edge gives the flat button a little depth.
        if (!disabled) p.strokePath(roundedBox(r, radius), QPen(fill.darker(112), 1));
        captionColour = disabled ? kDisabledText : kWhite;
    }
    if (withCaption) drawCaption(p, ImageArt::captionLayout(item, scale), captionColour, true);
}

void drawTitleButton(QPainter& p, const ImageItem& item) {
    const bool close = item.glyph == QLatin1String("close");
    QColor fill(0, 0, 0, 0);
    if (item.state == State::Hover) fill = close ? kDanger : QColor(255, 255, 255, 50);
    if (item.state == State::Pressed) fill = close ? kDanger.darker(125) : QColor(0, 0, 0, 50);
    const QRectF r(1, 1, item.width - 2, item.height - 2);
    p.fillPath(roundedBox(r, 3), fill);
    ImageGlyphs::draw(p, item.glyph, QRectF(0, 0, item.width, item.height), kWhite, QColor(0, 0, 0, 0));
}

void drawPagerButton(QPainter& p, const ImageItem& item, const ImagePalette& palette) {
    const QRectF r(0.5, 0.5, item.width - 1, item.height - 1);
    QColor fill = kWhite, border = palette.line, ink = palette.text;
    switch (item.state) {
    case State::Hover: border = palette.accent; ink = palette.accent; break;
    case State::Pressed: fill = palette.accent; border = palette.accent; ink = kWhite; break;
    case State::Disabled: fill = palette.surface; ink = kDisabledText.lighter(120); break;
    default: break;
    }
    p.fillPath(roundedBox(r, 3), fill);
    p.strokePath(roundedBox(r, 3), QPen(border, 1));
    ImageGlyphs::draw(p, item.glyph, r.adjusted(2, 2, -2, -2), ink, fill);
}

void drawIcon(QPainter& p, const ImageItem& item, const ImagePalette& palette) {
    const QRectF all(0, 0, item.width, item.height);
    const qreal side = std::min(item.width, item.height);
    const QRectF square(all.center().x() - side / 2, all.center().y() - side / 2, side, side);
    const QColor clear(0, 0, 0, 0);
    const QString& tone = item.tone;
    if (tone == QLatin1String("alert")) {
        // A small badge laid over another picture: an amber disc in a white ring.
        const QPointF centre = square.center();
        const qreal radius = side / 2 - 0.25;
        p.setPen(Qt::NoPen);
        p.setBrush(kWhite);
        p.drawEllipse(centre, radius, radius);
        const QColor amber(232, 128, 24);
        const qreal ring = std::max(1.0, side * 0.1);
        p.setBrush(amber);
        p.drawEllipse(centre, radius - ring, radius - ring);
        const qreal inset = side * 0.18;
        ImageGlyphs::draw(p, item.glyph, square.adjusted(inset, inset, -inset, -inset), kWhite, amber, item.frame);
        return;
    }
    if (tone == QLatin1String("tile") || tone == QLatin1String("circle") || tone == QLatin1String("avatar")
        || tone == QLatin1String("soft") || tone == QLatin1String("warn") || tone == QLatin1String("face")
        || tone == QLatin1String("grey-tile")) {
        QColor back = palette.accent, ink = kWhite;
        if (tone == QLatin1String("avatar")) back = QColor(200, 206, 212);
        if (tone == QLatin1String("face")) back = mix(palette.accentLight, kWhite, 0.55);
        if (tone == QLatin1String("grey-tile")) back = QColor(178, 186, 194);
        if (tone == QLatin1String("soft")) {
            back = mix(kWhite, palette.accent, 0.12);
            ink = palette.accentLight;
        }
        if (tone == QLatin1String("warn")) {
            back = QColor(253, 234, 232);
            ink = QColor(214, 69, 65);
        }
        const QRectF shape = square.adjusted(0.5, 0.5, -0.5, -0.5);
        const bool round = tone == QLatin1String("circle") || tone == QLatin1String("soft") || tone == QLatin1String("warn");
        QPainterPath path;
        if (round) path.addEllipse(shape);
        else path.addRoundedRect(shape, side * 0.2, side * 0.2);
        p.fillPath(path, back);
        const qreal inset = tone == QLatin1String("avatar") || tone == QLatin1String("face")
                              || tone == QLatin1String("grey-tile") ? side * 0.1 : side * 0.2;
        ImageGlyphs::draw(p, item.glyph, square.adjusted(inset, inset, -inset, -inset), ink, back, item.frame);
        return;
    }
    QColor ink = palette.accent;
    if (tone == QLatin1String("grey")) ink = QColor(150, 158, 166);
    if (tone == QLatin1String("white")) ink = kWhite;
    if (tone == QLatin1String("dark")) ink = palette.text;
    if (tone == QLatin1String("light")) ink = palette.accentLight;
    ImageGlyphs::draw(p, item.glyph, all, ink, clear, item.frame);
}

void drawText(QPainter& p, const ImageItem& item, const ImagePalette& palette, qreal scale, bool withCaption) {
    const bool title = item.tone == QLatin1String("title");
    const QColor colour = title ? kWhite : palette.text;
    if (!item.glyph.isEmpty())
        ImageGlyphs::draw(p, item.glyph, QRectF(0, 0, item.height, item.height), title ? kWhite : palette.accent,
                          QColor(0, 0, 0, 0));
    if (withCaption) drawCaption(p, ImageArt::captionLayout(item, scale), colour, false);
}

} // namespace

ImagePalette ImagePalette::from(const ConfigPlist& config) {
    ImagePalette palette;
    palette.accent = config.colorOr(QStringLiteral("UPPERWIDGET_BG_COLOR"), palette.accent);
    palette.accentLight = config.colorOr(QStringLiteral("SECTIONBUTTON_LINE_COLOR_SELECTED"), palette.accentLight);
    palette.line = config.colorOr(QStringLiteral("SECTIONBUTTON_LINE_COLOR_NOMORL"), palette.line);
    palette.surface = config.colorOr(QStringLiteral("SECTIONBUTTON_BG_COLOR_NOMORL"), palette.surface);
    palette.text = config.colorOr(QStringLiteral("INTERLUDEWIDGET_TEXT_COLOR"), palette.text);
    // Colours are opaque in the images whatever the file says.
    for (QColor* colour : {&palette.accent, &palette.accentLight, &palette.line, &palette.surface, &palette.text})
        colour->setAlpha(255);
    return palette;
}

QString ImageArt::fontFamily() { return QStringLiteral("WenQuanYi Micro Hei"); }

QPointF ImageArt::minimumPadding(const ImageItem& item) {
    if (isLink(item) || item.role == Role::Text) return {0.5, 0.5};
    return {std::max(3.0, item.height * 0.15), 2};
}

ImageArt::CaptionLayout ImageArt::captionLayout(const ImageItem& item, qreal scale) {
    CaptionLayout layout;
    const QPointF pad = comfortPadding(item);
    const qreal glyphRoom = item.role == Role::Text && !item.glyph.isEmpty() ? item.height + 4 : 0;
    layout.box = QRectF((pad.x() + glyphRoom) * scale, pad.y() * scale,
                        (item.width - 2 * pad.x() - glyphRoom) * scale, (item.height - 2 * pad.y()) * scale);
    layout.font = QFont(fontFamily());
    layout.font.setStyleStrategy(QFont::PreferAntialias);
    int pixels = static_cast<int>(std::lround(captionPixels(item) * scale));
    layout.font.setPixelSize(pixels);
    // A word fits when its advance and its ink's height do (the ink's edge rows, smoothed, take
    // a pixel more).
    const auto fits = [&layout](const QString& word) {
        const QFontMetricsF metrics(layout.font);
        return metrics.horizontalAdvance(word) <= layout.box.width()
            && metrics.tightBoundingRect(word).height() + 1 <= layout.box.height();
    };
    // The words in turn at the size, then a little smaller (the longer word is the clearer).
    const int smallest = std::max(6, pixels * 4 / 5);
    for (int size = pixels; size >= smallest; --size) {
        layout.font.setPixelSize(size);
        for (const QString& word : item.captions) {
            if (fits(word)) {
                layout.word = word;
                return layout;
            }
        }
    }
    layout.font.setPixelSize(pixels);
    // No word fits at the size: the shortest one, smaller until it fits.
    layout.word = item.captions.value(0);
    for (const QString& word : item.captions)
        if (word.size() < layout.word.size()) layout.word = word;
    while (pixels > 6 && !fits(layout.word)) layout.font.setPixelSize(--pixels);
    return layout;
}

bool ImageArt::check(const ImageItem& item, QString* error) {
    if (item.glyph.isEmpty()) return true;
    const bool known = item.role == Role::Picture ? ImageScenes::known(item.glyph) : ImageGlyphs::known(item.glyph);
    if (!known) *error = QStringLiteral("unknown glyph: ") + item.glyph;
    return known;
}

QImage ImageArt::draw(const ImageItem& item, const ImagePalette& palette, qreal scale, bool withCaption) {
    QImage image(static_cast<int>(std::ceil(item.width * scale)), static_cast<int>(std::ceil(item.height * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.scale(scale, scale);
    switch (item.role) {
    case Role::Button: drawButton(painter, item, palette, scale, withCaption); break;
    case Role::Window: drawTitleButton(painter, item); break;
    case Role::Pager: drawPagerButton(painter, item, palette); break;
    case Role::Icon: drawIcon(painter, item, palette); break;
    case Role::Text: drawText(painter, item, palette, scale, withCaption); break;
    case Role::Picture: ImageScenes::draw(painter, item, palette); break;
    }
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}
