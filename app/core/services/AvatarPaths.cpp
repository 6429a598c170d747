#include "services/AvatarPaths.h"

#include <QDir>

namespace {

const int MAX_NAME = 128;
const int FOLDER_DIGITS = 32;

bool isSafeCharacter(QChar c) {
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '.' ||
           u == '@' || u == '-';
}

bool isHex(const QString& text) {
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))) return false;
    }
    return true;
}

} // namespace

QString AvatarPaths::headFolder(const QString& workingDir) {
    return QDir(workingDir).filePath(QStringLiteral("head"));
}

bool AvatarPaths::isSafeName(const QString& name) {
    if (name.isEmpty() || name.size() > MAX_NAME || name.startsWith(QLatin1Char('.'))) return false;
    for (QChar c : name) {
        if (!isSafeCharacter(c)) return false;
    }
    return true;
}

QString AvatarPaths::accountAvatar(const QString& headDir, const QString& userName) {
    if (!isSafeName(userName)) return QString();
    return headDir + QLatin1Char('/') + userName + QStringLiteral(".png");
}

QString AvatarPaths::friendFolder(const QString& headDir, const QString& accountFolder) {
    if (!isSafeName(accountFolder)) return QString();
    return headDir + QLatin1Char('/') + accountFolder;
}

QString AvatarPaths::friendAvatar(const QString& headDir, const QString& accountFolder, int64_t rcFriendId) {
    const QString folder = friendFolder(headDir, accountFolder);
    if (folder.isEmpty()) return QString();
    return folder + QLatin1Char('/') + QString::number(rcFriendId) + QStringLiteral(".png");
}

QString AvatarPaths::accountFolderOfKey(const QString& accountKey) {
    return accountKey.mid(10, FOLDER_DIGITS);
}

QString AvatarPaths::accountFolderOfDatabase(const QString& databasePath) {
    const QString marker = QStringLiteral("Documents/");
    for (int at = databasePath.indexOf(marker); at >= 0; at = databasePath.indexOf(marker, at + 1)) {
        const QString digits = databasePath.mid(at + marker.size(), FOLDER_DIGITS);
        const int after = at + marker.size() + FOLDER_DIGITS;
        if (digits.size() == FOLDER_DIGITS && isHex(digits) &&
            (after == databasePath.size() || databasePath.at(after) == QLatin1Char('/')))
            return digits;
    }
    return QStringLiteral("file");
}
