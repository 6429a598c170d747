#include "scan/ScanSession.h"

#include "scan/ScanMerge.h"

#include <valtrix/sms/SmsSeeker.h>
#include <valtrix/wechat/WchatChatToDbSeeker.h>

ScanSession::ScanSession() {
    // The conversations' table starts small and grows by a load factor of 1.
    smsConversations.max_load_factor(1.0f);
    smsConversations.reserve(10);
}

ScanSession::~ScanSession() {
    // Closing the seekers and connections closes their source and result databases, each once;
    // the result databases lie in the private folder, which goes after them.
    smsSeeker.reset();
    wchatSeekers.clear();
    mqqAccounts.clear();
}

ScanSession::ScanSession(ScanSession&&) noexcept = default;
ScanSession& ScanSession::operator=(ScanSession&&) noexcept = default;

void ScanSession::adopt(std::vector<ContactRecord>&& found) {
    contacts = std::move(found);
}

void ScanSession::adopt(std::vector<QImage>&& thumbnails) {
    ithmbPixmaps.insert(ithmbPixmaps.end(), std::make_move_iterator(thumbnails.begin()),
                        std::make_move_iterator(thumbnails.end()));
}

bool ScanSession::adopt(SmsScanResult&& result) {
    smsSeeker = std::move(result.seeker);
    if (!result.seekSucceeded) return false;
    ScanMerge::sms(std::move(result.readBack), smsHandleIds, smsConversations, smsHandleCounts);
    return true;
}

void ScanSession::adopt(QqScanResult&& result) {
    ScanMerge::qq(std::move(result), mqqAccounts, mqqFriends, mqqTroops);
}

void ScanSession::adopt(PhotoCategory category, PhotoList&& photos) {
    switch (category) {
    case PhotoCategory::Qq: ScanMerge::photos(std::move(photos), mqqPhotoPaths, mqqPhotoExtensions); break;
    case PhotoCategory::Wchat: ScanMerge::photos(std::move(photos), wchatPhotoPaths, wchatPhotoExtensions); break;
    case PhotoCategory::Other: ScanMerge::photos(std::move(photos), otherPhotoPaths, otherPhotoExtensions); break;
    }
}

bool ScanSession::adopt(WchatScanResult&& result) {
    if (result.databaseFile) deletedChatCounts[result.account] = result.deletedChatCount;
    return ScanMerge::wchatAccount(std::move(result), wchatSeekers, wchatFriendsByAccount, wchatFriendIndexByAccount,
                                   wchatChatsByFriend, lostChatGroupsByAccount);
}

void ScanSession::adopt(ScanFailure&& failure) {
    failures.push_back(std::move(failure));
}

std::size_t ScanSession::count(ScanCategory category) const {
    switch (category) {
    case ScanCategory::Contacts: return contacts.size();
    case ScanCategory::Sms: return smsConversations.size();
    case ScanCategory::Wchat: return wchatSeekers.size();
    case ScanCategory::Mqq: return mqqAccounts.size();
    case ScanCategory::Photos: return ithmbPixmaps.size();
    case ScanCategory::MqqPhotos: return mqqPhotoPaths.size();
    case ScanCategory::WchatPhotos: return wchatPhotoPaths.size();
    case ScanCategory::OtherPhotos: return otherPhotoPaths.size();
    case ScanCategory::None: break;
    }
    return 0;
}
