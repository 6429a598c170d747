#pragma once
// What the result views need of the main window: the lists a scan leaves behind (read only,
// on the GUI thread, after the scan's signal for their category), the few window operations
// the views start, and the prompts. MainWindow implements it; a view finds its host through
// its parent widgets, so tests build a view on a fake host filled from fixtures.

#include "ScanRecords.h"

#include <QString>

#include <cstdint>
#include <map>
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
    virtual const std::map<QString, void*>& qqDatabases() const = 0;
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
};

// A host that keeps the lists itself, as plain containers: the host of a page without a window,
// and the stand-in of tests.
class OwnListsHost : public ViewHost {
public:
    const std::vector<int>& smsHandleOrder() const override { return smsHandleIds; }
    const std::unordered_map<int, std::vector<SmsMessageRow>>& smsMessages() const override { return smsConversations; }
    const std::map<int, int>& smsRecoveredCounts() const override { return smsHandleCounts; }
    const std::vector<ContactRecord>& contactList() const override { return contacts; }
    const std::map<QString, void*>& qqDatabases() const override { return mqqAccounts; }
    const std::map<QString, std::map<int64_t, MqqfriendDetail>>& qqFriends() const override { return mqqFriends; }
    const std::map<QString, std::map<int64_t, MqqgroupDetail>>& qqTroops() const override { return mqqTroops; }

    std::vector<int> smsHandleIds;
    std::unordered_map<int, std::vector<SmsMessageRow>> smsConversations;
    std::map<int, int> smsHandleCounts;
    std::vector<ContactRecord> contacts;
    std::map<QString, void*> mqqAccounts;
    std::map<QString, std::map<int64_t, MqqfriendDetail>> mqqFriends;
    std::map<QString, std::map<int64_t, MqqgroupDetail>> mqqTroops;
};
