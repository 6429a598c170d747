#pragma once
// The paged gallery of the QQ photos of the backup, each decoded from its file at the cell's size.

#include "PhotoGallery.h"
#include "ScanRecords.h"

#include <QString>
#include <vector>

class PhotoMqqItem : public PhotoCell {
    Q_OBJECT
public:
    using PhotoCell::PhotoCell;
};

class PhotoMqqWidget : public PhotoGallery {
    Q_OBJECT
public:
    explicit PhotoMqqWidget(QWidget* parent);

    // The window's photo paths and their extensions (read, never changed); none until set.
    void setSource(const std::vector<QString>* photoPaths, const PhotoNameMap* photoExtensions) {
        paths = photoPaths;
        extensions = photoExtensions;
    }
    const std::vector<QString>* paths = nullptr;
    const PhotoNameMap* extensions = nullptr;

    int photoCount() const override;

protected:
    PhotoCell* makeCell(int index) override;
};
