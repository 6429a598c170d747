#include "sources/FixedPathFiles.h"

#include "sources/FileClassifier.h"

#include <cstring>
#include <fstream>
#include <set>
#include <string_view>

namespace {

const char* const HOME_DOMAIN = "HomeDomain";
const char* const CAMERA_ROLL_DOMAIN = "CameraRollDomain";
const char* const DOCUMENTS = "Documents/";
const char* const QQ_CONTENTS = "Documents/contents/";
const std::size_t WCHAT_NAME = 32;  // hex digits of a WeChat account folder
const std::size_t QQ_NAME = 20;     // digits of a QQ number at most

// The logs SQLite keeps beside a database in WAL mode; a backup stores each as a file of its own.
const char* const LOG_SUFFIXES[] = {"", "-wal", "-shm"};

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Names kept once each, looked up without a string made for the lookup.
using Names = std::set<std::string, std::less<>>;

// The run of characters `accept` takes at `at` in `text`, when it is from 1 to `size` long (exactly
// `size` when `exact`) and the next character is not one it takes; empty otherwise.
template <typename Accept>
std::string_view runAt(std::string_view text, std::size_t at, std::size_t size, bool exact, Accept accept) {
    std::size_t end = at;
    while (end < text.size() && end - at <= size && accept(text[end])) ++end;
    const std::size_t length = end - at;
    if (length == 0 || length > size || (exact && length != size)) return std::string_view();
    return text.substr(at, length);
}

// The name of the account folder a relative path lies in: `lead`, then a run of characters
// `accept` takes (see runAt), then the path's end or "/"; empty when the path lies in none.
template <typename Accept>
std::string_view accountName(std::string_view path, std::string_view lead, std::size_t size, bool exact,
                             Accept accept) {
    if (path.compare(0, lead.size(), lead) != 0) return std::string_view();
    const std::string_view name = runAt(path, lead.size(), size, exact, accept);
    const std::size_t end = lead.size() + name.size();
    return end == path.size() || path[end] == '/' ? name : std::string_view();
}

void keep(Names& names, std::string_view name) {
    if (!name.empty() && names.size() < FixedPathFiles::MAX_ACCOUNTS && names.find(name) == names.end())
        names.emplace(name);
}

void addDatabase(std::vector<FixedPathFile>& files, const char* domain, const std::string& path) {
    for (const char* suffix : LOG_SUFFIXES) files.push_back({domain, path + suffix});
}

void addWchatAccount(std::vector<FixedPathFile>& files, const std::string& name) {
    addDatabase(files, FileClassifier::WECHAT_DOMAIN, std::string(DOCUMENTS) + name + "/DB/MM.sqlite");
    files.push_back({FileClassifier::WECHAT_DOMAIN, std::string(DOCUMENTS) + name + "/mmsetting.archive"});
}

void addQqAccount(std::vector<FixedPathFile>& files, const std::string& number) {
    addDatabase(files, FileClassifier::QQ_DOMAIN, std::string(QQ_CONTENTS) + number + "/QQ.db");
}

} // namespace

std::vector<FixedPathFile> FixedPathFiles::of(const std::vector<ManifestRecord>& records) {
    std::vector<FixedPathFile> files;
    addDatabase(files, HOME_DOMAIN, "Library/SMS/sms.db");
    addDatabase(files, HOME_DOMAIN, "Library/AddressBook/AddressBook.sqlitedb");
    addDatabase(files, HOME_DOMAIN, "Library/AddressBook/AddressBookImages.sqlitedb");
    files.push_back({CAMERA_ROLL_DOMAIN, "Media/PhotoData/Thumbnails/4031.ithmb"});

    // WeChat keeps an account in Documents/<32 hex digits>; QQ its database in
    // Documents/contents/<number> and its pictures in Documents/<number>.
    Names wchat, qq;
    for (const ManifestRecord& record : records) {
        if (record.domain == FileClassifier::WECHAT_DOMAIN) {
            keep(wchat, accountName(record.relativePath, DOCUMENTS, WCHAT_NAME, true, isHexDigit));
        } else if (record.domain == FileClassifier::QQ_DOMAIN) {
            std::string_view number = accountName(record.relativePath, QQ_CONTENTS, QQ_NAME, false, isDigit);
            if (number.empty()) number = accountName(record.relativePath, DOCUMENTS, QQ_NAME, false, isDigit);
            keep(qq, number);
        }
    }
    for (const std::string& name : wchat) addWchatAccount(files, name);
    for (const std::string& number : qq) addQqAccount(files, number);
    return files;
}

std::vector<FixedPathFile> FixedPathFiles::ofAccountsNamedIn(const std::string& path) {
    Names wchat, qq;
    std::ifstream in(path, std::ios::binary);
    // A name may stand across two chunks: the last bytes of one are looked at again with the next.
    const std::size_t tail = std::strlen(QQ_CONTENTS) + QQ_NAME + WCHAT_NAME + 2;
    std::vector<char> chunk(1 << 20);
    std::string bytes;
    unsigned long long scanned = 0;
    bool end = !in;
    while (!end) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const std::streamsize got = in.gcount();
        if (got > 0) {
            bytes.append(chunk.data(), static_cast<std::size_t>(got));
            scanned += static_cast<unsigned long long>(got);
        }
        end = !in || got <= 0 || scanned >= MAX_SCANNED_BYTES;
        const std::size_t limit = end ? bytes.size() : (bytes.size() > tail ? bytes.size() - tail : 0);
        for (std::size_t at = bytes.find(DOCUMENTS); at != std::string::npos && at < limit;
             at = bytes.find(DOCUMENTS, at + 1)) {
            const std::size_t name = at + std::strlen(DOCUMENTS);
            keep(wchat, runAt(bytes, name, WCHAT_NAME, true, isHexDigit));
            keep(qq, bytes.compare(at, std::strlen(QQ_CONTENTS), QQ_CONTENTS) == 0
                         ? runAt(bytes, at + std::strlen(QQ_CONTENTS), QQ_NAME, false, isDigit)
                         : runAt(bytes, name, QQ_NAME, false, isDigit));
        }
        bytes.erase(0, limit);
    }
    std::vector<FixedPathFile> files;
    for (const std::string& name : wchat) addWchatAccount(files, name);
    for (const std::string& number : qq) addQqAccount(files, number);
    return files;
}
