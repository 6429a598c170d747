#include "pages/PageNameRegistry.h"

#include "pages/SafeText.h"

namespace {

// `name` cut so that `name` + `suffix` fits the name limit.
QString withSuffix(const QString& name, const QString& suffix) {
    const int room = SafeText::kMaxNameBytes - suffix.toUtf8().size();
    return SafeText::fileNamePart(name, room > 0 ? room : 0) + suffix;
}

} // namespace

bool PageNameRegistry::isTaken(const QString& name) const { return taken.contains(name.toCaseFolded()); }

QString PageNameRegistry::take(const QString& name) {
    taken.insert(name.toCaseFolded());
    return name;
}

QString PageNameRegistry::claim(const QString& name, const QString& key) {
    if (!isTaken(name)) return take(name);
    const QString keyed = withSuffix(name, QLatin1Char('_') + key);
    if (!isTaken(keyed)) return take(keyed);
    for (int n = 2;; ++n) {
        const QString numbered = withSuffix(name, QLatin1Char('_') + key + QLatin1Char('_') + QString::number(n));
        if (!isTaken(numbered)) return take(numbered);
    }
}
