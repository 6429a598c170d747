#pragma once
// What the result views need of the main window: the lists a scan leaves behind (read only,
// on the GUI thread, after the scan's signal for their category), the few window operations
// the views start, and the prompts. MainWindow implements it; a view finds its host through
// its parent widgets, so tests build a view on a fake host filled from fixtures.

#include "scan/ScanRecords.h"
#include "sources/SqliteConnection.h"
#include "pages/WchatPageWriter.h"
#include "scan/WchatReadBack.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

class Prompts;
class QWidget;

class ViewHost {
public:
    virtual ~ViewHost();

    // The host of a page: the nearest of its ancestors that is one. A page without one gets a
    // host whose lists are empty and whose operations do nothing (its prompts are real dialogs).
    static ViewHost& of(const QWidget* page);

    // SMS read-back: every handle id once, the conversation with the newest message first; the
    // messages of each conversation, newest first; the number of each conversation's messages
    // recovered from deleted data.
    virtual const std::vector<int>& smsHandleOrder() const = 0;
    virtual const std::unordered_map<int, std::vector<SmsMessageRow>>& smsMessages() const = 0;
    virtual const std::map<int, int>& smsRecoveredCounts() const = 0;

    // The contacts of the address-book scan, in the order the scan left them.
    virtual const std::vector<ContactRecord>& contactList() const = 0;

    // QQ: each account's open QQ.db by the account key ("Documents/contents/<QQ number>/QQ.db"),
    // and its friends by QQ number and its groups by groupcode.
    virtual const std::map<QString, SqliteConnection>& qqDatabases() const = 0;
    virtual const std::map<QString, std::map<int64_t, MqqfriendDetail>>& qqFriends() const = 0;
    virtual const std::map<QString, std::map<int64_t, MqqgroupDetail>>& qqTroops() const = 0;

    // Hides the interlude page; shows the WeChat view when `view` is it, hides it otherwise.
    virtual void endInterlude(QWidget* view) = 0;
    // Exports SMS conversations into `path` + "/短信恢复" (all of them, or the ticked ones of
    // the SMS view); `path` becomes the category folder.
    virtual void exportTextmsg(QString& path, bool all) = 0;
    // Opens the QQ account `key` in the QQ view in place of the account chooser.
    virtual void showMqqRecord(QString key) = 0;
    // Goes back from the QQ view to the account chooser.
    virtual void showMqqSelect() = 0;

    // Notices, confirmations and folder choices.
    virtual Prompts& prompts() = 0;

    // WeChat (the view and its account chooser). A host without WeChat data keeps the defaults:
    // empty lists, no chats, operations that do nothing.
    // The open account's friends, chat rooms and public accounts in list order, the same by
    // rcFriendId, and its groups of chats without a known friend by group key.
    virtual const std::vector<WchatFriendRow>& wchatFriendList() const;
    virtual const std::map<int, WchatFriendRow>& wchatFriendIndex() const;
    virtual const std::map<int, std::vector<WchatLostChatRow>>& wchatLostGroups() const;
    // The chats of one entry for the view, a page at a time (WchatReadBack::friendChatPage),
    // and their number; with `deletedOnly` only those recovered from deleted data.
    virtual int64_t wchatChatCount(int rcFriendId, bool deletedOnly) const;
    virtual WchatChatSlice wchatChatPage(int rcFriendId, bool deletedOnly, WchatPageStep step,
                                         const WchatChatKey& from, unsigned limit) const;
    // Where the chat pages find media, the owner's avatar and chat-room members.
    virtual WchatPageContext wchatPageContext() const;
    // The downloaded avatar of a friend of the open account (empty or missing: the default).
    virtual QString wchatFriendAvatar(int rcFriendId) const;
    // The accounts read from the backup's settings archives, by account key; an account's avatar;
    // whether its recovery has succeeded (only such an account opens).
    virtual const std::map<QString, WchatAccountInfo>& wchatAccountList() const;
    virtual QString wchatAccountAvatar(const WchatAccountInfo& account) const;
    virtual bool wchatAccountRecovered(const QString& key) const;
    // What of account `key` the scan read only in part, in the plain lines of its failures; none
    // for an account read whole.
    virtual QStringList wchatAccountProblems(const QString& key) const;
    // Opens account `key` in the WeChat view in place of the chooser.
    virtual void showWchatRecord(const QString& key);
    // Goes back from the WeChat view to the account chooser.
    virtual void showWchatSelect();
    // Plays, pauses or resumes the voice message a chat page links to (".mp3" addresses only).
    virtual void PlayOrPause(QUrl url);
    // Exports the ticked chats of the WeChat view into `path`; exports the shown entry (a friend's
    // rcFriendId, or an unknown-friend group key when `unknown`).
    virtual bool exportSelectHtmls(QString path);
    virtual void exportCurrentWchat(QString path, int key, bool unknown);
};

// A host that keeps the lists itself, as plain containers: the host of a page without a window,
// and the stand-in of tests.
class OwnListsHost : public ViewHost {
public:
    const std::vector<int>& smsHandleOrder() const override { return smsHandleIds; }
    const std::unordered_map<int, std::vector<SmsMessageRow>>& smsMessages() const override { return smsConversations; }
    const std::map<int, int>& smsRecoveredCounts() const override { return smsHandleCounts; }
    const std::vector<ContactRecord>& contactList() const override { return contacts; }
    const std::map<QString, SqliteConnection>& qqDatabases() const override { return mqqAccounts; }
    const std::map<QString, std::map<int64_t, MqqfriendDetail>>& qqFriends() const override { return mqqFriends; }
    const std::map<QString, std::map<int64_t, MqqgroupDetail>>& qqTroops() const override { return mqqTroops; }
    const std::vector<WchatFriendRow>& wchatFriendList() const override { return wchatFriends; }
    const std::map<int, WchatFriendRow>& wchatFriendIndex() const override { return wchatFriendsById; }
    const std::map<int, std::vector<WchatLostChatRow>>& wchatLostGroups() const override { return lostChatGroups; }
    int64_t wchatChatCount(int rcFriendId, bool deletedOnly) const override;
    WchatChatSlice wchatChatPage(int rcFriendId, bool deletedOnly, WchatPageStep step, const WchatChatKey& from,
                                 unsigned limit) const override;
    WchatPageContext wchatPageContext() const override;
    QString wchatFriendAvatar(int rcFriendId) const override;
    const std::map<QString, WchatAccountInfo>& wchatAccountList() const override { return wchatAccounts; }
    QString wchatAccountAvatar(const WchatAccountInfo& account) const override;
    bool wchatAccountRecovered(const QString& key) const override { return wchatRecovered.count(key) > 0; }
    QStringList wchatAccountProblems(const QString& key) const override;

    std::vector<int> smsHandleIds;
    std::unordered_map<int, std::vector<SmsMessageRow>> smsConversations;
    std::map<int, int> smsHandleCounts;
    std::vector<ContactRecord> contacts;
    std::map<QString, SqliteConnection> mqqAccounts;  // each closed with the host
    std::map<QString, std::map<int64_t, MqqfriendDetail>> mqqFriends;
    std::map<QString, std::map<int64_t, MqqgroupDetail>> mqqTroops;
    // WeChat: the lists, each entry's chats (oldest first; a page's keys are positions among
    // them), or, when `wchatResultDb` is set, the chats of that result database instead, the
    // accounts, the keys of those recovered and the plain lines of those read in part, and the
    // folder the avatars lie in (head/<rcFriendId>.png, head/<user name>.png; empty: none).
    std::vector<WchatFriendRow> wchatFriends;
    std::map<int, WchatFriendRow> wchatFriendsById;
    std::map<int, std::vector<WchatLostChatRow>> lostChatGroups;
    std::map<int, std::vector<WchatChatRow>> wchatChats;
    void* wchatResultDb = nullptr;  // not owned
    std::map<QString, WchatAccountInfo> wchatAccounts;
    std::set<QString> wchatRecovered;
    std::map<QString, QStringList> wchatProblems;
    QString wchatHeadFolder;
    WchatPageContext wchatContext;
};
