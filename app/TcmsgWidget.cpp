#include "TcmsgWidget.h"

#include "DpiScale.h"

TcmsgWidget::TcmsgWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(900), s.y(530));
}

void TcmsgWidget::initUi() {
}

void TcmsgWidget::relayout() {}

void TcmsgWidget::initConnections() {}

void TcmsgWidget::insertFriend(int, const std::string&, const std::string&, const std::string&, int, int, WchatFriendRow) {
    // The friend is routed to its lists here.
}

void TcmsgWidget::insertUnknownFriend(int, int, const std::string&) {
    // The unknown-friend row is added here.
}

std::vector<int> TcmsgWidget::checkedFriendIds() const {
    std::vector<int> ids(tickedFriendIds);
    ids.insert(ids.end(), tickedGroupIds.begin(), tickedGroupIds.end());
    ids.insert(ids.end(), tickedPublicIds.begin(), tickedPublicIds.end());
    return ids;
}

void TcmsgWidget::emptyLists() {
    tickedFriendIds.clear();
    tickedGroupIds.clear();
    tickedPublicIds.clear();
    tickedUnknownKeys.clear();
    chatRows.clear();
    currentFriendId = 0;
    currentUnknownKey = 0;
}
