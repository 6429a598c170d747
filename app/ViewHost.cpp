#include "ViewHost.h"

#include "Prompts.h"

#include <QWidget>

namespace {

// The host of a page that has none: nothing recovered, nothing to do.
class EmptyHost : public ViewHost {
public:
    const std::vector<int>& smsHandleOrder() const override { return handleIds; }
    const std::unordered_map<int, std::vector<SmsMessageRow>>& smsMessages() const override { return messages; }
    const std::map<int, int>& smsRecoveredCounts() const override { return counts; }
    const std::vector<ContactRecord>& contactList() const override { return contacts; }
    const std::map<QString, void*>& qqDatabases() const override { return databases; }
    const std::map<QString, std::map<int64_t, MqqfriendDetail>>& qqFriends() const override { return friends; }
    const std::map<QString, std::map<int64_t, MqqgroupDetail>>& qqTroops() const override { return troops; }
    void endInterlude(QWidget*) override {}
    void exportTextmsg(QString&, bool) override {}
    void showMqqRecord(QString) override {}
    void showMqqSelect() override {}
    Prompts& prompts() override { return DialogPrompts::instance(); }

private:
    const std::vector<int> handleIds;
    const std::unordered_map<int, std::vector<SmsMessageRow>> messages;
    const std::map<int, int> counts;
    const std::vector<ContactRecord> contacts;
    const std::map<QString, void*> databases;
    const std::map<QString, std::map<int64_t, MqqfriendDetail>> friends;
    const std::map<QString, std::map<int64_t, MqqgroupDetail>> troops;
};

} // namespace

ViewHost::~ViewHost() = default;

ViewHost& ViewHost::of(const QWidget* page) {
    for (const QWidget* w = page ? page->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* host = dynamic_cast<ViewHost*>(const_cast<QWidget*>(w))) return *host;
    }
    static EmptyHost none;
    return none;
}
