#pragma once
// What the four photo galleries share: a grid of 120 × 150 cells filling the gallery above a
// pager and a "选择全部" box, paging through a source list that the window owns, and the
// selection (gallery indexes in ticking order) that the photo export reads. The galleries differ
// only in the list they show, in how a cell gets its picture and in the total the select-all box
// compares against. Only the page shown has cell widgets.
//
// A cell shows ticked exactly when its photo is selected, and a photo is selected at most once.

#include "images/GalleryImage.h"
#include "scan/ScanRecords.h"

#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <unordered_set>
#include <vector>

class PhotoGallery;
class QPushButton;
class QTableWidget;

// One cell: the picture, the tick box and the photo's index.
class PhotoCell : public QWidget {
    Q_OBJECT
public:
    PhotoCell(PhotoGallery* owner, QWidget* parent);

    QLabel* imageLabel = nullptr;
    QCheckBox* checkBox = nullptr;
    QLabel* indexLabel = nullptr;
    int photoIndex = 0;
    PhotoGallery* gallery = nullptr;

public slots:
    void checkClicked();
};

class PhotoGallery : public QWidget {
    Q_OBJECT
public:
    explicit PhotoGallery(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();

    QTableWidget* photoTable = nullptr;
    QPushButton* firstPageButton = nullptr;
    QPushButton* prevPageButton = nullptr;
    QPushButton* nextPageButton = nullptr;
    QPushButton* lastPageButton = nullptr;
    QLabel* pageLabel = nullptr;
    QCheckBox* selectAllBox = nullptr;
    QLabel* selectAllLabel = nullptr;
    bool allSelected = false;
    int columnsPerPage = 0;
    int rowsPerPage = 0;
    int pageStart = 0;
    std::vector<int> selectedIndexes;
    std::vector<PhotoCell*> pageCells;

    // The number of photos of the source list.
    virtual int photoCount() const = 0;
    // The number the select-all box compares the selection against.
    virtual int selectTotal() const { return photoCount(); }
    // Whether photo `index` is selected.
    bool isSelected(int index) const { return selectedSet.count(index) != 0; }
    // A cell has been ticked or unticked by the user.
    void cellToggled(PhotoCell* cell, bool ticked);

public slots:
    void updatePhoto();
    void showRange(int, int);
    void showValue(int);
    void updatePhotoLayout();
    void pageChange();
    void updateExportButton();
    void selectAll();
    void reset();

protected:
    void paintEvent(QPaintEvent* event) override;
    // A new cell of the gallery's class for photo `index`, its picture set.
    virtual PhotoCell* makeCell(int index) = 0;

private:
    int perPage() const { return columnsPerPage * rowsPerPage; }
    int pageCount() const;
    void fillPage();
    void clearPage();
    void showPageLabel(int page);

    std::unordered_set<int> selectedSet;
};

// A gallery of photo files of the backup: each cell's picture decoded from its file at the
// cell's size; the select-all box compares against the photos' extension map.
class PhotoFileGallery : public PhotoGallery {
    Q_OBJECT
public:
    PhotoFileGallery(QWidget* parent, GalleryImage::Fit fit, Qt::Alignment pictureAlignment);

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
    // A new, empty cell of the gallery's class.
    virtual PhotoCell* newCell() = 0;

private:
    GalleryImage::Fit fit;
    Qt::Alignment alignment;
};
