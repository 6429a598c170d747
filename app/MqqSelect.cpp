#include "MqqSelect.h"

#include "window/DpiScale.h"
#include "ViewHost.h"
#include "window/UiFont.h"
#include "ViewStyle.h"

#include <QDebug>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

namespace {

const QString kFinishedIcon = QStringLiteral("QLabel{image: url(res/wancheng.png);}");
constexpr int kKeyHead = 19; // "Documents/contents/"
constexpr int kKeyTail = 6;  // "/QQ.db"

} // namespace

MqqItem::MqqItem(QWidget* parent) : QWidget(parent) {
    setFixedSize(320, 50);
    initUi();
    relayout();
}

void MqqItem::initUi() {
    const QFont font = UiFont::pixels(14);
    const char* sheet = "color: rgb(73, 73, 73)";
    numberLabel = ViewStyle::textLabel(this, font, sheet, Qt::AlignCenter);
    statusLabel = ViewStyle::textLabel(this, font, sheet, Qt::AlignCenter);
    statusLabel->hide();
    stateIcon = ViewStyle::textLabel(this, font, sheet, Qt::AlignCenter);
    progressBar = new QProgressBar(this);
    progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid #DCDCDC; border-radius: 1px; text-align: right} QProgressBar::chunk { "
        "background-color: #D0FFAD; width: 20px;}"));
    progressBar->setAlignment(Qt::AlignCenter);
    progressBar->setTextVisible(false);
    progressBar->setRange(0, 5);
}

void MqqItem::relayout() {
    numberLabel->setGeometry(0, 0, 180, 50);
    statusLabel->setGeometry(180, 0, 140, 50);
    stateIcon->setGeometry(288, 18, 14, 14);
    progressBar->setGeometry(190, 22, 80, 6);
}

void MqqItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (state == 0)
        painter.fillRect(rect(), QColor(246, 246, 246));
    else if (state == -1)
        painter.fillRect(rect(), QColor(222, 236, 248));
    else if (state == 1 || state == 2)
        painter.fillRect(rect(), Qt::white);
    painter.setPen(QColor(228, 228, 228));
    painter.drawLine(0, 0, 319, 0);
    painter.drawLine(0, 49, 319, 49);
    for (int x : {0, 180, 319}) painter.drawLine(x, 0, x, 49);
}

MqqSelect::MqqSelect(QWidget* parent) : QWidget(parent), host(ViewHost::of(this)) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}

QString MqqSelect::numberOfKey(const QString& key) {
    const int length = key.size() - kKeyHead - kKeyTail;
    return length > 0 ? key.mid(kKeyHead, length) : QString();
}

int MqqSelect::rowHeight() const {
    return static_cast<int>(50 * logicalDpiX() / 96.0);
}

void MqqSelect::initUi() {
    accountTable = new QTableWidget(this);
    ViewStyle::setUpList(accountTable, 320, false);

    promptLabel = ViewStyle::textLabel(this, UiFont::pixels(16), "color: rgb(73, 73, 73)",
                                       Qt::AlignLeft | Qt::AlignVCenter);

    viewButton = ViewStyle::viewButton(this);
}

void MqqSelect::relayout() {
    const int w = width();
    const int h = height();
    const int top = (h - 250) / 2;
    accountTable->setGeometry((w - 320) / 2, top, 320, 250);
    promptLabel->setGeometry((w - 680) / 2 - 50, top - 60, w - 40, 24);
    viewButton->setGeometry((w - 160) / 2, h - 80, 160, 52);
}

void MqqSelect::initConnections() {
    connect(accountTable, &QTableWidget::cellClicked, this, &MqqSelect::showDetail);
    connect(accountTable, &QTableWidget::currentCellChanged, this, &MqqSelect::selectChange);
    connect(viewButton, &QPushButton::clicked, this, &MqqSelect::showWchatRecord);
}

void MqqSelect::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), Qt::white);
}

void MqqSelect::insertAccounts() {
    accountTable->setRowCount(0);
    auto* header = new MqqItem(this);
    header->numberLabel->setText(QStringLiteral("QQ号"));
    header->statusLabel->setText(QStringLiteral("状态"));
    header->stateIcon->hide();
    header->progressBar->hide();
    header->statusLabel->show();
    accountTable->insertRow(0);
    accountTable->setRowHeight(0, rowHeight());
    accountTable->setCellWidget(0, 0, header);

    accountItems.clear();
    int i = 1;
    for (const auto& account : host.qqDatabases()) {
        accountTable->insertRow(i);
        auto* item = new MqqItem(this);
        item->state = i & 1;
        item->numberLabel->setText(numberOfKey(account.first));
        item->statusLabel->setText(QStringLiteral("扫描完成"));
        item->stateIcon->setStyleSheet(kFinishedIcon);
        item->progressBar->setValue(5);
        accountTable->setCellWidget(i, 0, item);
        accountTable->setRowHeight(i, rowHeight());
        accountItems[account.first] = item;
        ++i;
    }
    viewButton->setEnabled(false);
}

void MqqSelect::showDetail(int row, int column) {
    if (row == 0) return;
    if (auto* item = qobject_cast<MqqItem*>(accountTable->cellWidget(row, column))) {
        item->state = -1;
        item->update();
        item->repaint();
    }
}

void MqqSelect::selectChange(int currentRow, int, int previousRow, int previousColumn) {
    if (auto* item = qobject_cast<MqqItem*>(accountTable->cellWidget(previousRow, previousColumn))) {
        item->state = previousRow % 2;
        item->update();
        item->repaint();
    }
    viewButton->setEnabled(currentRow != 0);
}

void MqqSelect::showWchatRecord() {
    const auto& accounts = host.qqDatabases();
    if (accounts.empty()) return;
    const int current = accountTable->currentRow();
    int position = 1;
    for (const auto& account : accounts) {
        if (position == current) {
            host.showMqqRecord(account.first);
            return;
        }
        ++position;
    }
}

void MqqSelect::updateState(QString value, int state) {
    const auto found = accountItems.find(value);
    if (found == accountItems.end()) return;
    found->second->progressBar->setValue(state);
    if (state == 5) {
        found->second->stateIcon->setStyleSheet(kFinishedIcon);
        found->second->stateIcon->setText(QString());
    }
}

void MqqSelect::reset() {
    accountTable->clear();
    accountTable->setRowCount(0);
    accountItems.clear();
}
