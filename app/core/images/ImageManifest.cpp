/*
 * Parses a text manifest of images, one entry per line, into ImageItem records, and derives the
 * matching @2x file names. Reading a file skips blank and comment lines and hands the others to
 * the line parser, which checks size, path, role and options in turn and stops at the first
 * problem. Failures come back as false with a message, to which the file reader adds the path and
 * line number. Error pointers are written without a null check, so callers must pass real ones.
 */
#include "images/ImageManifest.h"

#include <QFile>
#include <QTextStream>

namespace {

// Words match exactly, including case; on failure `role` is left alone.
bool roleNamed(const QString& word, ImageItem::Role* role) {
    static const std::pair<const char*, ImageItem::Role> roles[] = {
        {"button", ImageItem::Role::Button}, {"window", ImageItem::Role::Window},
        {"pager", ImageItem::Role::Pager},   {"icon", ImageItem::Role::Icon},
        {"picture", ImageItem::Role::Picture}, {"text", ImageItem::Role::Text}};
    for (const auto& entry : roles)
        if (word == QLatin1String(entry.first)) {
            *role = entry.second;
            return true;
        }
    return false;
}

bool stateNamed(const QString& word, ImageItem::State* state) {
    static const std::pair<const char*, ImageItem::State> states[] = {
        {"normal", ImageItem::State::Normal}, {"hover", ImageItem::State::Hover},
        {"pressed", ImageItem::State::Pressed}, {"disabled", ImageItem::State::Disabled}};
    for (const auto& entry : states)
        if (word == QLatin1String(entry.first)) {
            *state = entry.second;
            return true;
        }
    return false;
}

} // namespace

bool ImageManifest::isSafeRelativePath(const QString& path) {
    // Backslashes are refused outright, so the slash is the one separator the loop below has to
    // consider.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\'))) return false;
    // split keeps empty parts, so `a//b` and `a/` fail as well as `a/../b`; dots inside a name, as
    // in `a..b`, pass.
    for (const QString& part : path.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
    return true;
}

bool ImageManifest::parseLine(const QString& line, ImageItem* item, QString* error) {
    // Runs of spaces count as one separator, which also means that no path or caption can contain
    // a space.
    const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() < 4) {
        *error = QStringLiteral("expected: path width height role [state] [key=value...]");
        return false;
    }
    // Filled in place of `item`, which keeps its old contents when a check fails.
    ImageItem parsed;
    parsed.path = fields[0];
    bool wideOk = false, highOk = false;
    parsed.width = fields[1].toInt(&wideOk);
    parsed.height = fields[2].toInt(&highOk);
    if (!wideOk || !highOk || parsed.width < 1 || parsed.height < 1 || parsed.width > 4096 || parsed.height > 4096) {
        *error = QStringLiteral("bad size");
        return false;
    }
    if (!isSafeRelativePath(parsed.path)) {
        *error = QStringLiteral("path leaves the run folder");
        return false;
    }
    if (!roleNamed(fields[3], &parsed.role)) {
        *error = QStringLiteral("unknown role: ") + fields[3];
        return false;
    }
    // Options may come in any order, and a repeated one overrides the earlier. `a/ok.png 80 24
    // button hover caption=OK|Go` yields the state Hover and two captions.
    for (int i = 4; i < fields.size(); ++i) {
        const QString& field = fields[i];
        // The first equals sign splits, so a value may contain more of them.
        const int equals = field.indexOf(QLatin1Char('='));
        if (equals < 0) {
            if (!stateNamed(field, &parsed.state)) {
                *error = QStringLiteral("unknown state: ") + field;
                return false;
            }
            continue;
        }
        const QString key = field.left(equals);
        const QString value = field.mid(equals + 1);
        if (value.isEmpty()) {
            *error = QStringLiteral("empty value: ") + key;
            return false;
        }
        if (key == QLatin1String("caption")) {
            parsed.captions = value.split(QLatin1Char('|'));
            // `OK||Go` splits into three words with an empty middle one; an empty QString equals a
            // null one, so the test finds it.
            if (parsed.captions.contains(QString())) {
                *error = QStringLiteral("empty caption word");
                return false;
            }
        } else if (key == QLatin1String("glyph")) {
            // Stored as written; whether the glyph exists is not checked here.
            parsed.glyph = value;
        } else if (key == QLatin1String("tone")) {
            parsed.tone = value;
        } else if (key == QLatin1String("frame")) {
            bool ok = false;
            parsed.frame = value.toInt(&ok);
            if (!ok || parsed.frame < 0 || parsed.frame > 99) {
                *error = QStringLiteral("bad frame");
                return false;
            }
        } else {
            *error = QStringLiteral("unknown key: ") + key;
            return false;
        }
    }
    // Has to wait until the loop is done, since the caption or glyph may be the last option.
    if ((parsed.role == ImageItem::Role::Button || parsed.role == ImageItem::Role::Text) && parsed.captions.isEmpty()) {
        *error = QStringLiteral("a button or text needs a caption");
        return false;
    }
    if (parsed.role != ImageItem::Role::Button && parsed.role != ImageItem::Role::Text && parsed.glyph.isEmpty()) {
        *error = QStringLiteral("a glyph is needed");
        return false;
    }
    *item = parsed;
    return true;
}

// Appends to `items` without clearing it; on a bad line the entries before it stay in the vector.
bool ImageManifest::read(const QString& path, std::vector<ImageItem>* items, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read ") + path;
        return false;
    }
    QTextStream in(&file);
    // Set before the first read; otherwise Qt 5 decodes by the system locale, which could garble
    // captions outside ASCII.
    in.setCodec("UTF-8");
    int lineNumber = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Counted before the skip, so the number in a message includes blank and comment lines.
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        ImageItem item;
        QString what;
        if (!parseLine(line, &item, &what)) {
            *error = path + QLatin1Char(':') + QString::number(lineNumber) + QStringLiteral(": ") + what;
            return false;
        }
        items->push_back(item);
    }
    return true;
}

QString ImageManifest::doublePath(const ImageItem& item) {
    return doubleName(item.path);
}

QString ImageManifest::doubleName(const QString& path) {
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (dot <= slash) return path + QStringLiteral("@2x");
    return path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
}
