#pragma once
// The inner part of one WeChat message block on a chat page: a "chat-box" element, left open
// for the page writer to close. One writer per page kind: friend messages on the in-app page
// (media linked into the backup and the converted voice folder), friend messages on an
// exported page (media copied into "files/" beside it), and messages without a known friend
// (no media looked up, unless the chats name their friend).

#include "pages/HtmlBuilder.h"
#include "pages/PageFiles.h"
#include "scan/ScanRecords.h"

#include <QString>

#include <map>
#include <vector>

// Where a chat's media are found. The two maps are the backup index's WeChat sets, keyed by
// the path relative to the WeChat app domain: stored names (pictures, videos) and voice file
// IDs. Values that are not stored names or file IDs are never used.
struct WchatMediaContext {
    QString backupDir;      // the backup folder being viewed
    QString accountFolder;  // the open account's 32-hex-digit folder
    QString audioDir;       // the folder of the converted voice messages (working dir + "/Audio")
    const std::map<QString, QString>* storedNames = nullptr;
    const std::map<QString, QString>* audioFiles = nullptr;
};

// The page a chat is written for: the in-app page cuts very long texts (LongText), an exported
// page keeps every text whole.
enum class WchatPageTarget { InApp, Export };

class WchatFragmentWriter {
public:
    explicit WchatFragmentWriter(const WchatMediaContext& context) : media(context) {}

    // In-app page: pictures and videos as file: links into the backup, voice as a link to its
    // MP3 in the audio folder.
    void writeFriendMessageHtml(const WchatChatRow& row, HtmlBuilder& out, const QString& friendDigest,
                                int messageIndex) const;
    // Exported page: pictures and voice referenced under "files/"; the copies to make are
    // appended to `copies`.
    void writeFriendMessageExportHtml(const WchatChatRow& row, HtmlBuilder& out, const QString& friendDigest,
                                      int messageIndex, std::vector<MediaCopy>* copies) const;
    // A message without an attributed friend; the same on both page kinds but for the cut of
    // a very long text in-app.
    static void writeLostChatMessageHtml(const WchatLostChatRow& row, HtmlBuilder& out, WchatPageTarget target);
    // A message of a group without a friend row whose friend its chats name: written as a
    // friend's message on the page `target` names, its media found by `friendDigest`.
    void writeKnownLostChatMessageHtml(const WchatLostChatRow& row, HtmlBuilder& out, WchatPageTarget target,
                                       const QString& friendDigest, int messageIndex,
                                       std::vector<MediaCopy>* copies) const;

    // The text of a message as the page shows it: a chat-room message loses the sender's
    // "name:" and line break in front (a text message keeps the line break).
    static QString messageContent(const std::string& message, const std::string& taggedUserName, int32_t type);

private:
    enum class Mode { InApp, Export, Lost };
    struct Message;

    // `textLimit`: the characters of a recovered text shown before the cut (0: whole).
    static void write(const Message& message, Mode mode, int textLimit, const WchatMediaContext* media,
                      HtmlBuilder& out, const QString& friendDigest, int messageIndex, std::vector<MediaCopy>* copies);
    static void writePicture(const Message& message, Mode mode, const WchatMediaContext* media, HtmlBuilder& out,
                             const QString& friendDigest, std::vector<MediaCopy>* copies);
    static void writeVoice(const Message& message, Mode mode, const WchatMediaContext* media, HtmlBuilder& out,
                           const QString& friendDigest, int messageIndex, std::vector<MediaCopy>* copies);
    static void writeVideo(const Message& message, Mode mode, const WchatMediaContext* media, HtmlBuilder& out,
                           const QString& friendDigest);
    static void writeCard(const Message& message, int textLimit, HtmlBuilder& out);
    static void writeApp(const Message& message, Mode mode, int textLimit, HtmlBuilder& out);
    static void writeCall(const Message& message, HtmlBuilder& out);

    WchatMediaContext media;
};
