#include "FilesWidget.h"

#include "sources/BackupFileIndex.h"
#include "ClickableLabel.h"
#include "services/ConfigPlist.h"
#include "DesktopLinks.h"
#include "window/DpiScale.h"
#include "MainWindow.h"
#include "NoFocusDelegate.h"
#include "services/ServiceContacts.h"
#include "window/UiFont.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

namespace {

constexpr int rowHeight = 48;
constexpr int visibleRows = 5;  // the table's height stops growing here; more rows scroll
const char* const noBackupText = "没有找到iTunes备份文件";
const char* const notABackupText = "所选文件夹不是iTunes备份（其中没有可读的Info.plist），请重新选择。";

QLabel* makeHint(QWidget* parent, const char* text) {
    auto* label = new QLabel(parent);
    label->setFont(UiFont::points(9));
    label->setStyleSheet(QStringLiteral("color: rgb(51, 51, 51)"));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(false);
    label->setText(QString::fromUtf8(text));
    return label;
}

ClickableLabel* makeContactLine(QWidget* parent, const QString& text) {
    auto* label = new ClickableLabel(parent);
    label->setFont(UiFont::points(9));
    label->setStyleSheet(QStringLiteral("color: rgb(73, 73, 73)"));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(false);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QPushButton* makeButton(QWidget* parent, const char* normal, const char* hover, const char* pressed,
                        const char* disabled) {
    auto* button = new QPushButton(parent);
    button->setStyleSheet(QStringLiteral("QPushButton{border-image: url(res/%1);}"
                                         "QPushButton:hover{border-image: url(res/%2);}"
                                         "QPushButton:pressed{border-image: url(res/%3);}"
                                         "QPushButton:!enabled{border-image: url(res/%4);}")
                              .arg(QLatin1String(normal), QLatin1String(hover), QLatin1String(pressed),
                                   QLatin1String(disabled)));
    button->setText(QString());
    return button;
}

// A label as wide as its text and as high as its font.
void placeFitted(QLabel* label, int x, int y) {
    const QFontMetrics metrics(label->font());
    label->setGeometry(x, y, metrics.horizontalAdvance(label->text()), metrics.height());
}

// The role of a row's first cell that holds the backup's folder as listed.
constexpr int folderRole = Qt::UserRole;

QTableWidgetItem* cell(const QString& text, const QString& folder) {
    auto* item = new QTableWidgetItem(text);  // an item's text is drawn as plain text
    item->setTextAlignment(Qt::AlignCenter);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setToolTip(FilesWidget::cellToolTip(text, folder));
    item->setData(folderRole, folder);
    return item;
}

// The row of `backups` whose folder is `folder` (in any spelling, see BackupFileIndex::folderKey);
// -1 when none is.
int rowOfFolder(const std::vector<BackupInfo>& backups, const QString& folder) {
    if (folder.isEmpty()) return -1;
    const QString key = BackupFileIndex::folderKey(folder);
    for (std::size_t row = 0; row < backups.size(); ++row) {
        const QString listed = QString::fromStdString(backups[row].folder);
        if (listed == folder || BackupFileIndex::folderKey(listed) == key) return static_cast<int>(row);
    }
    return -1;
}

} // namespace

FilesWidget::FilesWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(1060), s.y(575));
    chooseDatabase = [](QWidget* owner) {
        QFileDialog dialog(owner, QObject::tr("选择数据库文件"), QStringLiteral(".."), QStringLiteral("DB (*.sqlite)"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setViewMode(QFileDialog::Detail);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        return dialog.selectedFiles().front();
    };
}

MainWindow* FilesWidget::mainWindow() const {
    return qobject_cast<MainWindow*>(parentWidget());
}

void FilesWidget::initUi() {
    firstHint = makeHint(this, "从下面选择一个备份文件开始扫描");
    secondHint = makeHint(this, "如果列表中没有出现您的设备信息，可能是您的");
    thirdHint = makeHint(this, "设备未通过iTunes同步，您可以进行一下操作：");
    folderButton = makeButton(this, "select.png", "selecth.png", "selectd.png", "selectdis.png");
    startButton = makeButton(this, "2.png", "14.png", "26.png", "38.png");
    databaseButton = makeButton(this, "selectdb.png", "selectdbH.png", "selectdbD.png", "selectdbdis.png");
    refreshButton = makeButton(this, "refresh.png", "refreshh.png", "refreshd.png", "refreshdis.png");

    backupTable = new QTableWidget(this);
    backupTable->setFont(UiFont::points(12));
    backupTable->setStyleSheet(QStringLiteral("color: rgb(51, 51, 51);"));
    backupTable->setItemDelegate(new NoFocusDelegate(backupTable));
    backupTable->setColumnCount(3);
    const DpiScale s = DpiScale::of(*this);
    backupTable->setColumnWidth(0, s.x(420));
    backupTable->setColumnWidth(1, s.x(240));
    backupTable->setColumnWidth(2, s.x(318));
    // With more rows than fit the scroll bar takes its width from the last column.
    backupTable->horizontalHeader()->setStretchLastSection(true);
    backupTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    backupTable->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    backupTable->horizontalHeader()->hide();
    backupTable->verticalHeader()->hide();
    backupTable->verticalHeader()->setSectionsClickable(false);
    backupTable->verticalHeader()->setDefaultSectionSize(s.y(rowHeight));
    backupTable->setFrameShape(QFrame::NoFrame);
    backupTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    backupTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    backupTable->setSelectionMode(QAbstractItemView::SingleSelection);
    backupTable->setShowGrid(false);
    // One line a cell; a text longer than its cell ends in "…" and stands whole in the tooltip.
    backupTable->setWordWrap(false);
    backupTable->setTextElideMode(Qt::ElideRight);
    backupTable->hide();  // hidden until the list is filled

    contactIcon = new QLabel(this);
    contactIcon->setStyleSheet(QStringLiteral("QLabel{image: url(res/qqcontact.png);}"));
    phoneIcon = new QLabel(this);
    phoneIcon->setStyleSheet(QStringLiteral("QLabel{image: url(res/phone.png);}"));
    firstContactLine =
        makeContactLine(this, QStringLiteral("客服QQ：") + QString::fromUtf8(ServiceContacts::serviceNumber()));
    firstContactLine->setCursor(Qt::PointingHandCursor);
    secondContactLine = makeContactLine(this, QStringLiteral("咨询热线：") + QString::fromUtf8(ServiceContacts::firstHotline()));
}

void FilesWidget::relayout() {
    const DpiScale s = DpiScale::of(*this);
    placeFitted(firstHint, s.x(40), s.y(17));
    placeFitted(secondHint, s.x(40), s.y(369));
    placeFitted(thirdHint, s.x(40), s.y(404));
    const int w = width();
    const int h = height();
    databaseButton->setGeometry(s.x(40), h - s.y(140), s.x(120), s.y(30));
    refreshButton->setGeometry(s.x(180), h - s.y(140), s.x(50), s.y(30));
    folderButton->setGeometry(s.x(250), h - s.y(140), s.x(50), s.y(30));
    startButton->setGeometry(w - s.x(204), h - s.y(73), s.x(162), s.y(53));
    const int rows = backupTable->rowCount();
    backupTable->setGeometry(s.x(40), s.y(93), s.x(980), s.y(std::min(rows, visibleRows) * rowHeight));

    // The contact lines, 40 device pixels above the lower edge, either side of the centre.
    const int top = h - 40;
    const int centre = w / 2;
    const QFontMetrics metrics(firstContactLine->font());
    const int w1 = metrics.horizontalAdvance(firstContactLine->text());
    const int w2 = metrics.horizontalAdvance(secondContactLine->text());
    const int lineHeight = metrics.height();
    firstContactLine->setGeometry(centre - 11 - w1, top, w1, lineHeight);
    contactIcon->setGeometry(centre - 11 - w1 - 20, top, 16, 19);
    phoneIcon->setGeometry(centre + 10, top, 16, 19);
    secondContactLine->setGeometry(centre + 28, top, w2, lineHeight);
}

void FilesWidget::initConnections() {
    connect(folderButton, &QPushButton::clicked, this, &FilesWidget::GetBackupFiles);
    connect(databaseButton, &QPushButton::clicked, this, &FilesWidget::GetBackupDB);
    connect(refreshButton, &QPushButton::clicked, this, &FilesWidget::RefreshBackupFiles);
    connect(firstContactLine, &ClickableLabel::clicked, this, &FilesWidget::qqContact);
    if (MainWindow* w = mainWindow()) connect(startButton, &QPushButton::clicked, w, &MainWindow::EnterSchedule);
}

int FilesWidget::currentBackupRow() const {
    return backupTable ? backupTable->currentRow() : -1;
}

QString FilesWidget::cellToolTip(const QString& text, const QString& folder) {
    QString tip = QStringLiteral("备份文件夹：") + folder;
    if (!text.trimmed().isEmpty()) tip = text.trimmed() + QLatin1Char('\n') + tip;
    // Both come from outside (an Info.plist, a folder name): shown as they stand, never as
    // markup, and a path is never broken over two lines (at a "-" say).
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(tip.toHtmlEscaped());
}

QString FilesWidget::dateText(const std::string& lastBackupDate) {
    QString text;
    for (const QChar c : QString::fromStdString(lastBackupDate)) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            text += QStringLiteral("  ");
        else
            text += c;
    }
    return text;
}

QString FilesWidget::currentBackupFolder() const {
    const int row = currentBackupRow();
    const QTableWidgetItem* item = row < 0 ? nullptr : backupTable->item(row, 0);
    return item ? item->data(folderRole).toString() : QString();
}

void FilesWidget::showBackups(const std::vector<BackupInfo>& backups) {
    // Backups of one device look alike: the one chosen before stays the chosen one.
    const int chosen = rowOfFolder(backups, currentBackupFolder());
    backupTable->clearContents();
    backupTable->setRowCount(static_cast<int>(backups.size()));
    for (int row = 0; row < static_cast<int>(backups.size()); ++row) {
        const BackupInfo& backup = backups[static_cast<std::size_t>(row)];
        // Backups of one device look alike but for their folder, which every cell's tooltip names.
        const QString folder = QString::fromStdString(backup.folder);
        backupTable->setItem(row, 0, cell(QString::fromStdString(backup.deviceName), folder));
        backupTable->setItem(row, 1, cell(dateText(backup.lastBackupDate), folder));
        backupTable->setItem(row, 2, cell(QString::fromStdString(backup.serialNumber), folder));
        backupTable->setRowHeight(row, DpiScale::of(*this).y(rowHeight));
    }
    relayout();
    backupTable->setVisible(!backups.empty());
    if (chosen >= 0) {
        selectBackupRow(chosen);
    } else if (!backups.empty()) {
        backupTable->setCurrentCell(0, 0);
        backupTable->verticalScrollBar()->setValue(0);
    }
    update();
}

void FilesWidget::GetBackupFiles() {
    MainWindow* w = mainWindow();
    if (!w) return;
    const QString folder = w->prompts().chooseFolderFor(Prompts::FolderUse::Backup, this, QObject::tr("选择备份文件目录"));
    if (folder.isEmpty()) return;
    // A folder listed already (in any spelling) keeps its one row; one without a readable
    // Info.plist adds nothing, and the user is told.
    const int row = w->backupIndex->addChosenFolder(folder);
    if (row < 0) {
        w->prompts().notice(this, 6, QString::fromUtf8(notABackupText));
        return;
    }
    w->showFilesDetail();
    // The backup just chosen is the one the start button scans.
    selectBackupRow(row);
}

void FilesWidget::selectBackupRow(int row) {
    if (row < 0 || row >= backupTable->rowCount()) return;
    backupTable->setCurrentCell(row, 0);
    backupTable->scrollToItem(backupTable->item(row, 0));
}

void FilesWidget::GetBackupDB() {
    MainWindow* w = mainWindow();
    if (!w) return;
    const QString path = chooseDatabase(this);
    if (path.isEmpty()) return;
    w->EnterDBSchedule(path);
    w->showFilesDetail();
}

void FilesWidget::RefreshBackupFiles() {
    if (MainWindow* w = mainWindow()) w->startListBackupsThread();
}

void FilesWidget::qqContact() {
    DesktopLinks::open(DesktopLinks::address(config, QStringLiteral("URL_CONTACT_QQ"), "/1/qq/"));
}

void FilesWidget::paintEvent(QPaintEvent*) {
    // The grid and the titles of the table, and the message when it is empty, scaled like the
    // table they frame.
    const DpiScale s = DpiScale::of(*this);
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QPen(QColor(216, 216, 216), 1));
    for (int y : {45, 95, 139, 186, 233, 280, 327}) painter.drawLine(s.x(40), s.y(y), s.x(1019), s.y(y));
    painter.drawLine(s.x(40), s.y(45), s.x(40), s.y(332));
    for (int x : {459, 699, 1017}) painter.drawLine(s.x(x), s.y(45), s.x(x), s.y(327));

    painter.setFont(UiFont::points(12));
    painter.setPen(QColor(51, 51, 51));
    const auto box = [&s](int left, int top, int right, int bottom) {
        return QRect(QPoint(s.x(left), s.y(top)), QPoint(s.x(right), s.y(bottom)));
    };
    painter.drawText(box(40, 45, 459, 92), Qt::AlignCenter, QStringLiteral("设备名"));
    painter.drawText(box(460, 45, 699, 92), Qt::AlignCenter, QStringLiteral("最近备份时间"));
    painter.drawText(box(700, 45, 1017, 92), Qt::AlignCenter, QStringLiteral("设备序列号"));

    if (backupTable && backupTable->isHidden()) {
        painter.setFont(UiFont::points(17));
        painter.setPen(QColor(209, 209, 209));
        painter.drawText(QRect(QPoint(s.x(120), s.y(189)), QPoint(width() - s.x(41), s.y(236))), Qt::AlignCenter,
                         QString::fromUtf8(noBackupText));
    }
}
