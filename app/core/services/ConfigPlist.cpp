#include "services/ConfigPlist.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>

#include <algorithm>
#include <iterator>

namespace {

const char* const textKeys[] = {
    "STRING_MAINWINDOW_TITLE",
    "STRING_BUILD_VERSION",
    "URL_DOWNLOAD_ITUNES",
    "URL_CONTACT_QQ",
    "URL_CONTACT_HELP",
    "URL_CONTACT_CONTACT",
    "URL_HTTP_TONGJI",
    "URL_HTTP_UPDATE",
    "URL_HTTP_HOME",
    // Four texts that are whole style sheets.
    "SECTIONBUTTON_TEXT_COLOR_NOMORL",
    "SECTIONBUTTON_TEXT_COLOR_SELECTED",
    "SCHEDULEWIDGET_TIME_TEXT_COLOR",
    "COMPLETEWIDGET_TEXT_COLOR",
};

const char* const colorKeys[] = {
    "SECTIONBUTTON_BG_COLOR_NOMORL",
    "SECTIONBUTTON_BG_COLOR_SELECTED",
    "SECTIONBUTTON_LINE_COLOR_NOMORL",
    "SECTIONBUTTON_LINE_COLOR_SELECTED",
    "UPPERWIDGET_BG_COLOR",
    "BACKUPWIDGET_USR_TEXT_COLOR",
    "BACKUPWIDGET_PROGRESS_COLOR",
    "SCHEDULEWIDGET_BG_COLOR",
    "SCHEDULEWIDGET_PROGRESS_COLOR",
    "INTERLUDEWIDGET_BG_COLOR",
    "INTERLUDEWIDGET_TEXT_COLOR",
    "COMPLETEWIDGET_BG_COLOR",
};

template <size_t N>
bool isOneOf(const QString& text, const char* const (&keys)[N]) {
    return std::any_of(std::begin(keys), std::end(keys), [&](const char* key) { return text == QLatin1String(key); });
}

int channel(const QDomElement& element, const char* name) {
    bool ok = false;
    const int value = element.attribute(QLatin1String(name)).toInt(&ok);
    return ok ? value : 0;
}

} // namespace

ConfigPlist::ConfigPlist() {
    load(QDir::currentPath() + QStringLiteral("/configplist"));
}

ConfigPlist::ConfigPlist(const QString& path) {
    load(path);
}

void ConfigPlist::load(const QString& path) {
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    QDomDocument document;
    const bool parsed = document.setContent(&file);
    file.close();
    if (!parsed) return;

    // Each child element of the document element is a container; inside it a key node is
    // followed by its value node. Tag names play no part.
    const QDomElement root = document.documentElement();
    for (QDomNode container = root.firstChild(); !container.isNull(); container = container.nextSibling()) {
        if (!container.isElement()) continue;
        const QDomNodeList nodes = container.childNodes();
        const int count = nodes.length();
        int i = 0;
        while (i < count) {
            const QDomNode node = nodes.at(i);
            ++i;
            if (!node.isElement()) continue;
            const QString key = node.toElement().text();
            // The node after the key; a missing or non-element node reads as empty text and
            // zero attributes.
            const QDomElement value = i < count ? nodes.at(i).toElement() : QDomElement();
            if (isOneOf(key, textKeys)) {
                strings[key] = value.isNull() ? QString() : value.text();
                ++i;
            } else if (isOneOf(key, colorKeys)) {
                ConfigColor color;
                if (!value.isNull()) {
                    color.r = channel(value, "r");
                    color.g = channel(value, "g");
                    color.b = channel(value, "b");
                    color.a = channel(value, "a");
                }
                colors[key] = color;
                ++i;
            }
            // An unrecognised key stores nothing, and its value is looked at as a key in turn.
        }
    }
}

QString ConfigPlist::textOr(const QString& key, const QString& fallback) const {
    const auto it = strings.find(key);
    return it == strings.end() || it->second.isEmpty() ? fallback : it->second;
}

QString ConfigPlist::styleSheetOr(const QString& key, const QString& fallback) const {
    const auto it = strings.find(key);
    return it == strings.end() ? fallback : it->second;
}

QColor ConfigPlist::colorOr(const QString& key, const QColor& fallback) const {
    const auto it = colors.find(key);
    if (it == colors.end()) return fallback;
    QColor color;
    color.setRgb(it->second.r, it->second.g, it->second.b, it->second.a);
    return color;
}

QString ConfigPlist::titleLabelText() const {
    const QString title = textOr(QStringLiteral("STRING_MAINWINDOW_TITLE"), QString());
    if (title.isEmpty()) return QStringLiteral("Tesvolo");
    const QString version = textOr(QStringLiteral("STRING_BUILD_VERSION"), QString());
    if (version.isEmpty()) return title;
    return title + QLatin1Char('v') + version.left(3);
}

QString ConfigPlist::windowTitle() const {
    return textOr(QStringLiteral("STRING_MAINWINDOW_TITLE"), QStringLiteral("Tesvolo"));
}
