#include "WchatSelect.h"
#include "LabelText.h"
#include "Picture.h"

#include "window/DpiScale.h"
#include "Prompts.h"
#include "window/UiFont.h"
#include "ViewHost.h"
#include "ViewStyle.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

namespace {

const char* const kLabelColour = "color: rgb(73, 73, 73)";
const char* const kWaiting = "QLabel{image: url(res/dengdai.png);}";
const char* const kDone = "QLabel{image: url(res/wancheng.png);}";

} // namespace

WchatItem::WchatItem(QWidget* parent) : QWidget(parent) {
    setFixedSize(680, 50);
    initUi();
    relayout();
}

void WchatItem::initUi() {
    avatarLabel = new QLabel(this);
    avatarLabel->setScaledContents(true);
    avatarLabel->setAlignment(Qt::AlignCenter);
    avatarLabel->setTextFormat(Qt::PlainText);
    avatarLabel->setFont(UiFont::pixels(14));
    avatarLabel->setStyleSheet(QString::fromLatin1(kLabelColour));
    for (QLabel** label : {&wchatIdLabel, &phoneLabel, &nickNameLabel, &statusLabel})
        *label = ViewStyle::textLabel(this, UiFont::pixels(14), kLabelColour, Qt::AlignCenter);
    statusLabel->hide();
    progressBar = new QProgressBar(this);
    progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid #DCDCDC; border-radius: 1px; text-align: right} QProgressBar::chunk { "
        "background-color: #D0FFAD; width: 20px;}"));
    progressBar->setAlignment(Qt::AlignCenter);
    progressBar->setTextVisible(false);
    progressBar->setRange(0, 5);
    progressBar->setValue(0);
    statusIcon = new QLabel(this);
    partMark = new QLabel(this);
    partMark->setPixmap(Picture::pixmap(QStringLiteral("res/incomplete.png")));
    partMark->hide();
}

void WchatItem::relayout() {
    avatarLabel->setGeometry(25, 5, 40, 40);
    wchatIdLabel->setGeometry(90, 0, 180, 50);
    nickNameLabel->setGeometry(270, 0, 135, 50);
    phoneLabel->setGeometry(405, 0, 135, 50);
    statusLabel->setGeometry(540, 0, 140, 50);
    progressBar->setGeometry(550, 22, 80, 6);
    statusIcon->setGeometry(648, 18, 14, 14);
    partMark->setGeometry(632, 18, 14, 14);
}

void WchatItem::setState(int value) {
    state = value;
    update();
}

void WchatItem::setProblems(const QStringList& lines) {
    const QString tip = LabelText::plainTooltip(lines);
    partMark->setVisible(!lines.isEmpty());
    partMark->setToolTip(tip);
    setToolTip(tip);
}

void WchatItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor fill = state == 0 ? QColor(246, 246, 246) : state == -1 ? QColor(222, 236, 248) : QColor(Qt::white);
    painter.fillRect(rect(), fill);
    painter.setPen(QColor(228, 228, 228));
    painter.drawLine(0, 0, 679, 0);
    painter.drawLine(0, 49, 679, 49);
    for (int x : {0, 90, 270, 405, 539, 679}) painter.drawLine(x, 0, x, 49);
}

WchatSelect::WchatSelect(QWidget* parent) : QWidget(parent), host(ViewHost::of(this)) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}

void WchatSelect::initUi() {
    accountTable = new QTableWidget(this);
    ViewStyle::setUpList(accountTable, 680, false);
    titleLabel = new QLabel(this);
    titleLabel->setFont(UiFont::pixels(16));
    titleLabel->setStyleSheet(QString::fromLatin1(kLabelColour));
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titleLabel->setText(QStringLiteral("已检测到手机登录过的微信号，请选择需要恢复的微信号："));
    viewButton = ViewStyle::viewButton(this);
}

void WchatSelect::relayout() {
    const int w = width();
    const int h = height();
    const int x0 = (w - 680) / 2;
    const int y0 = (h - 250) / 2;
    accountTable->setGeometry(x0, y0, 680, 250);
    viewButton->setGeometry((w - 160) / 2, h - 80, 160, 52);
    titleLabel->setGeometry(x0 - 50, y0 - 60, w - 40, 24);
}

void WchatSelect::initConnections() {
    connect(accountTable, &QTableWidget::cellClicked, this, &WchatSelect::showDetail);
    connect(accountTable, &QTableWidget::currentCellChanged, this, &WchatSelect::selectChange);
    connect(viewButton, &QPushButton::clicked, this, &WchatSelect::showWchatRecord);
}

void WchatSelect::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

void WchatSelect::insertAccounts() {
    accountTable->setRowCount(0);
    const int rowHeight = 50 * logicalDpiX() / 96;
    auto* header = new WchatItem(accountTable);
    header->avatarLabel->setText(QStringLiteral("头像"));
    header->wchatIdLabel->setText(QStringLiteral("微信号"));
    header->nickNameLabel->setText(QStringLiteral("昵称"));
    header->phoneLabel->setText(QStringLiteral("手机号码"));
    header->statusLabel->setText(QStringLiteral("状态"));
    header->statusIcon->hide();
    header->progressBar->hide();
    header->statusLabel->show();
    accountTable->insertRow(0);
    accountTable->setRowHeight(0, rowHeight);
    accountTable->setCellWidget(0, 0, header);
    rowsByAccount.clear();

    int i = 1;
    for (const auto& entry : host.wchatAccountList()) {
        const WchatAccountInfo& account = entry.second;
        accountTable->insertRow(i);
        auto* item = new WchatItem(accountTable);
        item->state = i % 2;
        QPixmap avatar(host.wchatAccountAvatar(account));
        if (avatar.isNull()) avatar = Picture::pixmap(QStringLiteral("res/unknown.png"));
        item->avatarLabel->setPixmap(avatar);
        // Names come from the account's archive (or, without one, its folder's 32 digits): a text
        // longer than its column ends in "…" and stands whole in the label's tooltip.
        LabelText::setElided(item->wchatIdLabel, account.userName);
        LabelText::setElided(item->nickNameLabel, account.nickName);
        LabelText::setElided(item->phoneLabel, account.mobilePhone);
        // A rebuild (the avatars have arrived) keeps what the scan already reported.
        const auto progress = progressByAccount.find(entry.first);
        const int value = progress == progressByAccount.end() ? 0 : progress->second;
        item->progressBar->setValue(value);
        item->statusIcon->setStyleSheet(QString::fromLatin1(value == 5 ? kDone : kWaiting));
        item->setProblems(host.wchatAccountProblems(entry.first));
        accountTable->setCellWidget(i, 0, item);
        accountTable->setRowHeight(i, rowHeight);
        rowsByAccount[entry.first] = item;
        ++i;
    }
    viewButton->setEnabled(false);
}

void WchatSelect::updateState(QString key, int value) {
    progressByAccount[key] = value;
    const auto found = rowsByAccount.find(key);
    if (found == rowsByAccount.end()) return;
    found->second->progressBar->setValue(value);
    if (value == 5) found->second->statusIcon->setStyleSheet(QString::fromLatin1(kDone));
}

void WchatSelect::updateProblems(const QString& key) {
    const auto found = rowsByAccount.find(key);
    if (found != rowsByAccount.end()) found->second->setProblems(host.wchatAccountProblems(key));
}

void WchatSelect::showDetail(int row, int column) {
    if (row == 0) return;
    if (auto* item = qobject_cast<WchatItem*>(accountTable->cellWidget(row, column))) {
        item->setState(-1);
        item->repaint();
    }
}

void WchatSelect::selectChange(int currentRow, int, int previousRow, int previousColumn) {
    if (previousRow >= 0) {
        if (auto* item = qobject_cast<WchatItem*>(accountTable->cellWidget(previousRow, previousColumn))) {
            item->setState(previousRow % 2);
            item->repaint();
        }
    }
    viewButton->setEnabled(currentRow != 0);
}

void WchatSelect::showWchatRecord() {
    const int chosen = accountTable->currentRow();
    int position = 1;
    for (const auto& entry : host.wchatAccountList()) {
        if (position++ != chosen) continue;
        if (host.wchatAccountRecovered(entry.first)) {
            host.showWchatRecord(entry.first);
            return;
        }
        break;
    }
    host.prompts().waitNotice(this);
}
