#include "MqqWidget.h"

#include "ClickableLabel.h"
#include "window/DpiScale.h"
#include "pages/MqqPageWriter.h"
#include "MqqSelect.h"
#include "MqqViewParts.h"
#include "pages/PageFiles.h"
#include "SubWebView.h"
#include "ViewHost.h"
#include "window/UiFont.h"
#include "ViewStyle.h"

#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QWebFrame>
#include <QWebSettings>

#include <iostream>

namespace {

constexpr int kRowsPerTick = 32;
constexpr int kSearchLimit = 10;

template <typename Map>
typename Map::const_iterator nextAfter(const Map& map, const std::optional<int64_t>& last) {
    return last ? map.upper_bound(*last) : map.begin();
}

template <typename Map, typename Key>
const typename Map::mapped_type& entryOr(const Map& map, const Key& key) {
    static const typename Map::mapped_type none{};
    const auto found = map.find(key);
    return found == map.end() ? none : found->second;
}

bool contains(const std::string& text, const std::string& needle) {
    return text.find(needle) != std::string::npos;
}

// The name a row shows: a friend's remark, else nick, a group's name; else (a chat whose
// friend or group row is lost) its number.
std::string shownName(const MqqfriendDetail& f) {
    return !f.remark.empty() ? f.remark : !f.nick.empty() ? f.nick : std::to_string(f.uin);
}

std::string shownName(const MqqgroupDetail& g) {
    return !g.GroupName.empty() ? g.GroupName : std::to_string(g.groupcode);
}

} // namespace

MqqWidget::MqqWidget(QWidget* parent) : QWidget(parent), host(ViewHost::of(this)) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}

MqqWidget::~MqqWidget() {
    if (chatView) chatView->disconnect(this);
}

void MqqWidget::initUi() {
    searchEdit = new SubLineEdit(this);
    searchEdit->setStyleSheet(QStringLiteral(
        "border:1px solid rgb(220, 220, 220);border-radius: 1px;border-image: *url();color: rgb(128, 128, 128);"));
    searchEdit->setFont(UiFont::points(11));
    searchEdit->setText(SubLineEdit::hint());

    friendHeader = new MqqTableHeader(this);
    groupHeader = new MqqTableHeader(this);
    groupHeader->nameTitle->setText(QStringLiteral("群"));
    groupHeader->hide();

    friendSection = new MqqSectionItem(this, true);
    friendSection->activeImage = QStringLiteral("res/hy.png");
    friendSection->inactiveImage = QStringLiteral("res/hyh.png");
    friendSection->title = QStringLiteral("好友");
    groupSection = new MqqSectionItem(this, false);
    groupSection->activeImage = QStringLiteral("res/qun.png");
    groupSection->inactiveImage = QStringLiteral("res/qunh.png");
    groupSection->title = QStringLiteral("群");

    for (QTableWidget** list : {&friendTable, &groupTable, &allFriendTable, &allGroupTable, &searchTable}) {
        *list = new QTableWidget(this);
        (*list)->setFont(UiFont::points(12));
        ViewStyle::setUpList(*list, 380, true);
        (*list)->hide();
    }
    friendTable->show();
    searchTable->horizontalHeader()->setHighlightSections(false);

    chatView = new SubWebView(this);
    chatView->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    chatView->setContextMenuPolicy(Qt::NoContextMenu);
    chatView->settings()->setAttribute(QWebSettings::JavascriptEnabled, true);
    chatView->setAcceptDrops(false);

    switchAccountButton = new QPushButton(this);
    switchAccountButton->setStyleSheet(QStringLiteral(
        "QPushButton{border-image: url(res/btn-qiehuan-01.png);}QPushButton:hover{border-image: "
        "url(res/btn-qiehuan-02.png);}QPushButton:pressed{border-image: url(res/btn-qiehuan-03.png); "
        "}QPushButton:!enabled{border-image: url(res/btn-qiehuan-04.png); }"));

    accountLabel = ViewStyle::textLabel(this, UiFont::pixels(13), nullptr, Qt::AlignLeft | Qt::AlignTop);
    accountLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    hideNoChatBox = ViewStyle::tickBox(this, QStringLiteral("隐藏无聊天记录好友"));
    hideNoChatBox->setChecked(true);

    for (QLabel** label : {&nameLabel, &numberLabel}) {
        *label = ViewStyle::textLabel(this, UiFont::pixels(13), nullptr, Qt::AlignLeft | Qt::AlignVCenter);
        (*label)->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }

    insertTimer = new QTimer(this);
}

void MqqWidget::relayout() {
    const int w = width();
    const int h = height();
    accountLabel->setGeometry(15, 12, 260, 24);
    switchAccountButton->setGeometry(260, 36, 100, 26);
    searchEdit->setGeometry(0, 72, 380, 36);
    friendSection->setGeometry(0, 109, 190, 56);
    groupSection->setGeometry(190, 109, 190, 56);
    friendHeader->setGeometry(0, 164, 380, 36);
    groupHeader->setGeometry(0, 164, 380, 36);
    for (QTableWidget* list : {friendTable, groupTable, allFriendTable, allGroupTable})
        list->setGeometry(0, 200, 380, h - 236);
    searchTable->setGeometry(0, 109, 380, h - 152);
    hideNoChatBox->setGeometry(115, h - 31, 150, 26);
    numberLabel->setGeometry(405, 0, w - 381, 32);
    nameLabel->setGeometry(405, 32, w - 381, 32);
    chatView->setGeometry(381, 64, w - 381, h - 64);
}

void MqqWidget::initConnections() {
    for (QTableWidget* list : {friendTable, groupTable, allFriendTable, allGroupTable, searchTable})
        connect(list, &QTableWidget::cellClicked, this, &MqqWidget::showDetail);
    for (QTableWidget* list : {friendTable, groupTable, allFriendTable, allGroupTable})
        connect(list, &QTableWidget::currentCellChanged, this, &MqqWidget::selectChange);
    for (MqqTableHeader* header : {friendHeader, groupHeader}) {
        connect(header->checkBox, &QCheckBox::clicked, this, &MqqWidget::tableHeaderClicked);
        for (ClickableLabel* title : {header->nameTitle, header->dateTitle, header->countTitle})
            connect(title, &ClickableLabel::clicked, this, &MqqWidget::orderItems);
    }
    connect(searchEdit, &QLineEdit::textChanged, this, &MqqWidget::showSearch);
    connect(friendSection, &MqqSectionItem::press, this, &MqqWidget::tabChange);
    connect(groupSection, &MqqSectionItem::press, this, &MqqWidget::tabChange);
    connect(switchAccountButton, &QPushButton::clicked, this, &MqqWidget::showMqqSelectImpl);
    connect(hideNoChatBox, &QCheckBox::clicked, this, &MqqWidget::showNoRecords);
    connect(chatView, &QWebView::linkClicked, this, &MqqWidget::linkTest);
    connect(chatView, &QWebView::loadFinished, this, [this](bool) {
        if (pageAtEnd) chatView->page()->mainFrame()->scrollToAnchor(QString::fromLatin1(MqqPageWriter::kEndAnchor));
    });
    connect(insertTimer, &QTimer::timeout, this, &MqqWidget::insertFriendOrGroupImpl);
}

void MqqWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), Qt::white);
    painter.fillRect(380, 0, 1, height(), QColor(220, 220, 220));
    painter.fillRect(381, 63, width() - 381, 1, QColor(220, 220, 220));
}

const std::map<int64_t, MqqfriendDetail>& MqqWidget::friends() const {
    return entryOr(host.qqFriends(), dbKey);
}

const std::map<int64_t, MqqgroupDetail>& MqqWidget::troops() const {
    return entryOr(host.qqTroops(), dbKey);
}

void* MqqWidget::database() const {
    return entryOr(host.qqDatabases(), dbKey).get();
}

void MqqWidget::startInsertFriendOrGroup(QString key) {
    for (QTableWidget* list : {friendTable, groupTable, allFriendTable, allGroupTable}) {
        list->clear();
        list->setRowCount(0);
    }
    dbKey = key;
    chat.reset();
    friendCursor.reset();
    groupCursor.reset();
    insertTimer->start(1000);
    const QString number = MqqSelect::numberOfKey(key);
    accountLabel->setText(QStringLiteral("QQ：") + number);
    ownerUin = number.toDouble();
    qDebug() << ownerUin << key;
}

void MqqWidget::insertFriendOrGroupImpl() {
    qDebug() << "QQ fill tick";
    const auto& friendMap = friends();
    int inserted = 0;
    for (auto it = nextAfter(friendMap, friendCursor); it != friendMap.end(); ++it) {
        insertFriends(it->second);
        friendCursor = it->first;
        if (++inserted == kRowsPerTick) return;
    }
    const auto& groupMap = troops();
    inserted = 0;
    for (auto it = nextAfter(groupMap, groupCursor); it != groupMap.end(); ++it) {
        insertGroups(it->second);
        groupCursor = it->first;
        if (++inserted == kRowsPerTick) return;
    }
    insertTimer->stop();
}

void MqqWidget::stopInsertFriendOrGroup() {
    insertTimer->stop();
}

QString MqqWidget::elided(const QLabel* label, const QString& name) const {
    return QFontMetrics(label->font()).elidedText(name.simplified(), Qt::ElideRight, 70);
}

MqqWidgetItem* MqqWidget::appendItem(QTableWidget* table, const QString& name, int64_t number,
                                     const std::string& lastTime, int count, const MqqTableHeader* header) {
    const int row = table->rowCount();
    auto* item = new MqqWidgetItem(this);
    item->owner = this;
    item->nameLabel->setText(elided(item->nameLabel, name));
    item->number = number;
    item->state = row & 1;
    item->countLabel->setText(QString::number(count));
    item->dateLabel->setText(QString::fromStdString(lastTime));
    item->checkBox->setCheckState(header->checkBox->checkState());
    table->insertRow(row);
    table->setRowHeight(row, 36);
    table->setCellWidget(row, 0, item);
    return item;
}

// Every friend and group the scan lists is listed, those whose chat table has no row in the
// friends' or groups' table too (under their number, without a name).
void MqqWidget::insertFriends(const MqqfriendDetail& detail) {
    const QString name = QString::fromStdString(shownName(detail));
    if (detail.count != 0) {
        MqqWidgetItem* item = appendItem(friendTable, name, detail.uin, detail.lastTime, detail.count, friendHeader);
        if (friendTable->rowCount() == 1) {
            item->state = -1;
            item->repaint();
            openC2C(item->number);
        }
    }
    appendItem(allFriendTable, name, detail.uin, detail.lastTime, detail.count, friendHeader);
}

void MqqWidget::insertGroups(const MqqgroupDetail& detail) {
    if (detail.count == 0) return;
    const QString name = QString::fromStdString(shownName(detail));
    appendItem(groupTable, name, detail.groupcode, detail.lastTime, detail.count, groupHeader);
    appendItem(allGroupTable, name, detail.groupcode, detail.lastTime, detail.count, groupHeader);
}

void MqqWidget::tabChange() {
    const bool friendsTab = sender() == friendSection;
    if (!friendsTab && sender() != groupSection) return;
    for (QWidget* w : std::initializer_list<QWidget*>{friendTable, groupTable, allFriendTable, allGroupTable,
                                                      friendHeader, groupHeader})
        w->hide();
    friendSection->selected = friendsTab;
    groupSection->selected = !friendsTab;
    friendSection->update();
    groupSection->update();
    (friendsTab ? friendHeader : groupHeader)->show();
    if (friendsTab)
        (hideNoChatBox->isChecked() ? friendTable : allFriendTable)->show();
    else
        (hideNoChatBox->isChecked() ? groupTable : allGroupTable)->show();
}

void MqqWidget::showNoRecords() {
    const bool withMessagesOnly = hideNoChatBox->isChecked();
    QTableWidget* withMessages = nullptr;
    QTableWidget* all = nullptr;
    if (friendSection->selected) {
        withMessages = friendTable;
        all = allFriendTable;
    } else if (groupSection->selected) {
        withMessages = groupTable;
        all = allGroupTable;
    } else {
        return;
    }
    all->setVisible(!withMessagesOnly);
    withMessages->setVisible(withMessagesOnly);
}

void MqqWidget::showDetail(int row, int column) {
    auto* source = qobject_cast<QTableWidget*>(sender());
    if (!source) return;
    if (source == searchTable) {
        auto* result = qobject_cast<MqqWidgetSearch*>(source->cellWidget(row, column));
        if (!result) return;
        if (friendSection->selected)
            openC2C(result->number);
        else
            openTroop(result->number);
        return;
    }
    const bool friendList = source == friendTable || source == allFriendTable;
    const bool groupList = source == groupTable || source == allGroupTable;
    if (!friendList && !groupList) return;
    auto* item = qobject_cast<MqqWidgetItem*>(source->cellWidget(row, column));
    if (!item) return;
    item->state = -1;
    item->repaint();
    if (friendList)
        openC2C(item->number);
    else
        openTroop(item->number);
}

void MqqWidget::selectChange(int, int, int previousRow, int previousColumn) {
    auto* source = qobject_cast<QTableWidget*>(sender());
    if (!source) return;
    // The fill opens the first friend without making it the current row: its highlight goes
    // too, so only the row on show stays highlighted.
    if (auto* first = qobject_cast<MqqWidgetItem*>(source->cellWidget(0, 0))) {
        first->state = 0;
        first->repaint();
    }
    if (auto* previous = qobject_cast<MqqWidgetItem*>(source->cellWidget(previousRow, previousColumn))) {
        previous->state = previousRow % 2;
        previous->repaint();
    }
}

void MqqWidget::tableHeaderClicked() {}

void MqqWidget::orderItems() {
    // The lists keep the order in which they were filled.
}

void MqqWidget::linkTest(QUrl url) {
    if (!chat) return;
    // Towards the older messages the page opens at its newest one, where the reader goes on
    // upwards; towards the newer ones at its top.
    PageLine::Step step = PageLine::Step::Newest;
    if (!MqqPageWriter::pageStepOfLink(url.toString(), step)) return;
    bool atEnd = true;
    switch (step) {
    case PageLine::Step::Oldest: shownPage = chat->oldest(); atEnd = false; break;
    case PageLine::Step::Older: shownPage = chat->older(); break;
    case PageLine::Step::Newer: shownPage = chat->newer(); atEnd = false; break;
    case PageLine::Step::Newest: shownPage = chat->newest(); break;
    }
    (chatIsTroop ? troopMessages : c2cMessages) = shownPage.messages;
    showPage(atEnd);
}

void MqqWidget::showSearch(QString text) {
    if (text == SubLineEdit::hint()) {
        searchTable->hide();
        return;
    }
    if (text.isEmpty()) {
        searchTable->setRowCount(0);
        searchTable->hide();
        return;
    }
    if (searchTable->isHidden()) searchTable->show();
    searchTable->setRowCount(0);
    const std::string needle = text.toStdString();
    int matches = 0;
    const auto addMatch = [&](const std::string& name, int64_t number, const std::string& lastTime, int count) {
        auto* result = new MqqWidgetSearch(this);
        result->owner = this;
        result->nameLabel->setText(elided(result->nameLabel, QString::fromStdString(name)));
        result->number = number;
        result->state = matches & 1;
        result->countLabel->setText(QString::number(count));
        result->dateLabel->setText(QString::fromStdString(lastTime));
        result->checkBox->setCheckState(friendHeader->checkBox->checkState());
        searchTable->insertRow(0);
        searchTable->setRowHeight(0, 36);
        searchTable->setCellWidget(0, 0, result);
        ++matches;
    };
    if (friendSection->selected) {
        for (const auto& entry : friends()) {
            const MqqfriendDetail& f = entry.second;
            if (!contains(f.nick, needle) && !contains(f.remark, needle) && !contains(std::to_string(f.uin), needle))
                continue;
            addMatch(shownName(f), f.uin, f.lastTime, f.count);
            if (matches == kSearchLimit) break;
        }
    } else {
        for (const auto& entry : troops()) {
            const MqqgroupDetail& g = entry.second;
            const std::string code = std::to_string(g.groupcode);
            if (!contains(g.GroupName, needle) && !contains(code, needle)) continue;
            addMatch(shownName(g), g.groupcode, g.lastTime, g.count);
            if (matches == kSearchLimit) break;
        }
    }
}

void MqqWidget::showMqqSelectImpl() {
    hide();
    host.showMqqSelect();
    insertTimer->stop();
}

void MqqWidget::reset() {
    insertTimer->stop();
    chat.reset(); // the window closes the QQ databases next
    for (QTableWidget* list : {friendTable, groupTable, allFriendTable, allGroupTable}) {
        list->clear();
        list->setRowCount(0);
    }
    hideNoChatBox->setChecked(true);
    friendHeader->show();
    groupHeader->hide();
    friendTable->show();
    for (QTableWidget* list : {groupTable, allFriendTable, allGroupTable}) list->hide();
    friendSection->selected = true;
    groupSection->selected = false;
    numberLabel->clear();
    nameLabel->clear();
    update();
}

void MqqWidget::openC2C(int64_t uin) {
    showC2CDetail(uin);
    getC2CMsg(uin);
    C2CRecordWrapper();
}

void MqqWidget::openTroop(int64_t groupcode) {
    showTroopDetail(groupcode);
    getTroopMsg(groupcode);
    TroopRecordWrapper();
}

// The number of a friend or group, or for a chat found only by its rows' shape (listed under
// a negative number), that it is unknown.
QString MqqWidget::numberText(int64_t number) {
    return QStringLiteral("QQ：") + (number < 0 ? QStringLiteral("未知") : QString::number(number));
}

void MqqWidget::showC2CDetail(int64_t uin) {
    const MqqfriendDetail& f = entryOr(friends(), uin);
    numberLabel->setText(numberText(uin));
    QString name = QStringLiteral("昵称：") + QString::fromStdString(f.nick);
    if (!f.remark.empty()) name += QStringLiteral("（") + QString::fromStdString(f.remark) + QStringLiteral("）");
    nameLabel->setText(name);
}

void MqqWidget::showTroopDetail(int64_t uin) {
    const MqqgroupDetail& g = entryOr(troops(), uin);
    numberLabel->setText(numberText(uin));
    nameLabel->setText(QStringLiteral("昵称：") + QString::fromStdString(g.GroupName));
}

// A chat opens at its newest page.
void MqqWidget::getC2CMsg(int64_t uin) {
    chat = std::make_unique<MqqChatReader>(MqqChatReader::c2c(database(), uin, entryOr(friends(), uin), &std::cout));
    chatIsTroop = false;
    shownPage = chat->newest();
    c2cMessages = shownPage.messages;
}

void MqqWidget::getTroopMsg(int64_t uin) {
    chat = std::make_unique<MqqChatReader>(MqqChatReader::troop(database(), uin, ownerUin, &std::cout));
    chatIsTroop = true;
    shownPage = chat->newest();
    troopMessages = shownPage.messages;
}

void MqqWidget::C2CRecordWrapper() {
    showPage(true);
}

void MqqWidget::TroopRecordWrapper() {
    showPage(true);
}

void MqqWidget::showPage(bool atEnd) {
    const QString folder = QDir::currentPath() + QStringLiteral("/temp");
    if (!QDir().mkpath(folder)) return;
    const QString path = folder + QStringLiteral("/mqq.html");
    const QByteArray page = chatIsTroop ? MqqPageWriter::renderTroopPage(shownPage) : MqqPageWriter::renderC2CPage(shownPage);
    if (!PageFiles::replacePage(path, page)) return;
    // The anchor is sought once the page is loaded: a URL that differs from the one on show
    // only by its fragment would scroll the old page rather than load the new one.
    pageAtEnd = atEnd;
    chatView->load(QUrl::fromLocalFile(path));
}
