#pragma once
// The small codes of a scan: where its data came from, which step a progress report is of, and
// how far a WeChat account's recovery has got. The numbers of the last two are those of the
// window's signals (updateIndicator, updateWchatSeekState), which carry them as int.

// Where the scanned data came from (the result header's title and icon).
enum class ScanSource : int {
    None = 0,
    ListedBackup = 1, // an iTunes backup chosen on the backup list
    DeviceBackup = 2, // a backup just made from the connected iPhone
    DatabaseFile = 3, // one chosen WeChat database file
};

// The step a progress report is of; the progress page gives each its band of the bar.
enum class IndicatorKind : int {
    Sms = 1,
    Contacts = 2,
    WchatFriends = 3,
    WchatChatTables = 4,
    WchatChats = 5,
    WchatDatabaseFileDone = 6, // the end of the scan of one chosen WeChat database file
    Voice = 7,                 // the voice conversion after the scan
    MqqPhotos = 8,
    WchatPhotos = 9,
    OtherPhotos = 10,
    MqqDatabases = 11,
    Thumbnails = 12,
};

// How far the recovery of one WeChat account has got (the account chooser's progress bar).
enum class WchatSeekState : int {
    Waiting = 0,
    ChatTablesCarved = 1,   // the chat-table definitions are carved
    LeafPagesCollected = 2, // their leaf pages are collected
    FriendTracerReady = 3,
    ChatsCarved = 4,
    Done = 5,               // the account's database has been recovered, or given up
};

constexpr int indicatorCode(IndicatorKind kind) {
    return static_cast<int>(kind);
}

constexpr int seekStateCode(WchatSeekState state) {
    return static_cast<int>(state);
}
