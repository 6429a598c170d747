#pragma once
// The paged gallery of the QQ photos of the backup, each picture centred in its cell.

#include "PhotoGallery.h"

class PhotoMqqItem : public PhotoCell {
    Q_OBJECT
public:
    using PhotoCell::PhotoCell;
};

class PhotoMqqWidget : public PhotoFileGallery {
    Q_OBJECT
public:
    explicit PhotoMqqWidget(QWidget* parent);

    // The photos of the list (not the extension map's entries).
    int selectTotal() const override { return photoCount(); }

protected:
    PhotoCell* newCell() override { return new PhotoMqqItem(this, this); }
};
