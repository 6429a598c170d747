#pragma once
// The configuration store: texts, web addresses and colours with which the program brands its
// windows, read once from the file "configplist" and never written back.

#include <QColor>
#include <QString>

#include <map>

// One colour entry as written in the file; channels are stored unchecked.
struct ConfigColor {
    int r = 0;
    int g = 0;
    int b = 0;
    int a = 0;
};

class ConfigPlist {
public:
    // Reads "configplist" in the current directory.
    ConfigPlist();
    // Reads the given file. A missing, unreadable or malformed file leaves both maps empty.
    explicit ConfigPlist(const QString& path);

    std::map<QString, QString> strings;
    std::map<QString, ConfigColor> colors;

    // The lookups never add an entry (other threads read the maps at the same time).
    // A plain text: the stored text when present and not empty, else the fallback.
    QString textOr(const QString& key, const QString& fallback) const;
    // A style sheet: the stored text when the key is present (even when empty), else the fallback.
    QString styleSheetOr(const QString& key, const QString& fallback) const;
    // A colour built with QColor::setRgb from the entry when present, else from the fallback.
    QColor colorOr(const QString& key, const QColor& fallback) const;

    // The title label of the title bar and of the frameless dialogs: the title, "v" and the
    // first three characters of the version; the title alone without a version; "Tesvolo"
    // without a title.
    QString titleLabelText() const;
    // The main window's own title: the title text, or "Tesvolo" when it is empty or missing.
    QString windowTitle() const;

private:
    void load(const QString& path);
};

// The program's one store, built before main from the working directory's "configplist".
extern const ConfigPlist config;
