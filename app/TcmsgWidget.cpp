#include "TcmsgWidget.h"

#include "ClickableLabel.h"
#include "window/DpiScale.h"
#include "pages/PageFiles.h"
#include "Prompts.h"
#include "SubWebView.h"
#include "TcmsgViewParts.h"
#include "window/UiFont.h"
#include "ViewHost.h"
#include "ViewStyle.h"
#include "pages/WchatPageWriter.h"
#include "window/WchatViewRules.h"

#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QWebFrame>
#include <QWebSettings>

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kRowHeight = 36;
constexpr std::size_t kSearchLimit = 10;

const QString& defaultAvatar() {
    static const QString sheet = QStringLiteral("QLabel{image: url(res/unknown.png);}");
    return sheet;
}

const QString& groupAvatar() {
    static const QString sheet = QStringLiteral("QLabel{image: url(res/group.jpg);}");
    return sheet;
}

// Shows the image at `path` when it loads, else the style-sheet image `fallback`.
void showImage(QLabel* label, const QString& path, const QString& fallback) {
    const QPixmap image = path.isEmpty() ? QPixmap() : QPixmap(path);
    if (!image.isNull()) {
        label->setStyleSheet(QString());
        label->setPixmap(image);
    } else {
        label->setPixmap(QPixmap());
        label->setStyleSheet(fallback);
    }
}

} // namespace

TcmsgWidget::TcmsgWidget(QWidget* parent) : QWidget(parent), host(ViewHost::of(this)) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
    friendList.table = &friendTable;
    allFriendList.table = &allFriendTable;
    deletedFriendList.table = &deletedFriendTable;
    groupList.table = &groupTable;
    allGroupList.table = &allGroupTable;
    deletedGroupList.table = &deletedGroupTable;
    publicList.table = &publicTable;
    allPublicList.table = &allPublicTable;
    deletedPublicList.table = &deletedPublicTable;
    unknownList.table = &unknownTable;
    for (List* list : {&deletedFriendList, &deletedGroupList, &deletedPublicList}) list->deletedVariant = true;
    for (List* list : {&groupList, &allGroupList, &deletedGroupList}) list->chatRoom = true;
    // An unknown friend's name ends in what tells it apart: the label's whole width, cut on the left.
    unknownList.nameWidth = 64;
    unknownList.nameElide = Qt::ElideLeft;
}

TcmsgWidget::~TcmsgWidget() {
    // A page still loading ends when the web view goes, after this view's own members.
    if (chatView) disconnect(chatView, nullptr, this, nullptr);
}

void TcmsgWidget::initUi() {
    searchEdit = new FocusLineEdit(this);
    searchEdit->setStyleSheet(QStringLiteral(
        "border:1px solid rgb(220, 220, 220);border-radius: 1px;border-image: *url();color: rgb(128, 128, 128);"));
    searchEdit->setFont(UiFont::points(11));
    searchEdit->setText(FocusLineEdit::hint());

    for (TcmsgTableHeader** header : {&friendHeader, &groupHeader, &publicHeader, &unknownHeader}) {
        *header = new TcmsgTableHeader(this);
        (*header)->hide();
    }
    friendHeader->show();

    const auto section = [this](bool selected, const char* active, const char* inactive, const char* title) {
        auto* item = new TcmsgSectionItem(this, selected);
        item->activeImage = QString::fromLatin1(active);
        item->inactiveImage = QString::fromLatin1(inactive);
        item->title = QString::fromUtf8(title);
        return item;
    };
    friendSection = section(true, "res/hy.png", "res/hyh.png", "好友");
    groupSection = section(false, "res/qun.png", "res/qunh.png", "群");
    publicSection = section(false, "res/gzh.png", "res/gzhh.png", "公众帐号");
    unknownSection = section(false, "res/msr.png", "res/msrh.png", "未知好友");

    detailCard = new TcmsgWidgetDetail(this);
    detailCard->initUi();
    detailCard->relayout();

    for (QTableWidget** list : {&friendTable, &groupTable, &publicTable, &deletedFriendTable, &deletedGroupTable,
                                &deletedPublicTable, &allFriendTable, &allGroupTable, &allPublicTable, &unknownTable,
                                &searchTable}) {
        *list = new QTableWidget(this);
        (*list)->setFont(UiFont::points(12));
        ViewStyle::setUpList(*list, 380, true);
        (*list)->hide();
    }
    friendTable->show();
    setUpRows();

    chatView = new SubWebView(this);
    chatView->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    chatView->setContextMenuPolicy(Qt::NoContextMenu);
    chatView->settings()->setAttribute(QWebSettings::JavascriptEnabled, true);
    chatView->setAcceptDrops(false);

    hideNoChatBox = ViewStyle::tickBox(this, QStringLiteral("隐藏无聊天记录好友"));
    hideNoChatBox->setChecked(true);
    hideUndeletedBox = ViewStyle::tickBox(this, QStringLiteral("隐藏未删除记录"));

    switchAccountButton = new QPushButton(this);
    switchAccountButton->setStyleSheet(QStringLiteral(
        "QPushButton{border-image: url(res/btn-qiehuan-01.png);}QPushButton:hover{border-image: "
        "url(res/btn-qiehuan-02.png);}QPushButton:pressed{border-image: url(res/btn-qiehuan-03.png); "
        "}QPushButton:!enabled{border-image: url(res/btn-qiehuan-04.png); }"));

    accountAvatarLabel = new QLabel(this);
    accountAvatarLabel->setScaledContents(true);
    accountNameLabel = ViewStyle::textLabel(this, UiFont::pixels(13), nullptr, Qt::AlignLeft | Qt::AlignTop);
    accountNameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    accountSignatureLabel = ViewStyle::textLabel(this, UiFont::pixels(13), nullptr, Qt::AlignLeft | Qt::AlignBottom);
    accountSignatureLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void TcmsgWidget::relayout() {
    const int w = width();
    const int h = height();
    const bool withAccount = !accountAvatarLabel->isHidden();
    const int dy = withAccount ? 0 : 28;
    accountAvatarLabel->setGeometry(25, 12 + dy, 48, 48);
    accountNameLabel->setGeometry(97, 12 + dy, 260, 24);
    accountSignatureLabel->setGeometry(97, 36 + dy, 260, 24);
    switchAccountButton->setGeometry(260, 36, 100, 26);
    const int top = withAccount ? 72 : 0;
    searchEdit->setGeometry(0, top, 380, 36);
    int x = 0;
    for (TcmsgSectionItem* tab : {friendSection, groupSection, publicSection, unknownSection}) {
        tab->setGeometry(x, top + 37, 95, 56);
        x += 95;
    }
    for (TcmsgTableHeader* header : {friendHeader, groupHeader, publicHeader, unknownHeader})
        header->setGeometry(0, top + 92, 380, 36);
    const int listTop = top + 128;
    for (QTableWidget* list : {friendTable, groupTable, publicTable, deletedFriendTable, deletedGroupTable,
                               deletedPublicTable, allFriendTable, allGroupTable, allPublicTable, unknownTable})
        list->setGeometry(0, listTop, 380, h - 36 - listTop);
    const int searchBottom = withAccount ? h - 44 : h - 4;
    searchTable->setGeometry(0, top + 37, 380, searchBottom - (top + 37) + 1);
    hideNoChatBox->setGeometry(210, h - 31, 150, 26);
    hideUndeletedBox->setGeometry(30, h - 31, 125, 26);
    // The card and the chat page below it span the view from the lists' right edge to its own,
    // whatever its width (the backup's view beside the category panel, a chosen database's across
    // the window, either maximised).
    detailCard->setGeometry(381, 0, w - 381, 64);
    detailCard->relayout();
    chatView->setGeometry(381, 64, w - 381, h - 64);
}

void TcmsgWidget::initConnections() {
    for (QTableWidget* list : {friendTable, groupTable, publicTable, deletedFriendTable, deletedGroupTable,
                               deletedPublicTable, allFriendTable, allGroupTable, allPublicTable, unknownTable}) {
        connect(list, &QTableWidget::cellClicked, this, &TcmsgWidget::showDetail);
        connect(list, &QTableWidget::currentCellChanged, this, &TcmsgWidget::selectChange);
    }
    connect(searchEdit, &QLineEdit::textChanged, this, &TcmsgWidget::showSearch);
    connect(searchTable, &QTableWidget::cellClicked, this, &TcmsgWidget::showDetail);
    for (TcmsgSectionItem* tab : {friendSection, groupSection, publicSection, unknownSection})
        connect(tab, &TcmsgSectionItem::press, this, &TcmsgWidget::tabChange);
    connect(chatView, &QWebView::linkClicked, this, &TcmsgWidget::linkTest);
    // A chat opens at its newest message, at the page's end, as chat programs show it.
    connect(chatView, &QWebView::loadFinished, this, [this] {
        if (!scrollToPageEnd) return;
        QWebFrame* frame = chatView->page()->mainFrame();
        frame->setScrollBarValue(Qt::Vertical, frame->scrollBarMaximum(Qt::Vertical));
    });
    for (TcmsgTableHeader* header : {friendHeader, groupHeader, publicHeader, unknownHeader}) {
        for (ClickableLabel* label : {header->nameLabel, header->dateLabel, header->countLabel})
            connect(label, &ClickableLabel::clicked, this, &TcmsgWidget::orderItems);
        connect(header->checkBox, &QCheckBox::clicked, this, &TcmsgWidget::tableHeaderClicked);
    }
    connect(detailCard->exportButton, &QPushButton::clicked, this, &TcmsgWidget::exportCurrent);
    connect(hideNoChatBox, &QCheckBox::clicked, this, &TcmsgWidget::showNoRecords);
    connect(switchAccountButton, &QPushButton::clicked, this, &TcmsgWidget::showWchatSelectImpl);
    connect(hideUndeletedBox, &QCheckBox::clicked, this, &TcmsgWidget::showDelete);
}

void TcmsgWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.fillRect(380, 0, 1, height(), QColor(220, 220, 220));
}

// ---- categories and lists ----

TcmsgWidget::Category TcmsgWidget::category(Tab tab) {
    switch (tab) {
    case Tab::Friend: return {&friendList, &allFriendList, &deletedFriendList, friendHeader, &tickedFriendIds};
    case Tab::Group: return {&groupList, &allGroupList, &deletedGroupList, groupHeader, &tickedGroupIds};
    case Tab::Public: return {&publicList, &allPublicList, &deletedPublicList, publicHeader, &tickedPublicIds};
    case Tab::Unknown: break;
    }
    return {&unknownList, &unknownList, &unknownList, unknownHeader, &tickedUnknownKeys};
}

TcmsgWidget::Tab TcmsgWidget::currentTab() const {
    if (friendSection->selected) return Tab::Friend;
    if (groupSection->selected) return Tab::Group;
    if (publicSection->selected) return Tab::Public;
    return Tab::Unknown;
}

TcmsgWidget::List& TcmsgWidget::ruledList(Tab tab) {
    const Category c = category(tab);
    if (tab == Tab::Unknown) return *c.withChats;
    if (hideUndeletedBox->isChecked()) return *c.deleted;
    if (hideNoChatBox->isChecked()) return *c.withChats;
    return *c.all;
}

void TcmsgWidget::showRuledList(Tab tab) {
    const Category c = category(tab);
    List& shown = ruledList(tab);
    for (List* list : {c.withChats, c.all, c.deleted}) (*list->table)->setVisible(list == &shown);
}

TcmsgWidget::List* TcmsgWidget::listOfTable(const QObject* table) {
    for (List* list : allLists())
        if (*list->table == table) return list;
    return nullptr;
}

// ---- filling ----

void TcmsgWidget::insertFriend(int rcFriendId, const std::string& usrName, const std::string& nickName,
                               const std::string& lastChatText, int chatNum, int rcChatNum, WchatFriendRow row) {
    // The loose arguments are the record's own fields; the record is what the rows keep.
    row.rcFriendId = rcFriendId;
    row.usrName = usrName;
    row.nickName = nickName;
    row.lastChatTimeText = lastChatText;
    row.chatNum = chatNum;
    row.rcChatNum = rcChatNum;
    Tab tab = Tab::Friend;
    switch (WchatViewRules::categoryOf(usrName)) {
    case WchatViewRules::Category::Public: tab = Tab::Public; break;
    case WchatViewRules::Category::ChatRoom: tab = Tab::Group; break;
    default: break;
    }
    const TcmsgWidget::Category c = category(tab);
    if (rcChatNum != 0) addRow(*c.deleted, row, tab);
    addRow(*c.all, row, tab);
    if (chatNum < 1) return;
    addRow(*c.withChats, row, tab);
    if (tab != Tab::Friend || currentFriendId != 0) return;
    // The first friend with chats to arrive is shown.
    currentFriendId = rcFriendId;
    openChatPages(rcFriendId, false);
    loadFriendPage(rcFriendId);
    fillCard(rcFriendId);
    chatView->setFocus(Qt::OtherFocusReason);
}

void TcmsgWidget::fillFirst(FriendsFill& fill, QTimer& timer) {
    fill.rewind();
    const FriendsFill::Step step = fill.first(host.wchatFriendList().size());
    const auto& friends = host.wchatFriendList();
    for (std::size_t i = step.friendsFrom; i < step.friendsTo; ++i) {
        const WchatFriendRow& row = friends[i];
        insertFriend(row.rcFriendId, row.usrName, row.nickName, row.lastChatTimeText, row.chatNum, row.rcChatNum, row);
    }
    timer.start(1000);
}

bool TcmsgWidget::fillTick(FriendsFill& fill, QTimer& timer) {
    const auto& friends = host.wchatFriendList();
    const auto& groups = host.wchatLostGroups();
    const FriendsFill::Step step = fill.tick(friends.size(), groups.size());
    for (std::size_t i = step.friendsFrom; i < step.friendsTo && i < friends.size(); ++i) {
        const WchatFriendRow& row = friends[i];
        insertFriend(row.rcFriendId, row.usrName, row.nickName, row.lastChatTimeText, row.chatNum, row.rcChatNum, row);
    }
    if (step.groupsTo > step.groupsFrom && step.groupsFrom < groups.size()) {
        auto group = std::next(groups.begin(), static_cast<std::ptrdiff_t>(step.groupsFrom));
        for (std::size_t i = step.groupsFrom; i < step.groupsTo && group != groups.end(); ++i, ++group) {
            const std::vector<WchatLostChatRow>& chats = group->second;
            insertUnknownFriend(group->first, static_cast<int>(chats.size()),
                                chats.empty() ? std::string() : chats.front().created);
        }
    }
    if (step.finished) timer.stop();
    return step.finished;
}

void TcmsgWidget::emptyLists() {
    tickedFriendIds.clear();
    tickedGroupIds.clear();
    tickedPublicIds.clear();
    tickedUnknownKeys.clear();
    chatRows.clear();
    chatPages.close();
    currentFriendId = 0;
    currentUnknownKey = 0;
    if (!friendHeader) return; // not built yet
    for (TcmsgTableHeader* header : {friendHeader, groupHeader, publicHeader, unknownHeader})
        header->checkBox->setChecked(false);
    for (List* list : allLists())
        clearList(*list);
    searchTable->clearContents();
    searchTable->setRowCount(0);
    // Another account's lists start on the friends' tab, where its first friend is shown.
    selectTab(Tab::Friend);
}

std::vector<int> TcmsgWidget::checkedFriendIds() const {
    std::vector<int> ids(tickedFriendIds);
    ids.insert(ids.end(), tickedGroupIds.begin(), tickedGroupIds.end());
    ids.insert(ids.end(), tickedPublicIds.begin(), tickedPublicIds.end());
    return ids;
}

void TcmsgWidget::showAccount(const QString& avatarPath, const QString& nickName, const QString& signature) {
    const QPixmap avatar = avatarPath.isEmpty() ? QPixmap() : QPixmap(avatarPath);
    accountAvatarLabel->setPixmap(avatar);
    accountNameLabel->setText(QStringLiteral("昵称：") + nickName);
    accountSignatureLabel->setText(QStringLiteral("签名：") + signature);
    accountSignatureLabel->hide();
    accountAvatarLabel->show();
    accountNameLabel->show();
}

// ---- tabs, boxes, order ----

void TcmsgWidget::tabChange() {
    const QObject* pressed = sender();
    Tab tab;
    if (pressed == friendSection) tab = Tab::Friend;
    else if (pressed == groupSection) tab = Tab::Group;
    else if (pressed == publicSection) tab = Tab::Public;
    else if (pressed == unknownSection) tab = Tab::Unknown;
    else return;
    selectTab(tab);
}

void TcmsgWidget::selectTab(Tab tab) {
    for (List* list : allLists())
        (*list->table)->hide();
    for (TcmsgTableHeader* header : {friendHeader, groupHeader, publicHeader, unknownHeader}) header->hide();
    friendSection->setSelected(tab == Tab::Friend);
    groupSection->setSelected(tab == Tab::Group);
    publicSection->setSelected(tab == Tab::Public);
    unknownSection->setSelected(tab == Tab::Unknown);
    category(tab).header->show();
    if (tab == Tab::Unknown)
        unknownTable->show();
    else
        showRuledList(tab);
}

void TcmsgWidget::showNoRecords() {
    if (hideUndeletedBox->isChecked()) return;
    const Tab tab = currentTab();
    if (tab == Tab::Unknown) return;
    showRuledList(tab);
}

void TcmsgWidget::showDelete() {
    const Tab tab = currentTab();
    if (tab == Tab::Unknown) return;
    showRuledList(tab);
}

void TcmsgWidget::orderItems() {
    auto* label = qobject_cast<ClickableLabel*>(sender());
    if (!label) return;
    const std::pair<List*, Tab> lists[] = {
        {&friendList, Tab::Friend},       {&allFriendList, Tab::Friend},  {&deletedFriendList, Tab::Friend},
        {&groupList, Tab::Group},         {&allGroupList, Tab::Group},    {&deletedGroupList, Tab::Group},
        {&publicList, Tab::Public},       {&allPublicList, Tab::Public},  {&deletedPublicList, Tab::Public}};
    List* list = nullptr;
    Tab tab = Tab::Friend;
    for (const auto& entry : lists) {
        if (!(*entry.first->table)->isHidden()) {
            list = entry.first;
            tab = entry.second;
            break;
        }
    }
    if (!list || list->rows.size() < 2) return;
    const TcmsgTableHeader* header = category(tab).header;
    using WchatViewRules::SortKey;
    SortKey key;
    if (label == header->nameLabel) key = SortKey::FullPY;
    else if (label == header->dateLabel) key = SortKey::LastChat;
    else if (label == header->countLabel) key = list->deletedVariant ? SortKey::RcChatNum : SortKey::ChatNum;
    else return;
    WchatViewRules::sortRows(list->rows, key);
    refill(tab, label->ascending);
    label->ascending = !label->ascending;
    (*list->table)->update();
}

// ---- search ----

void TcmsgWidget::showSearch(QString text) {
    if (text == FocusLineEdit::hint()) {
        searchTable->hide();
        return;
    }
    searchTable->clearContents();
    searchTable->setRowCount(0);
    if (text.isEmpty()) {
        searchTable->hide();
        return;
    }
    searchTable->show();
    searchTable->raise();
    const auto& friends = host.wchatFriendList();
    const std::vector<std::size_t> matches = WchatViewRules::searchMatches(friends, text, kSearchLimit);
    for (std::size_t k = 0; k < matches.size(); ++k) {
        const WchatFriendRow& row = friends[matches[k]];
        auto* item = new TcmsgWidgetSearch(this);
        item->initUi();
        item->relayout();
        item->recordId = row.rcFriendId;
        item->setState(static_cast<int>(k & 1));
        showImage(item->avatarLabel, host.wchatFriendAvatar(row.rcFriendId), defaultAvatar());
        QString name = QString::fromStdString(row.nickName);
        if (!row.conRemark.empty()) name += QLatin1Char('(') + QString::fromStdString(row.conRemark) + QLatin1Char(')');
        item->nameLabel->setText(QFontMetrics(item->nameLabel->font()).elidedText(name, Qt::ElideRight, 82));
        item->dateLabel->setText(QString::fromStdString(row.lastChatTimeText));
        item->countLabel->setText(WchatViewRules::countText(row.chatNum, row.rcChatNum, false));
        searchTable->insertRow(0);
        searchTable->setRowHeight(0, kRowHeight);
        searchTable->setCellWidget(0, 0, item);
    }
}

// ---- highlight, detail, pages ----

void TcmsgWidget::selectChange(int, int, int previousRow, int) {
    List* list = listOfTable(sender());
    if (!list || previousRow < 0 || previousRow >= static_cast<int>(list->shown.size())) return;
    setRowState(*list, previousRow, previousRow % 2);
}

void TcmsgWidget::showDetail(int row, int column) {
    auto* table = qobject_cast<QTableWidget*>(sender());
    if (!table) return;
    if (table == searchTable) {
        auto* result = qobject_cast<TcmsgWidgetSearch*>(table->cellWidget(row, column));
        if (!result) return;
        result->repaint();
        if (result->recordId == currentFriendId) return;
        searchTable->hide();
        openFriend(result->recordId, false);
        return;
    }
    List* list = listOfTable(table);
    if (!list || row < 0 || row >= static_cast<int>(list->shown.size())) return;
    setRowState(*list, row, -1);
    const int recordId = list->shown[static_cast<std::size_t>(row)].recordId;
    if (list == &unknownList) {
        if (recordId == currentUnknownKey) return;
        currentUnknownKey = recordId;
        currentFriendId = 0;
        showImage(detailCard->avatarLabel, QString(), defaultAvatar());
        detailCard->nameText = QStringLiteral("昵称：") + WchatViewRules::unknownFriendTitle(currentUnknownKey);
        setCardLabel(detailCard->nameLabel, detailCard->nameText);
        for (QLabel* label : {detailCard->sexLabel, detailCard->regionLabel, detailCard->remarkLabel}) label->hide();
        // What tells this group from the others: the sender its chats name, else its page or source.
        const auto& groups = host.wchatLostGroups();
        const auto group = groups.find(currentUnknownKey);
        detailCard->signatureText = WchatViewRules::unknownFriendOrigin(
            currentUnknownKey, group == groups.end() ? std::vector<WchatLostChatRow>() : group->second);
        detailCard->relayout();
        detailCard->signatureLabel->setVisible(!detailCard->signatureText.isEmpty());
        unknownPageIndex = SIZE_MAX;  // the newest
        scrollToPageEnd = true;
        loadUnknownFriendPage(currentUnknownKey);
        return;
    }
    if (recordId == currentFriendId) return;
    openFriend(recordId, hideUndeletedBox->isChecked());
}

void TcmsgWidget::openFriend(int rcFriendId, bool deletedOnly) {
    currentFriendId = rcFriendId;
    currentUnknownKey = 0;
    openChatPages(rcFriendId, deletedOnly);
    loadFriendPage(rcFriendId);
    fillCard(rcFriendId);
}

void TcmsgWidget::openChatPages(int rcFriendId, bool deletedOnly) {
    const ViewHost* source = &host;
    chatPages.open([source, rcFriendId, deletedOnly] { return source->wchatChatCount(rcFriendId, deletedOnly); },
                   [source, rcFriendId, deletedOnly](WchatPageStep step, const WchatChatKey& from, unsigned limit) {
                       return source->wchatChatPage(rcFriendId, deletedOnly, step, from, limit);
                   });
    chatRows = chatPages.chats();
    scrollToPageEnd = true;
}

bool TcmsgWidget::turnPage(WchatPageStep step) {
    // Going older continues upwards from the page's end; going newer, downwards from its top.
    const bool atEnd = step == WchatPageStep::Newest || step == WchatPageStep::Older;
    if (currentUnknownKey != 0) {
        const auto& groups = host.wchatLostGroups();
        const auto found = groups.find(currentUnknownKey);
        const std::size_t pages = found == groups.end() ? 0 : WchatChatPages::pageCount(found->second.size());
        if (pages == 0) return false;
        if (!WchatChatPages::stepTo(pages, unknownPageIndex, step, unknownPageIndex)) return false;
        scrollToPageEnd = atEnd;
        loadUnknownFriendPage(currentUnknownKey);
        return true;
    }
    if (currentFriendId == 0 || !chatPages.go(step)) return false;
    chatRows = chatPages.chats();
    scrollToPageEnd = atEnd;
    loadFriendPage(currentFriendId);
    return true;
}

void TcmsgWidget::setCardLabel(QLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

void TcmsgWidget::fillCard(int rcFriendId) {
    const auto& index = host.wchatFriendIndex();
    const auto found = index.find(rcFriendId);
    const WchatFriendRow row = found == index.end() ? WchatFriendRow() : found->second;
    TcmsgWidgetDetail* card = detailCard;
    // As in the lists: a chat room falls back to the group picture, anyone else to the default
    // face; a downloaded face wins either way.
    const bool chatRoom = WchatViewRules::categoryOf(row.usrName) == WchatViewRules::Category::ChatRoom;
    showImage(card->avatarLabel, row.headImgUrl.empty() ? QString() : host.wchatFriendAvatar(rcFriendId),
              chatRoom ? groupAvatar() : defaultAvatar());
    card->remarkText = row.conRemark.empty() ? QString() : QStringLiteral("备注：") + QString::fromStdString(row.conRemark);
    setCardLabel(card->remarkLabel, card->remarkText);
    const QString nick = QString::fromStdString(row.nickName);
    const QString user = QString::fromStdString(row.usrName);
    if (user.contains(QLatin1String("@chatroom"), Qt::CaseInsensitive))
        card->nameText = QStringLiteral("名称：") + (nick.isEmpty() ? user : nick);
    else
        card->nameText = nick.isEmpty() ? QStringLiteral("用户名：") + user : QStringLiteral("昵称：") + nick;
    setCardLabel(card->nameLabel, card->nameText);
    card->sexText = row.sex == 1 ? QStringLiteral("性别：男") : row.sex == 2 ? QStringLiteral("性别：女") : QString();
    setCardLabel(card->sexLabel, card->sexText);
    card->regionText = WchatViewRules::regionText(row);
    setCardLabel(card->regionLabel, card->regionText);
    card->signatureText = row.sign.empty() ? QString() : QStringLiteral("签名：") + QString::fromStdString(row.sign);
    card->relayout();
    card->signatureLabel->setVisible(!card->signatureText.isEmpty());
    card->show();
    card->move(381, 0);
}

void TcmsgWidget::loadFriendPage(int rcFriendId) {
    const auto& index = host.wchatFriendIndex();
    const auto found = index.find(rcFriendId);
    const WchatFriendRow row = found == index.end() ? WchatFriendRow() : found->second;
    const WchatPagePlace place = chatPages.place();
    showPage(WchatPageWriter::renderFriendPage(row, chatRows, host.wchatPageContext(), WchatPageTarget::InApp, nullptr,
                                               &place),
             false);
}

void TcmsgWidget::loadUnknownFriendPage(int groupKey) {
    const auto& groups = host.wchatLostGroups();
    const auto found = groups.find(groupKey);
    // The group's chats are in memory: a page is a run of them, counted from the newest end.
    std::vector<WchatLostChatRow> rows;
    WchatPagePlace place;
    if (found != groups.end()) {
        const std::size_t total = found->second.size();
        place.pages = WchatChatPages::pageCount(total);
        place.total = static_cast<int64_t>(total);
        place.index = place.pages == 0 ? 0 : std::min(unknownPageIndex, place.pages - 1);
        unknownPageIndex = place.index;
        const auto range = WchatChatPages::range(total, place.index);
        rows.assign(found->second.begin() + static_cast<std::ptrdiff_t>(range.first),
                    found->second.begin() + static_cast<std::ptrdiff_t>(range.second));
    }
    // The group's friend, where its chats name one, from all of them: a page's own run may hold
    // only the owner's chats.
    const std::string friendUser =
        found == groups.end() ? std::string() : WchatViewRules::unknownFriendMediaUser(found->second);
    showPage(WchatPageWriter::renderUnknownFriendPage(rows, host.wchatPageContext(), WchatPageTarget::InApp, nullptr,
                                                      &place, friendUser),
             true);
}

void TcmsgWidget::showPage(const QByteArray& page, bool reportFailure) {
    const QString dir = QDir::currentPath() + QStringLiteral("/temp");
    if (!QDir().mkpath(dir)) return;
    const QString path = dir + QStringLiteral("/index.html");
    if (!PageFiles::replacePage(path, page)) {
        if (reportFailure) host.prompts().critical(nullptr, QStringLiteral("提示"), QStringLiteral("无法创建文件"));
        return;
    }
    chatView->load(QUrl::fromLocalFile(path));
}

// ---- export and other slots ----

void TcmsgWidget::covery_file() {
    if (tickedFriendIds.empty() && tickedGroupIds.empty() && tickedPublicIds.empty() && tickedUnknownKeys.empty()) {
        host.prompts().notice(this, 6, QStringLiteral("请勾选您需要导出的聊天记录！\r\n\r\n"));
        return;
    }
    const QString path = host.prompts().chooseFolderFor(Prompts::FolderUse::Export, this, tr("选择保存聊天记录文件目录"));
    if (path.isEmpty()) return;
    host.exportSelectHtmls(path);
}

void TcmsgWidget::exportCurrent() {
    const QString path = host.prompts().chooseFolderFor(Prompts::FolderUse::Export, this, tr("选择保存聊天记录文件目录"));
    if (path.isEmpty()) return;
    if (currentUnknownKey != 0)
        host.exportCurrentWchat(path, currentUnknownKey, true);
    else if (currentFriendId != 0)
        host.exportCurrentWchat(path, currentFriendId, false);
}

void TcmsgWidget::linkTest(const QUrl& url) {
    WchatPageStep step = WchatPageStep::Newest;
    if (WchatPageWriter::pageStepOfLink(url.toString(), step)) {
        turnPage(step);
        return;
    }
    host.PlayOrPause(QUrl(url));
}

void TcmsgWidget::showWchatSelectImpl() {
    hide();
    currentFriendId = 0;
    host.showWchatSelect();
}

void TcmsgWidget::nextPage() {}
void TcmsgWidget::prePage() {}
void TcmsgWidget::showText(int, int) {}
