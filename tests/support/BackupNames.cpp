#include "BackupNames.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace testkit {

std::string sha1Hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha1)
        .toHex()
        .toStdString();
}

std::string md5Hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

std::string storedNameOf(const std::string& domain, const std::string& relativePath) {
    return sha1Hex(domain + "-" + relativePath);
}

} // namespace testkit
