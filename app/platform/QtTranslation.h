#pragma once
// Qt's own dialogs (the folder chooser's "Look in", "Choose", "Cancel" ...) speak the program's
// language: Qt's Chinese catalogue from the system's Qt translations (Debian's
// qttranslations5-l10n) is loaded once the application object exists.

#include <QString>

class QCoreApplication;

class QtTranslation {
public:
    // Installs Qt's zh_CN catalogue on app from `folder` (empty: Qt's own translations folder).
    // Returns whether it was found and installed; without it Qt's dialogs stay in English.
    static bool install(QCoreApplication& app, const QString& folder = QString());

    QtTranslation() = delete;
};
