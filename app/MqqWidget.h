#pragma once
// The QQ view: one QQ account's friends and groups (a tab each, filled 32 rows a second so the
// lists grow while the user already works), a search, and on the right the chat page of the
// clicked row, read on demand from the account's QQ.db. It reads the scan's QQ maps through its
// host and never adds to them.

#include "scan/MqqChatReader.h"
#include "scan/ScanRecords.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class MqqSectionItem;
class MqqTableHeader;
class MqqWidgetItem;
class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;
class SubLineEdit;
class SubWebView;
class ViewHost;

class MqqWidget : public QWidget {
    Q_OBJECT
public:
    explicit MqqWidget(QWidget* parent);
    // The web view, deleted after this part of the page, reaches it no more.
    ~MqqWidget() override;

    void initUi();
    void relayout();
    void initConnections();

    SubLineEdit* searchEdit = nullptr;
    MqqTableHeader* friendHeader = nullptr;
    MqqTableHeader* groupHeader = nullptr;
    QTableWidget* friendTable = nullptr;    // friends with at least one message
    QTableWidget* groupTable = nullptr;     // groups with at least one message
    QTableWidget* searchTable = nullptr;
    QTableWidget* allFriendTable = nullptr; // every friend
    QTableWidget* allGroupTable = nullptr;  // the same groups as groupTable
    MqqSectionItem* friendSection = nullptr;
    MqqSectionItem* groupSection = nullptr;
    SubWebView* chatView = nullptr;
    QCheckBox* hideNoChatBox = nullptr;
    QLabel* accountLabel = nullptr;
    QPushButton* switchAccountButton = nullptr;
    QLabel* nameLabel = nullptr;   // second line above the chat
    QLabel* numberLabel = nullptr; // first line above the chat
    QTimer* insertTimer = nullptr;
    QString dbKey;                 // the shown account's key
    double ownerUin = 0;           // the shown account's QQ number
    // The page on show of the open one-to-one or group chat (its messages oldest first), and
    // the reader of the open chat, which reads its other pages when the page's links ask.
    std::vector<MqqChatMessage> c2cMessages;
    std::vector<MqqChatMessage> troopMessages;
    MqqChatPage shownPage;
    std::unique_ptr<MqqChatReader> chat;
    bool chatIsTroop = false;
    bool pageAtEnd = false; // the page loading opens at its newest message
    // Where the fill stands: the key of the friend and of the group inserted last (none before
    // the first). The next one is looked up by key, so the fill never holds an iterator into
    // the host's maps.
    std::optional<int64_t> friendCursor;
    std::optional<int64_t> groupCursor;

public slots:
    void showDetail(int row, int columu);
    void selectChange(int currentRow, int currentColumn, int previousRow, int previousColumn);
    void tableHeaderClicked();
    void showSearch(QString text);
    void tabChange();
    void orderItems();
    void showMqqSelectImpl();
    void showNoRecords();
    void linkTest(QUrl url);
    void startInsertFriendOrGroup(QString key);
    void insertFriendOrGroupImpl();
    void stopInsertFriendOrGroup();
    void insertFriends(const MqqfriendDetail& detail);
    void insertGroups(const MqqgroupDetail& detail);
    void reset();
    void getC2CMsg(int64_t uin);
    void getTroopMsg(int64_t uin);
    void C2CRecordWrapper();
    void TroopRecordWrapper();
    void showC2CDetail(int64_t uin);
    void showTroopDetail(int64_t uin);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const std::map<int64_t, MqqfriendDetail>& friends() const;
    const std::map<int64_t, MqqgroupDetail>& troops() const;
    void* database() const;
    // A new row for `table` with the texts of a friend or group, appended as its last row.
    MqqWidgetItem* appendItem(QTableWidget* table, const QString& name, int64_t number, const std::string& lastTime,
                              int count, const MqqTableHeader* header);
    QString elided(const QLabel* label, const QString& name) const;
    static QString numberText(int64_t number);
    void openC2C(int64_t uin);
    void openTroop(int64_t groupcode);
    // Writes the page on show as "temp/mqq.html" and shows it; at its newest message when
    // `atEnd`, else at its top.
    void showPage(bool atEnd);

    ViewHost& host;
};
