/*
 * Chooses an installed font family from a ranked list and registers it as Qt's substitute for the
 * UI family.
 */
#include "FontSubstitution.h"

#include <QFont>
#include <QFontDatabase>

const char* const FontSubstitution::uiFamily = "微软雅黑";

const QStringList& FontSubstitution::candidates() {
    static const QStringList families = {
        QStringLiteral("WenQuanYi Micro Hei"),
        QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Source Han Sans SC"),
        QStringLiteral("WenQuanYi Zen Hei"),
        QStringLiteral("Droid Sans Fallback"),
    };
    return families;
}

// The order of candidates decides, not that of installed; case is ignored, and the candidate's own
// spelling is returned.
QString FontSubstitution::pick(const QStringList& candidates, const QStringList& installed) {
    for (const QString& family : candidates)
        if (installed.contains(family, Qt::CaseInsensitive)) return family;
    return QString();
}

QString FontSubstitution::install() {
    const QString family = pick(candidates(), QFontDatabase().families());
    // Without a match no substitution is registered and Qt's default fallback applies.
    if (!family.isEmpty()) QFont::insertSubstitution(QString::fromUtf8(uiFamily), family);
    return family;
}
