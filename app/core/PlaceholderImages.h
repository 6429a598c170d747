#pragma once
// Plain stand-ins for the images of the run folder's manifest ("resources/images.txt": one
// line per image, "<path> <width> <height> <label...>", "#" comments), for where no staged
// run folder is at hand: the page tests and the page rendering tool. Each image is a filled
// rectangle of its size with a darker edge; no font is needed.

#include <QString>

class PlaceholderImages {
public:
    // Draws every image of the manifest whose path begins with `prefix` into `runDir` + "/" +
    // its path, unless a file is already there. Returns the number drawn, or -1 with `error`
    // set when the manifest cannot be read or holds a bad line.
    static int draw(const QString& manifestPath, const QString& runDir, const QString& prefix, QString* error);

    PlaceholderImages() = delete;
};
