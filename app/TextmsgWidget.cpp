#include "TextmsgWidget.h"

#include "LabelText.h"
#include "Prompts.h"
#include "SubWebView.h"
#include "pages/SmsPageWriter.h"
#include "ViewHost.h"
#include "window/UiFont.h"
#include "ViewStyle.h"

#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QWebFrame>

#include <algorithm>

namespace {

const QColor kShownRow(222, 236, 248);
const QColor kRowLine(228, 228, 228);

} // namespace

TextmsgItem::TextmsgItem(QWidget* parent) : QWidget(parent) {
    setFixedSize(380, 36);
    initUi();
    relayout();
    connect(checkBox, &QCheckBox::clicked, this, &TextmsgItem::checkClicked);
}

void TextmsgItem::initUi() {
    const QFont font = UiFont::points(9);
    const char* sheet = "color: rgb(51, 51, 51)";
    nameLabel = ViewStyle::textLabel(this, font, sheet, Qt::AlignLeft | Qt::AlignVCenter);
    checkBox = new QCheckBox(this);
    dateLabel = ViewStyle::textLabel(this, font, sheet, Qt::AlignCenter);
    countLabel = ViewStyle::textLabel(this, font, sheet, Qt::AlignCenter);
}

void TextmsgItem::relayout() {
    checkBox->setGeometry(20, 11, 14, 14);
    nameLabel->setGeometry(54, 0, 125, 36);
    dateLabel->setGeometry(185, 0, 120, 36);
    countLabel->setGeometry(310, 0, 70, 36);
}

void TextmsgItem::checkClicked() {
    if (!owner) return;
    std::vector<int32_t>& selection = owner->selectedHandleIds;
    switch (checkBox->checkState()) {
    case Qt::Checked:
        selection.push_back(handleId);
        break;
    case Qt::Unchecked: {
        const auto it = std::find(selection.begin(), selection.end(), handleId);
        if (it != selection.end()) selection.erase(it);
        break;
    }
    case Qt::PartiallyChecked:
        break;
    }
}

void TextmsgItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), rowState == -1 ? kShownRow : QColor(Qt::white));
    painter.setPen(kRowLine);
    painter.drawLine(0, 0, 379, 0);
    painter.drawLine(0, 35, 379, 35);
    painter.drawLine(183, 0, 183, height());
    painter.drawLine(310, 0, 310, height());
}

TextmsgWidget::TextmsgWidget(QWidget* parent) : QWidget(parent), host(ViewHost::of(this)) {
    setFixedSize(715, 530);
}

void TextmsgWidget::initUi() {
    table = new QTableWidget(this);
    ViewStyle::setUpList(table, 300, false);

    webView = new SubWebView(this);
    webView->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    webView->setContextMenuPolicy(Qt::NoContextMenu);
    webView->setAcceptDrops(false);

    exportButton = new QPushButton(this);
    exportButton->setStyleSheet(QStringLiteral(
        "QPushButton{border-image: url(res/daochuduanxin-01.png);}QPushButton:hover{border-image: "
        "url(res/daochuduanxin-02.png);}QPushButton:pressed{border-image: url(res/daochuduanxin-03.png); }"));
    exportButton->hide();

    hideUndeletedBox = ViewStyle::tickBox(this, QStringLiteral("隐藏未删除记录"));
    selectAllBox = ViewStyle::tickBox(this, QStringLiteral("选择全部"));

    pagerLabel = ViewStyle::textLabel(this, UiFont::points(9), "color: rgb(51, 51, 51)", Qt::AlignCenter);
    previousPageButton = new QPushButton(QStringLiteral("上一页"), this);
    nextPageButton = new QPushButton(QStringLiteral("下一页"), this);
    for (QPushButton* button : {previousPageButton, nextPageButton}) button->setFont(UiFont::points(9));
    for (QWidget* widget : std::initializer_list<QWidget*>{pagerLabel, previousPageButton, nextPageButton})
        widget->hide();
}

void TextmsgWidget::relayout() {
    const int w = width();
    const int h = height();
    // The page bar, when the list has more than one page, between the list and the tick boxes.
    const bool paged = listPages() > 1;
    table->setGeometry(0, 0, 380, paged ? h - 68 : h - 36);
    previousPageButton->setGeometry(20, h - 64, 80, 26);
    pagerLabel->setGeometry(105, h - 64, 170, 26);
    nextPageButton->setGeometry(280, h - 64, 80, 26);
    for (QWidget* widget : std::initializer_list<QWidget*>{pagerLabel, previousPageButton, nextPageButton})
        widget->setVisible(paged);
    if (paged) {
        pagerLabel->setText(QStringLiteral("第 %1 / %2 页，共 %3 个会话")
                                .arg(listPage + 1)
                                .arg(listPages())
                                .arg(listedHandleIds.size()));
        previousPageButton->setEnabled(listPage > 0);
        nextPageButton->setEnabled(listPage + 1 < listPages());
    }
    webView->setGeometry(381, 0, w - 381, h);
    hideUndeletedBox->setGeometry(20, h - 31, 150, 26);
    selectAllBox->setGeometry(210, h - 31, 150, 26);
    exportButton->setGeometry(127, h - 31, 125, 26);
}

void TextmsgWidget::initConnections() {
    connect(table, &QTableWidget::cellClicked, this, &TextmsgWidget::showDetail);
    connect(table, &QTableWidget::currentCellChanged, this, &TextmsgWidget::selectChange);
    connect(exportButton, &QPushButton::clicked, this, &TextmsgWidget::covery_file);
    connect(hideUndeletedBox, &QCheckBox::clicked, this, &TextmsgWidget::showDelete);
    connect(selectAllBox, &QCheckBox::clicked, this, &TextmsgWidget::selectAll);
    connect(webView, &QWebView::linkClicked, this, &TextmsgWidget::openLink);
    connect(previousPageButton, &QPushButton::clicked, this, [this] {
        if (listPage > 0) showListPage(listPage - 1);
    });
    connect(nextPageButton, &QPushButton::clicked, this, [this] { showListPage(listPage + 1); });
}

void TextmsgWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kShownRow);
    painter.fillRect(380, 0, 1, height(), QColor(220, 220, 220));
}

void TextmsgWidget::appendRow(int32_t h) {
    const auto& conversations = host.smsMessages();
    const auto found = conversations.find(h);
    if (found == conversations.end() || found->second.empty()) return;
    const SmsMessageRow& newest = found->second.front();

    auto* item = new TextmsgItem(this);
    item->owner = this;
    item->handleId = newest.handleId;
    QString name = QString::fromStdString(newest.contactName);
    if (name.isEmpty()) name = QString::fromStdString(newest.id);
    if (name.isEmpty()) name = QStringLiteral("未知联系人");
    LabelText::setElided(item->nameLabel, name);
    item->dateLabel->setText(QString::fromStdString(newest.date));
    const auto counted = host.smsRecoveredCounts().find(h);
    const int recovered = counted == host.smsRecoveredCounts().end() ? 0 : counted->second;
    const QString total = QString::number(found->second.size());
    item->countLabel->setText(recovered == 0 ? total : total + QLatin1Char('(') + QString::number(recovered) + QLatin1Char(')'));

    item->checkBox->setChecked(std::find(selectedHandleIds.begin(), selectedHandleIds.end(), item->handleId) !=
                               selectedHandleIds.end());
    const int row = table->rowCount();
    table->insertRow(row);
    table->setRowHeight(row, 36);
    table->setCellWidget(row, 0, item);
    itemsByHandle[item->handleId] = item;
}

void TextmsgWidget::rebuildList(bool recoveredOnly) {
    selectedHandleIds.clear();
    listedHandleIds.clear();
    const auto& conversations = host.smsMessages();
    const auto& counts = host.smsRecoveredCounts();
    for (int h : host.smsHandleOrder()) {
        const auto found = conversations.find(h);
        if (found == conversations.end() || found->second.empty()) continue;
        if (recoveredOnly) {
            const auto counted = counts.find(h);
            if (counted == counts.end() || counted->second == 0) continue;
        }
        listedHandleIds.push_back(h);
    }
    showListPage(0);
}

std::size_t TextmsgWidget::listPages() const { return (listedHandleIds.size() + kListRows - 1) / kListRows; }

void TextmsgWidget::showListPage(std::size_t page) {
    itemsByHandle.clear();
    table->setRowCount(0);
    listPage = std::min(page, listPages() == 0 ? 0 : listPages() - 1);
    const std::size_t first = listPage * kListRows;
    const std::size_t last = std::min(listedHandleIds.size(), first + kListRows);
    for (std::size_t i = first; i < last; ++i) appendRow(listedHandleIds[i]);
    relayout();
    showDetailVergin();
}

void TextmsgWidget::updateTextmsg() { rebuildList(false); }

void TextmsgWidget::showDelete() {
    selectAllBox->setChecked(false);
    rebuildList(hideUndeletedBox->isChecked());
}

void TextmsgWidget::showExistOrNot(bool) {
    table->setRowCount(0);
    updateTextmsg();
}

void TextmsgWidget::selectChange(int, int, int previousRow, int previousColumn) {
    if (auto* first = qobject_cast<TextmsgItem*>(table->cellWidget(0, 0))) {
        first->rowState = 0;
        first->repaint();
    }
    auto* source = qobject_cast<QTableWidget*>(sender());
    if (!source) source = table;
    if (auto* previous = qobject_cast<TextmsgItem*>(source->cellWidget(previousRow, previousColumn))) {
        previous->rowState = previousRow % 2;
        previous->repaint();
    }
}

void TextmsgWidget::showDetail(int row, int column) {
    auto* source = qobject_cast<QTableWidget*>(sender());
    if (!source) source = table;
    if (auto* item = qobject_cast<TextmsgItem*>(source->cellWidget(row, column))) openRow(item);
}

void TextmsgWidget::showDetailVergin() {
    if (auto* item = qobject_cast<TextmsgItem*>(table->cellWidget(0, 0))) openRow(item);
}

void TextmsgWidget::openRow(TextmsgItem* item) {
    item->rowState = -1;
    item->repaint();
    showPage(item->handleId);
}

void TextmsgWidget::showPage(int32_t h, std::size_t part) {
    const QString folder = QDir::currentPath() + QStringLiteral("/temp");
    if (!QDir().mkpath(folder)) return;
    const auto found = host.smsMessages().find(h);
    if (found == host.smsMessages().end() || found->second.empty()) return;
    const QString path = folder + QStringLiteral("/sms.html");
    if (!PageFiles::replacePage(path, SmsPageWriter::renderInAppPart(found->second, part))) return;
    shownHandle = h;
    webView->load(QUrl::fromLocalFile(path));
}

void TextmsgWidget::openLink(const QUrl& link) {
    std::size_t part = 0;
    if (SmsPageWriter::partOfLink(link.toString(), part)) showPage(shownHandle, part);
}

PageExportResult TextmsgWidget::exportTextmsg(int32_t handleId, QString Spath, PageNameRegistry* names) {
    const auto found = host.smsMessages().find(handleId);
    if (found == host.smsMessages().end() || found->second.empty()) return PageExportResult();
    const PageExportResult result = SmsPageWriter::exportTextmsg(handleId, found->second, Spath, names);
    qDebug() << result.path;
    return result;
}

void TextmsgWidget::updateExportButton() {}

void TextmsgWidget::covery_file() {
    if (selectedHandleIds.empty()) {
        host.prompts().notice(this, 6, QStringLiteral("请勾选您需要导出的短信！\r\n\r\n"));
        return;
    }
    QString folder = host.prompts().chooseFolderFor(Prompts::FolderUse::Export, this, tr("选择保存短信目录"));
    if (folder.isEmpty()) return;
    host.exportTextmsg(folder, false);
}

void TextmsgWidget::selectAll() {
    switch (selectAllBox->checkState()) {
    case Qt::Checked:
        // Every conversation of the list, on every page, in ascending handle id order.
        selectedHandleIds = listedHandleIds;
        std::sort(selectedHandleIds.begin(), selectedHandleIds.end());
        selectedHandleIds.erase(std::unique(selectedHandleIds.begin(), selectedHandleIds.end()),
                                selectedHandleIds.end());
        for (const auto& entry : itemsByHandle) entry.second->checkBox->setChecked(true);
        break;
    case Qt::Unchecked:
        selectedHandleIds.clear();
        for (const auto& entry : itemsByHandle) entry.second->checkBox->setChecked(false);
        break;
    case Qt::PartiallyChecked:
        break;
    }
}

void TextmsgWidget::reset() {
    table->setRowCount(0);
    webView->clearFocus();
    hideUndeletedBox->setChecked(false);
    selectAllBox->setChecked(false);
    itemsByHandle.clear();
    selectedHandleIds.clear();
    listedHandleIds.clear();
    listPage = 0;
    relayout();
}
