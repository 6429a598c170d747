#include "MbdbWriter.h"

#include <QCryptographicHash>

#include <stdexcept>

namespace testkit {

namespace {

void putNumber(std::string& out, std::uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * (width - 1 - i))));
}

std::string optionalField(const std::optional<std::string>& value) {
    return value ? mbdbString(*value) : mbdbAbsent();
}

} // namespace

MbdbEntry MbdbEntry::file(const std::string& domain, const std::string& relativePath,
                          const std::string& content) {
    MbdbEntry entry;
    entry.domain = domain;
    entry.relativePath = relativePath;
    entry.size = content.size();
    QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(content), QCryptographicHash::Sha1);
    entry.dataHash = digest.toStdString();
    return entry;
}

MbdbEntry MbdbEntry::directory(const std::string& domain, const std::string& relativePath) {
    MbdbEntry entry;
    entry.domain = domain;
    entry.relativePath = relativePath;
    entry.mode = 040755;
    entry.protection = 0;
    return entry;
}

MbdbEntry MbdbEntry::link(const std::string& domain, const std::string& relativePath,
                          const std::string& target) {
    MbdbEntry entry;
    entry.domain = domain;
    entry.relativePath = relativePath;
    entry.linkTarget = target;
    entry.mode = 0120755;
    entry.protection = 0;
    return entry;
}

std::string mbdbHeader() { return std::string("mbdb\x05\x00", 6); }

std::string mbdbString(const std::string& bytes) {
    if (bytes.size() >= 0xFFFF) throw std::runtime_error("mbdb string field too long");
    std::string out;
    putNumber(out, bytes.size(), 2);
    return out + bytes;
}

std::string mbdbAbsent() { return std::string("\xFF\xFF", 2); }

std::string mbdbFixedBytes(const MbdbEntry& entry) {
    std::string out;
    putNumber(out, entry.mode, 2);
    putNumber(out, entry.inode, 8);
    putNumber(out, entry.uid, 4);
    putNumber(out, entry.gid, 4);
    putNumber(out, entry.mtime, 4);
    putNumber(out, entry.atime, 4);
    putNumber(out, entry.ctime, 4);
    putNumber(out, entry.size, 8);
    putNumber(out, entry.protection, 1);
    putNumber(out, entry.propertyCountByte ? *entry.propertyCountByte : entry.properties.size(), 1);
    return out;
}

std::string encodeMbdbEntry(const MbdbEntry& entry) {
    std::string out = mbdbString(entry.domain) + mbdbString(entry.relativePath) +
                      optionalField(entry.linkTarget) + optionalField(entry.dataHash) +
                      optionalField(entry.encryptionKey) + mbdbFixedBytes(entry);
    for (const auto& property : entry.properties) {
        out += mbdbString(property.first) + mbdbString(property.second);
    }
    return out;
}

std::string encodeMbdb(const std::vector<MbdbEntry>& entries) {
    std::string out = mbdbHeader();
    for (const MbdbEntry& entry : entries) out += encodeMbdbEntry(entry);
    return out;
}

} // namespace testkit
