#pragma once
// The pages ask for the font family "微软雅黑", which Linux desktops do not have: it is mapped
// to an installed CJK family once the application object exists.

#include <QString>
#include <QStringList>

class FontSubstitution {
public:
    static const char* const uiFamily;      // "微软雅黑"
    static const QStringList& candidates(); // in order of preference

    // The first candidate among the installed families; empty when none is installed.
    static QString pick(const QStringList& candidates, const QStringList& installed);
    // Maps the UI family to the first installed candidate; returns that family (empty: none).
    static QString install();
};
