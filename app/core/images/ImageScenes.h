#pragma once
// The larger pictures of the program, drawn for what they show: the logo, the device page's
// phone outline and its state pictures, the connection help, the scan animations and
// interludes, the completion picture, and the chat pages' bubble arrows, video boxes and row
// plate. The manifest entry's glyph names the picture and its frame the animation step.

#include "images/ImageArt.h"

class QPainter;

class ImageScenes {
public:
    // Draws the picture into a painter set up for the entry's size (manifest pixels). False
    // when the glyph names no picture.
    static bool draw(QPainter& painter, const ImageItem& item, const ImagePalette& palette);
    static bool known(const QString& name);

    ImageScenes() = delete;
};
