#pragma once
// Where downloaded WeChat avatars live, in the working directory's "head" folder:
//
//   head/<user name>.png                         an account's own avatar
//   head/<account folder>/<rcFriendId>.png       a friend's avatar, per account
//
// Friend ids restart at 1 in every account's result database, so each account keeps its
// friends' faces in a folder of its own (the 32 hex digits of its folder in the backup); the
// scan that downloads them and the views that show them both ask here. Names come from
// recovered data: a name that is not a plain file name gives no path at all, so nothing is
// ever read or written outside "head".

#include <QString>

#include <cstdint>

class AvatarPaths {
public:
    // The "head" folder under `workingDir`.
    static QString headFolder(const QString& workingDir);

    // head/<userName>.png; empty when the user name is not a safe name.
    static QString accountAvatar(const QString& headDir, const QString& userName);
    // head/<accountFolder>; empty when the folder name is not a safe name.
    static QString friendFolder(const QString& headDir, const QString& accountFolder);
    // head/<accountFolder>/<rcFriendId>.png; empty when the folder name is not a safe name.
    static QString friendAvatar(const QString& headDir, const QString& accountFolder, int64_t rcFriendId);

    // 1 to 128 of the letters, digits, "_", ".", "@" and "-", not beginning with ".".
    static bool isSafeName(const QString& name);

    // The account folder of an account key ("Documents/<32 hex>/..."): the 32 characters after
    // "Documents/" (what the window keeps as the open account's id).
    static QString accountFolderOfKey(const QString& accountKey);
    // The account folder of a chosen message database: the 32 hex digits after "Documents/" in
    // its path when it has them, else "file".
    static QString accountFolderOfDatabase(const QString& databasePath);

    AvatarPaths() = delete;
};
