#pragma once
// The paged gallery of the camera-roll thumbnails, decoded from the thumbnail cache by the scan.

#include "PhotoGallery.h"

#include <QImage>

#include <vector>

class PhotoItem : public PhotoCell {
    Q_OBJECT
public:
    using PhotoCell::PhotoCell;
};

class PhotoWidget : public PhotoGallery {
    Q_OBJECT
public:
    explicit PhotoWidget(QWidget* parent);

    // The window's thumbnails (read, never changed); none until set.
    void setSource(const std::vector<QImage>* thumbnails) { source = thumbnails; }
    const std::vector<QImage>* source = nullptr;

    int photoCount() const override;

protected:
    PhotoCell* makeCell(int index) override;
};
