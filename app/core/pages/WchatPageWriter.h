#pragma once
// WeChat chat pages: the chats of a friend, chat room or public account, and the chats of one
// group without an attributed friend, as the in-app page ("temp/index.html") and as exported
// pages. Rendering is a pure function of the records; the export functions add the file work.

#include "pages/PageFiles.h"
#include "window/WchatChatPages.h"
#include "pages/PageNameRegistry.h"
#include "scan/ScanRecords.h"
#include "pages/WchatFragmentWriter.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <vector>

struct WchatPageContext {
    WchatMediaContext media;
    // The downloaded avatars (AvatarPaths): the working directory's "head" folder, and the open
    // account's user name when the backup's settings archives gave an account. A face that was
    // never downloaded shows the default picture; a page never links a remote address.
    QString headDir;
    QString ownUserName;
    // Every friend, chat room and public account by rcFriendId: chat-room senders are looked
    // up here by user name.
    const std::map<int, WchatFriendRow>* friendsById = nullptr;
};

class WchatPageWriter {
public:
    // The page head shared with the QQ chat page: 12 blanks between its thirteen elements, or
    // the compact form of the unknown-friend pages.
    static QByteArray chatPageHead(bool compact = false);
    // The script that plays and pauses a voice message's <audio> element.
    static QByteArray playerScript();
    // Lowercase hex MD5 of the user name: names the friend's media folders.
    static QString friendDigest(const std::string& usrName);

    // The friend page of `chats` (oldest first). An exported page gets the player script and
    // references media under "files/" and avatars under "head/" (beside the page, as in the
    // working directory); the copies to make go to `copies`. The in-app page links the files
    // and cuts a very long text (LongText); an exported page keeps every text whole.
    // An in-app page given its `place` among more than one page gets the page line (PageLine)
    // above and below its chats, with links "wchatpage:..." to the other pages (pageStepOfLink).
    static QByteArray renderFriendPage(const WchatFriendRow& friendRow, const std::vector<WchatChatRow>& chats,
                                       const WchatPageContext& context, WchatPageTarget target,
                                       std::vector<MediaCopy>* copies = nullptr,
                                       const WchatPagePlace* place = nullptr);
    // The page of one group of chats without a known friend, with the player script; it differs
    // between in-app and exported only in how it links the avatars and that in-app cuts a very
    // long text.
    // In-app, with a `place`, `rows` are the chats of that page, with its lines as above.
    // Where the group's friend is known (`friendUser`, WchatViewRules::unknownFriendMediaUser of
    // the whole group; empty: of `rows`), its live chats' pictures, voices and videos are found
    // by that friend's digest and linked or copied as on a friend page.
    static QByteArray renderUnknownFriendPage(const std::vector<WchatLostChatRow>& rows,
                                              const WchatPageContext& context, WchatPageTarget target,
                                              std::vector<MediaCopy>* copies = nullptr,
                                              const WchatPagePlace* place = nullptr,
                                              const std::string& friendUser = std::string());
    // The date text a friend page shows above `row`: its time as it is, in the machine's time
    // zone (the number of seconds where no calendar reaches); "时间未知" for no time.
    static QString friendChatDate(const WchatChatRow& row);
    // Whether a friend page shows `row`: a live chat always, whatever its time; a recovered
    // one when it has a date after 2009 (older ones are no chats of the phone's; nor is one
    // without a time).
    static bool showsOnFriendPage(const WchatChatRow& row);
    // The step a link of an in-app page names; false for any other link.
    static bool pageStepOfLink(const QString& link, WchatPageStep& step);

    // The exported page's name without ".html": the nickname, else the user name, else the
    // id, cleaned for a file name.
    static QString friendPageName(const WchatFriendRow& friendRow, int rcFriendId);
    // An unknown-friend group's page: its title (WchatViewRules::unknownFriendTitle).
    static QString unknownFriendPageName(int groupKey);
    // The folder of one account's pages in the WeChat export folder, so that accounts exported
    // into one folder keep their pages apart: nickname "_" user name, cleaned for a file name
    // (either alone when the other is empty), else `fallback` cleaned, else "微信帐号".
    static QString accountFolderName(const WchatAccountInfo& account, const QString& fallback);

    // Write one exported page into `dir` with its "files" folder and media copies. With a
    // registry, a name already written in this run gets the id as a suffix.
    static PageExportResult exportFriendHtml(int rcFriendId, const WchatFriendRow& friendRow,
                                             const std::vector<WchatChatRow>& chats, const WchatPageContext& context,
                                             const QString& dir, PageNameRegistry* names = nullptr);
    static PageExportResult exportUnknownFriendHtml(int groupKey, const std::vector<WchatLostChatRow>& rows,
                                                    const WchatPageContext& context, const QString& dir,
                                                    PageNameRegistry* names = nullptr);

    WchatPageWriter() = delete;
};
