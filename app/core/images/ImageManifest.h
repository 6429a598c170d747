#pragma once
// The image manifest "resources/images.txt": what each image of the run folder is, so that the
// generator can draw it. One line per image:
//   <path> <width> <height> <role> [<state>] [caption=<word>|<shorter word>...] [glyph=<name>]
//                                             [tone=<name>] [frame=<n>]
// "#" starts a comment line; blank lines are skipped. The path is relative to the run folder and
// never leaves it. Roles: button (a captioned button), window (a title-bar glyph button), pager
// (a pager glyph button), icon (a pictogram), picture (a larger drawing), text (a caption drawn
// as a picture). States: normal (the default), hover, pressed, disabled. A caption lists the
// words to try, longest first; the first that fits the image is drawn.

#include <QString>
#include <QStringList>

#include <vector>

struct ImageItem {
    enum class Role { Button, Window, Pager, Icon, Picture, Text };
    enum class State { Normal, Hover, Pressed, Disabled };

    QString path;
    int width = 0;
    int height = 0;
    Role role = Role::Icon;
    State state = State::Normal;
    QStringList captions;
    QString glyph;
    QString tone;
    int frame = 0;
};

class ImageManifest {
public:
    // Parses one line that is neither blank nor a comment. False with `error` set on a bad line.
    static bool parseLine(const QString& line, ImageItem* item, QString* error);
    // Reads every image of the manifest file. False with `error` ("<file>:<line>: <what>") when the
    // file cannot be read or holds a bad line.
    static bool read(const QString& path, std::vector<ImageItem>* items, QString* error);
    // Whether a manifest path stays inside the run folder.
    static bool isSafeRelativePath(const QString& path);

    // Every image is drawn a second time at twice the size, as "<name>@2x.<suffix>" beside the
    // first: Qt takes it where the interface is scaled up, and web pages name it in a srcset.
    static QString doublePath(const ImageItem& item);
    // The name of the twice-as-large image of `path`: "<name>@2x.<suffix>" ("<path>@2x" for a
    // name without a suffix).
    static QString doubleName(const QString& path);

    ImageManifest() = delete;
};
