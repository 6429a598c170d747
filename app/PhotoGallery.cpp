#include "PhotoGallery.h"

#include "NoFocusDelegate.h"
#include "window/UiFont.h"
#include "ViewStyle.h"

#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

#include <algorithm>

namespace {

const int kCellWidth = 120;
const int kCellHeight = 150;

QString pagerStyle(const char* stem) {
    const QString s = QString::fromLatin1(stem);
    return QStringLiteral("QPushButton{border-image: url(res/%1-01.png);}QPushButton:hover{border-image: url(res/%1-02.png);}"
                          "QPushButton:pressed{border-image: url(res/%1-03.png); }QPushButton:!enabled{border-image: "
                          "url(res/%1-04.png); }")
        .arg(s);
}

} // namespace

PhotoCell::PhotoCell(PhotoGallery* owner, QWidget* parent) : QWidget(parent), gallery(owner) {
    setFixedSize(kCellWidth, kCellHeight);
    imageLabel = new QLabel(this);
    imageLabel->setGeometry(15, 10, 90, 120);
    checkBox = new QCheckBox(this);
    checkBox->setGeometry(15, 130, 20, 20);
    indexLabel = new QLabel(this);
    indexLabel->setGeometry(35, 130, 55, 20);
    indexLabel->setFont(UiFont::pixels(14));
    indexLabel->setAlignment(Qt::AlignCenter);
    indexLabel->setTextFormat(Qt::PlainText);
    connect(checkBox, &QCheckBox::clicked, this, &PhotoCell::checkClicked);
}

void PhotoCell::checkClicked() {
    if (gallery) gallery->cellToggled(this, checkBox->isChecked());
}

PhotoGallery::PhotoGallery(QWidget* parent) : QWidget(parent) {}

void PhotoGallery::initUi() {
    photoTable = new QTableWidget(this);
    photoTable->setItemDelegate(new NoFocusDelegate(photoTable));
    photoTable->setStyleSheet(QStringLiteral("QTableWidget::item:selected { background-color: rgb(177, 210, 233) };"));
    photoTable->horizontalHeader()->hide();
    photoTable->verticalHeader()->hide();
    photoTable->setFrameShape(QFrame::NoFrame);
    photoTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    photoTable->setShowGrid(false);
    photoTable->setSelectionBehavior(QAbstractItemView::SelectItems);
    photoTable->setSelectionMode(QAbstractItemView::SingleSelection);
    photoTable->verticalScrollBar()->setRange(1, 10);
    photoTable->verticalScrollBar()->setSingleStep(1);
    photoTable->horizontalScrollBar()->setStyleSheet(ViewStyle::thinScrollBar(Qt::Horizontal));
    photoTable->verticalScrollBar()->setStyleSheet(ViewStyle::thinScrollBar(Qt::Vertical));

    const struct {
        QPushButton** button;
        const char* tip;
        const char* stem;
    } pager[] = {{&firstPageButton, "第一页", "left-f"},
                 {&prevPageButton, "上一页", "left"},
                 {&nextPageButton, "下一页", "right"},
                 {&lastPageButton, "最后页", "right-l"}};
    for (const auto& p : pager) {
        *p.button = new QPushButton(this);
        (*p.button)->setToolTip(QString::fromUtf8(p.tip));
        (*p.button)->setStyleSheet(pagerStyle(p.stem));
        connect(*p.button, &QPushButton::clicked, this, &PhotoGallery::pageChange);
    }
    pageLabel = new QLabel(this);
    pageLabel->setFont(UiFont::pixels(14));
    pageLabel->setAlignment(Qt::AlignCenter);
    selectAllBox = new QCheckBox(this);
    selectAllLabel = new QLabel(QStringLiteral("选择全部"), this);
    selectAllLabel->setFont(UiFont::pixels(14));
    selectAllLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(selectAllBox, &QCheckBox::clicked, this, &PhotoGallery::selectAll);
}

void PhotoGallery::relayout() {
    if (!firstPageButton) return;
    const int a = (width() - 180) / 2;
    const int y = height() - 30;
    firstPageButton->setGeometry(a, y, 20, 20);
    prevPageButton->setGeometry(a + 25, y, 20, 20);
    pageLabel->setGeometry(a + 50, y, 80, 20);
    nextPageButton->setGeometry(a + 135, y, 20, 20);
    lastPageButton->setGeometry(a + 160, y, 20, 20);
}

void PhotoGallery::initConnections() {}

void PhotoGallery::updatePhoto() {}
void PhotoGallery::showRange(int, int) {}
void PhotoGallery::showValue(int) {}

int PhotoGallery::pageCount() const {
    const int per = perPage();
    if (per <= 0) return 0;
    const int count = photoCount();
    return count / per + (count % per ? 1 : 0);
}

void PhotoGallery::showPageLabel(int page) {
    pageLabel->setText(QString::number(page) + QLatin1Char('/') + QString::number(pageCount()));
}

void PhotoGallery::clearPage() {
    pageCells.clear();
    photoTable->setRowCount(0);
}

void PhotoGallery::updatePhotoLayout() {
    if (!photoTable) return;
    clearPage();
    const int w = width();
    const int h = height();
    columnsPerPage = std::max(0, w / kCellWidth);
    rowsPerPage = std::max(0, (h - 40) / kCellHeight);
    photoTable->setColumnCount(columnsPerPage);
    const int gx = (w - columnsPerPage * kCellWidth) / 2;
    const int gw = columnsPerPage * kCellWidth;
    photoTable->setGeometry(gx, (h - 40 - rowsPerPage * kCellHeight) / 2, gw, rowsPerPage * kCellHeight);
    selectAllBox->setGeometry(gx + gw - 100, h - 25, 14, 14);
    selectAllLabel->setGeometry(gx + gw - 80, h - 30, 80, 20);
    for (int c = 0; c < columnsPerPage; ++c) photoTable->setColumnWidth(c, kCellWidth);
    firstPageButton->setEnabled(false);
    prevPageButton->setEnabled(false);
    const bool more = perPage() > 0 && photoCount() > perPage();
    nextPageButton->setEnabled(more);
    lastPageButton->setEnabled(more);
    showPageLabel(1);
    pageStart = 0;
    fillPage();
}

void PhotoGallery::fillPage() {
    const int count = photoCount();
    for (int r = 0; r < rowsPerPage; ++r) {
        photoTable->insertRow(r);
        photoTable->setRowHeight(r, kCellHeight);
        for (int c = 0; c < columnsPerPage; ++c) {
            const int i = pageStart + r * columnsPerPage + c;
            if (i >= count) return;
            PhotoCell* cell = makeCell(i);
            cell->checkBox->setChecked(isSelected(i));
            cell->photoIndex = i;
            cell->gallery = this;
            cell->indexLabel->setText(QString::number(i));
            photoTable->setCellWidget(r, c, cell);
            pageCells.push_back(cell);
        }
    }
}

void PhotoGallery::pageChange() {
    const int per = perPage();
    if (per <= 0) return;
    clearPage();
    const int count = photoCount();
    const int pages = pageCount();
    QObject* from = sender();
    if (from == firstPageButton) {
        pageStart = 0;
        firstPageButton->setEnabled(false);
        prevPageButton->setEnabled(false);
        nextPageButton->setEnabled(true);
        lastPageButton->setEnabled(true);
        showPageLabel(1);
    } else if (from == prevPageButton) {
        pageStart = std::max(0, pageStart - per);
        firstPageButton->setEnabled(pageStart != 0);
        prevPageButton->setEnabled(pageStart != 0);
        nextPageButton->setEnabled(true);
        lastPageButton->setEnabled(true);
        showPageLabel(pageStart / per + 1);
    } else if (from == nextPageButton) {
        if (pageStart + per < count) pageStart += per;
        firstPageButton->setEnabled(true);
        prevPageButton->setEnabled(true);
        const bool more = pageStart + per < count;
        nextPageButton->setEnabled(more);
        lastPageButton->setEnabled(more);
        showPageLabel(pageStart / per + 1);
    } else if (from == lastPageButton) {
        pageStart = count % per ? count - count % per : std::max(0, count - per);
        firstPageButton->setEnabled(true);
        prevPageButton->setEnabled(true);
        nextPageButton->setEnabled(false);
        lastPageButton->setEnabled(false);
        showPageLabel(pages);
    }
    fillPage();
}

void PhotoGallery::cellToggled(PhotoCell* cell, bool ticked) {
    const int index = cell->photoIndex;
    if (ticked) {
        if (selectedSet.insert(index).second) selectedIndexes.push_back(index);
    } else {
        if (selectedSet.erase(index)) selectedIndexes.erase(std::find(selectedIndexes.begin(), selectedIndexes.end(), index));
        selectAllBox->setChecked(false);
    }
    updateExportButton();
}

void PhotoGallery::updateExportButton() {
    selectAllBox->setChecked(static_cast<int>(selectedIndexes.size()) == selectTotal());
}

void PhotoGallery::selectAll() {
    selectedIndexes.clear();
    selectedSet.clear();
    if (selectAllBox->isChecked()) {
        allSelected = true;
        const int count = photoCount();
        selectedIndexes.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            selectedIndexes.push_back(i);
            selectedSet.insert(i);
        }
    } else {
        allSelected = false;
    }
    for (PhotoCell* cell : pageCells) cell->checkBox->setChecked(allSelected);
    updateExportButton();
}

void PhotoGallery::reset() {
    allSelected = false;
    if (selectAllBox) selectAllBox->setChecked(false);
    if (photoTable) photoTable->setRowCount(0);
    pageCells.clear();
    selectedIndexes.clear();
    selectedSet.clear();
}

void PhotoGallery::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), QColor(255, 255, 255, 255));
}

PhotoFileGallery::PhotoFileGallery(QWidget* parent, GalleryImage::Fit fit, Qt::Alignment pictureAlignment)
    : PhotoGallery(parent), fit(fit), alignment(pictureAlignment) {}

int PhotoFileGallery::photoCount() const {
    return paths ? static_cast<int>(paths->size()) : 0;
}

int PhotoFileGallery::selectTotal() const {
    return extensions ? static_cast<int>(extensions->size()) : 0;
}

PhotoCell* PhotoFileGallery::makeCell(int index) {
    PhotoCell* cell = newCell();
    if (alignment) cell->imageLabel->setAlignment(alignment);
    const QImage image = GalleryImage::load((*paths)[static_cast<std::size_t>(index)], QSize(90, 120), fit);
    cell->imageLabel->setPixmap(QPixmap::fromImage(image));
    return cell;
}
