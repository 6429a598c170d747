#pragma once
// The paged gallery of the other photos of the backup.

#include "PhotoGallery.h"

class PhotoOtherItem : public PhotoCell {
    Q_OBJECT
public:
    using PhotoCell::PhotoCell;
};

class PhotoOtherWidget : public PhotoFileGallery {
    Q_OBJECT
public:
    explicit PhotoOtherWidget(QWidget* parent);

protected:
    PhotoCell* newCell() override { return new PhotoOtherItem(this, this); }
};
