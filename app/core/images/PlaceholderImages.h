#pragma once
// The run folder's images drawn from the image manifest ("resources/images.txt", see
// ImageManifest.h) where no staged run folder is at hand: the page tests and the page rendering
// tool. They are drawn as the generator draws them, in the colours of the "configplist" beside
// the manifest (the shipped colours when there is none). Images without text need no
// QGuiApplication; captioned ones do.

#include <QString>

class PlaceholderImages {
public:
    // Draws every image of the manifest whose path begins with `prefix` into `runDir` + "/" +
    // its path, unless a file is already there. Returns the number drawn, or -1 with `error`
    // set when the manifest cannot be read or holds a bad line.
    static int draw(const QString& manifestPath, const QString& runDir, const QString& prefix, QString* error);

    PlaceholderImages() = delete;
};
