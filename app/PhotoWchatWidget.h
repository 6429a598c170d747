#pragma once
// The paged gallery of the WeChat photos of the backup.

#include "PhotoGallery.h"

class PhotoWchatItem : public PhotoCell {
    Q_OBJECT
public:
    using PhotoCell::PhotoCell;
};

class PhotoWchatWidget : public PhotoFileGallery {
    Q_OBJECT
public:
    explicit PhotoWchatWidget(QWidget* parent);

protected:
    PhotoCell* newCell() override { return new PhotoWchatItem(this, this); }
};
