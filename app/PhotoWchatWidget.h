#pragma once
// The paged gallery of the WeChat photos of the backup, each decoded from its file at the cell's size.

#include "PhotoGallery.h"
#include "ScanRecords.h"

#include <QString>
#include <vector>

class PhotoWchatItem : public PhotoCell {
    Q_OBJECT
public:
    using PhotoCell::PhotoCell;
};

class PhotoWchatWidget : public PhotoGallery {
    Q_OBJECT
public:
    explicit PhotoWchatWidget(QWidget* parent);

    // The window's photo paths and their extensions (read, never changed); none until set.
    void setSource(const std::vector<QString>* photoPaths, const PhotoNameMap* photoExtensions) {
        paths = photoPaths;
        extensions = photoExtensions;
    }
    const std::vector<QString>* paths = nullptr;
    const PhotoNameMap* extensions = nullptr;

    int photoCount() const override;
    int selectTotal() const override;

protected:
    PhotoCell* makeCell(int index) override;
};
