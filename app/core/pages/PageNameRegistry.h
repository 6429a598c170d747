#pragma once
// The page names handed out during one export run, so that two entries whose names clean up
// to the same text (two friends with one nickname, one correspondent reached through two
// handles) give two pages instead of one replacing the other.

#include <QSet>
#include <QString>

class PageNameRegistry {
public:
    // `name` itself when no earlier claim of this run holds it (compared without regard to
    // letter case, as some export drives compare names); else `name` + "_" + `key`, then
    // with a further "_2", "_3" ... until it is free. The result stays within
    // SafeText::kMaxNameBytes UTF-8 bytes: `name` is cut on a character boundary to make room.
    QString claim(const QString& name, const QString& key);

    bool isTaken(const QString& name) const;

private:
    QString take(const QString& name);

    QSet<QString> taken;  // case-folded
};
