#include "IosAddressBookSeeker.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>

#include "CommonException.h"
#include "FieldValue.h"
#include "Record.h"
#include "RecordSkippedHead.h"
#include "RecordFilter.h"
#include "SeekEventHandler.h"
#include "FilePageMap.h"
#include "SqliteDatabaseSeeker.h"
#include "SqliteFacility.h"
#include "StringFacility.h"
#include "Timer.h"

using tarvo::sqlite::iab::AbPersonFullTextSearchContent;
using tarvo::sqlite::iab::IosAddressBookSeeker;

namespace {

using ContentList = std::vector<std::shared_ptr<AbPersonFullTextSearchContent>>;

// The full-text content table as iOS declares it, in four pieces (two blanks before
// c20RelatedNames, as the phone's own statement has them).
const char* const kAbPFTSCDdlPieces[] = {
    "CREATE TABLE ABPersonFullTextSearch_content (docid INTEGER PRIMARY KEY, c0First TEXT, "
    "c1Last TEXT, c2Middle TEXT, c3FirstPhonetic TEXT, c4MiddlePhonetic TEXT, c5LastPhonetic TEXT, ",
    "c6Organization TEXT, c7Department TEXT, c8Note TEXT, c9Birthday TEXT, c10JobTitle TEXT, "
    "c11Nickname TEXT, c12Prefix TEXT, c13Suffix TEXT, c14DisplayName TEXT, ",
    "c15Phone TEXT, c16Email TEXT, c17Address TEXT, c18SocialProfile TEXT, c19URL TEXT, ",
    " c20RelatedNames TEXT, c21IM TEXT, c22Date TEXT, c23SupplementalCompositeNameTerms TEXT);",
};

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordChar(char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '_'; }
bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

// Order of phone tokens: longer first.
bool telnoLengthCompare(const std::string& left, const std::string& right) {
    return left.size() > right.size();
}

// Order of the records found: ascending docid, records without one last.
bool AbPersonFullTextSearchContentCompare(const std::shared_ptr<AbPersonFullTextSearchContent>& a,
                                          const std::shared_ptr<AbPersonFullTextSearchContent>& b) {
    const bool aHas = a->isValid(AbPersonFullTextSearchContent::DOCID_BIT);
    const bool bHas = b->isValid(AbPersonFullTextSearchContent::DOCID_BIT);
    if (aHas && bHas) return a->getDocid() < b->getDocid();
    return aHas && !bHas;
}

// Whether two records of the table hold the same row: the same docid and the same fields.
bool sameRow(const AbPersonFullTextSearchContent& a, const AbPersonFullTextSearchContent& b) {
    using Content = AbPersonFullTextSearchContent;
    typedef std::string (Content::*Getter)() const;
    static const std::pair<unsigned long long, Getter> fields[] = {
        {Content::C0FIRST_BIT, &Content::getC0First},         {Content::C1LAST_BIT, &Content::getC1Last},
        {Content::C2MIDDLE_BIT, &Content::getC2Middle},       {Content::C6ORGANIZATION_BIT, &Content::getC6Organization},
        {Content::C7DEPARTMENT_BIT, &Content::getC7Department}, {Content::C8NOTE_BIT, &Content::getC8Note},
        {Content::C9BIRTHDAY_BIT, &Content::getC9Birthday},   {Content::C10JOBTITLE_BIT, &Content::getC10JobTitle},
        {Content::C11NICKNAME_BIT, &Content::getC11Nickname}, {Content::C12PREFIX_BIT, &Content::getC12Prefix},
        {Content::C13SUFFIX_BIT, &Content::getC13Suffix},     {Content::C14DISPLAYNAME_BIT, &Content::getC14DisplayName},
        {Content::C15PHONE_BIT, &Content::getC15Phone},       {Content::C16EMAIL_BIT, &Content::getC16Email},
        {Content::C17ADDRESS_BIT, &Content::getC17Address},   {Content::C19URL_BIT, &Content::getC19URL},
    };
    if (a.isValid(Content::DOCID_BIT) != b.isValid(Content::DOCID_BIT) || a.getDocid() != b.getDocid()) return false;
    for (const auto& field : fields) {
        if (a.isValid(field.first) != b.isValid(field.first) || a.isNull(field.first) != b.isNull(field.first) ||
            (a.*field.second)() != (b.*field.second)())
            return false;
    }
    return true;
}

} // namespace

// Passes on the carved records that carry a name.
class NativeAbPFTSCFilter : public tarvo::sqlite::RecordFilter {
public:
    bool check(const std::shared_ptr<tarvo::sqlite::Record>& record) const override {
        static const char* const kNames[] = {"c0First", "c1Last", "c11Nickname", "c14DisplayName"};
        for (const char* name : kNames) {
            auto value = record->getFieldValueByFieldName(name);
            if (value && !value->isNull()) return true;
        }
        return false;
    }
};

// One carving thread's collector: translates each record, marks it live or deleted by the
// page's cell pointers, checks its e-mail, tidies its phone numbers and keeps the usable ones.
class NativeAbPFTSCSeekEventHandler : public tarvo::sqlite::SeekEventHandler {
public:
    NativeAbPFTSCSeekEventHandler(std::shared_ptr<char> databaseData, unsigned int pageSize,
                                  unsigned int usableSize, std::shared_ptr<const tarvo::sqlite::FilePageMap> freePages)
        : databaseData(std::move(databaseData)), pageSize(pageSize), usableSize(usableSize),
          freePages(std::move(freePages)) {}
    ~NativeAbPFTSCSeekEventHandler() override = default;

    void beforeSeekPage(unsigned int pageNumber) override {
        liveCellOffsets.clear();
        liveRowIdOffsets.clear();
        liveTableLeaf = false;
        if (pageNumber == 0) return;
        // A page on the free list holds no live cell, whatever its old header still says.
        if (freePages && freePages->isFree(pageNumber)) return;
        const char* page = databaseData.get() + static_cast<std::size_t>(pageNumber - 1) * pageSize;
        tarvo::common::Incident local;
        auto offsets =
            tarvo::sqlite::SqliteFacility::parseCellOffsetArrayInBtreeTablePage(page, usableSize, local);
        if (!local.succeeded()) return;
        liveTableLeaf = static_cast<unsigned char>(page[pageNumber == 1 ? 100 : 0]) == 0x0D;
        liveCellOffsets.insert(offsets.begin(), offsets.end());
        // Where each live cell's rowid starts, read forwards from its pointer. A record's size
        // varint read backwards runs into the cell before it when that cell ends in bytes with
        // the high bit set (any non-ASCII text), which shifts its offset; the rowid behind it
        // is always read back exactly.
        for (unsigned int offset : offsets) {
            unsigned int bytes = 0;
            tarvo::common::Incident varint;
            tarvo::sqlite::SqliteFacility::parseVarint(page + offset, usableSize - offset, bytes, varint);
            if (varint.succeeded()) liveRowIdOffsets.insert(offset + bytes);
        }
    }

    void afterSeekPage(unsigned int) override {}

    int seekedRecord(std::shared_ptr<tarvo::sqlite::Record>& record) override {
        using Content = AbPersonFullTextSearchContent;
        std::shared_ptr<Content> content = Content::translate(*record);

        if (content->isValid(Content::RECORD_PAGE_OFFSET_BIT)) {
            bool live = liveCellOffsets.count(content->getRecordPageOffset()) > 0;
            if (!live) {
                const auto head = record->getRecordSkippedHead();
                live = head && head->isValid(2) && liveRowIdOffsets.count(head->getRowIdOffset()) > 0;
            }
            content->setDeletedStatus(live ? 1 : 9);
        } else if (liveTableLeaf) {
            // A live cell's head is always read whole; a record on a table leaf whose head was
            // written over (a freeblock header sits on a freed cell's first bytes) is deleted.
            content->setDeletedStatus(9);
        }

        bool emailOk = false;
        if (content->isValid(Content::C16EMAIL_BIT) && !content->isNull(Content::C16EMAIL_BIT)) {
            if (IosAddressBookSeeker::isEmailWellFormed(content->getC16Email()))
                emailOk = true;
            else
                content->setNullValue(Content::C16EMAIL_BIT);
        }

        bool retained = emailOk;
        if (content->isValid(Content::C15PHONE_BIT) && !content->isNull(Content::C15PHONE_BIT)) {
            std::vector<std::string> tokens = IosAddressBookSeeker::splitTelnos(content->getC15Phone());
            if (tokens.size() > 3) {
                content->setTidyTelnos(IosAddressBookSeeker::tidyTelnos(tokens));
                retained = true;
            }
        }
        if (!retained) return 0;
        abPFTSCs.push_back(std::move(content));
        return 1;
    }

    ContentList& getAbPFTSCs() { return abPFTSCs; }

private:
    std::shared_ptr<char> databaseData;
    unsigned int pageSize;
    unsigned int usableSize;
    // The pages on the file's free list (trunks and leaves). A freed table page keeps its old
    // header and cell pointers, so without this its deleted records would look live.
    std::shared_ptr<const tarvo::sqlite::FilePageMap> freePages;
    std::set<unsigned int> liveCellOffsets;
    std::set<unsigned int> liveRowIdOffsets;
    bool liveTableLeaf = false;  // the page is a table leaf in use
    ContentList abPFTSCs;
};

namespace tarvo {
namespace sqlite {
namespace iab {

IosAddressBookSeeker::IosAddressBookSeeker(const std::string& path) : addressBookDbPath(path) {}

IosAddressBookSeeker::~IosAddressBookSeeker() { reset(); }

void IosAddressBookSeeker::registerCallbacksToReadDatabaseData(
    std::function<void()> start, std::function<void(unsigned long long, unsigned long long)> done) {
    readDatabaseDataStart = std::move(start);
    readDatabaseDataDone = std::move(done);
}

void IosAddressBookSeeker::registerCallbacksToSeekAbPFTSCs(
    std::function<void(unsigned int)> start, std::function<void(unsigned long long, unsigned int)> done) {
    seekAbPFTSCsStart = std::move(start);
    seekAbPFTSCsDone = std::move(done);
}

void IosAddressBookSeeker::registerSeekAbPFTSCProgressIndicator(SeekProgressIndicator* indicator) {
    seekAbPFTSCProgressIndicator = indicator;
}

const std::string& IosAddressBookSeeker::abPFTSCTableDdl() {
    static const std::string ddl = std::string(kAbPFTSCDdlPieces[0]) + kAbPFTSCDdlPieces[1] +
                                   kAbPFTSCDdlPieces[2] + kAbPFTSCDdlPieces[3];
    return ddl;
}

void IosAddressBookSeeker::seek(unsigned int threads, tarvo::common::Incident& incident) {
    if (threads == 0) threads = 1;
    tarvo::common::Timer timer;

    parseAbPFTSCTable(incident);
    if (!incident.succeeded()) return;

    // The file as stored, and the copy with the log applied: either may be carved alone.
    partialFailures.clear();
    tarvo::common::Incident logIncident;
    if (!openLogApplied(logIncident)) partialFailures.push_back(logIncident.getMessage());
    openDatabase(incident);
    if (!incident.succeeded() && !logAppliedDatabase) return;

    if (readDatabaseDataStart) readDatabaseDataStart();
    timer.start();
    if (incident.succeeded()) readDatabaseData(incident);
    if (!incident.succeeded()) {
        if (!logAppliedDatabase) return;
        // The log's pages still give the current records.
        partialFailures.push_back(incident.getMessage());
        database.close();
        databaseData.reset();
        incident.reset();
    }
    if (readDatabaseDataDone) {
        unsigned long long bytes = 0;
        if (databaseData) bytes += static_cast<unsigned long long>(database.getPages()) * database.getPageSize();
        if (logAppliedData)
            bytes += static_cast<unsigned long long>(logAppliedDatabase->getPages()) * logAppliedDatabase->getPageSize();
        readDatabaseDataDone(timer.elapsed(), bytes);
    }

    if (seekAbPFTSCsStart) seekAbPFTSCsStart(threads);
    timer.start();
    const unsigned int count = seekAbPFTSCs(threads, incident);
    if (seekAbPFTSCsDone) seekAbPFTSCsDone(timer.elapsed(), count);
}

std::vector<std::shared_ptr<AbPersonFullTextSearchContent>> IosAddressBookSeeker::getAbPFTSCs() const {
    return abPFTSCs;
}

void IosAddressBookSeeker::reset() {
    database.close();
    databaseData.reset();
    logAppliedData.reset();
    logAppliedDatabase.reset();
    logApplied.reset();
    abPFTSCs.clear();
}

void IosAddressBookSeeker::parseAbPFTSCTable(tarvo::common::Incident& incident) {
    try {
        abPFTSCTable = schema::Table::parse(abPFTSCTableDdl());
        if (abPFTSCTable.check()) return;
    } catch (const std::exception&) {
        // A statement that does not parse is as unusable as one that fails its check.
    }
    incident.set(-1, "Check 'AbPersonFullTextSearch_content' table fail!", "src/IosAddressBookSeeker",
                 "parseAbPFTSCTable", __LINE__);
}

void IosAddressBookSeeker::openDatabase(tarvo::common::Incident& incident) {
    database.open(addressBookDbPath, incident);
}

void IosAddressBookSeeker::readDatabaseData(tarvo::common::Incident& incident) {
    databaseData = database.getData(incident);
}

bool IosAddressBookSeeker::openLogApplied(tarvo::common::Incident& incident) {
    logApplied.reset(new LogAppliedCopy(addressBookDbPath, incident));
    if (incident.succeeded() && !logApplied->path().empty()) {
        logAppliedDatabase.reset(new Database());
        logAppliedDatabase->open(logApplied->path(), incident);
        if (incident.succeeded()) logAppliedData = logAppliedDatabase->getData(incident);
    }
    if (incident.succeeded() && logAppliedData) return true;
    logAppliedData.reset();
    logAppliedDatabase.reset();
    logApplied.reset();
    return incident.succeeded();
}

unsigned int IosAddressBookSeeker::seekAbPFTSCs(unsigned int threads, tarvo::common::Incident& incident) {
    ContentList stored;
    if (databaseData) {
        stored = carve(database, databaseData, threads, incident);
        if (!incident.succeeded()) return 0;
    }
    ContentList found;
    if (logAppliedData) {
        found = carve(*logAppliedDatabase, logAppliedData, threads, incident);
        if (!incident.succeeded()) return 0;
        // The copy with the log applied is the database now: a stored record it holds alike
        // is the same row, once; the stored file's others are older versions.
        std::multimap<long long, const AbPersonFullTextSearchContent*> byDocid;
        for (const auto& content : found) byDocid.emplace(content->getDocid(), content.get());
        for (auto& content : stored) {
            bool held = false;
            for (auto range = byDocid.equal_range(content->getDocid()); !held && range.first != range.second;
                 ++range.first)
                held = sameRow(*content, *range.first->second);
            if (held) continue;
            content->setDeletedStatus(9);
            found.push_back(std::move(content));
        }
    } else {
        found = std::move(stored);
    }
    abPFTSCs.insert(abPFTSCs.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    // Stable, so copies of one docid stay in page order (the current database's first) and the
    // result does not depend on how the pages were split over the threads.
    std::stable_sort(abPFTSCs.begin(), abPFTSCs.end(), AbPersonFullTextSearchContentCompare);
    return static_cast<unsigned int>(abPFTSCs.size());
}

ContentList IosAddressBookSeeker::carve(Database& image, std::shared_ptr<char> data, unsigned int threads,
                                        tarvo::common::Incident& incident) {
    if (threads == 0) threads = 1;
    const unsigned int pageSize = image.getPageSize();
    const unsigned int usableSize = pageSize - image.getReservedSpacePerPage();

    NativeAbPFTSCFilter filter;
    const auto freePages = std::make_shared<const FilePageMap>(reinterpret_cast<const unsigned char*>(data.get()),
                                                               pageSize, usableSize, image.getPages());
    std::vector<std::unique_ptr<NativeAbPFTSCSeekEventHandler>> handlers;
    std::vector<SeekEventHandler*> slots;
    handlers.reserve(threads);
    slots.reserve(threads);
    for (unsigned int i = 0; i < threads; ++i) {
        handlers.push_back(std::make_unique<NativeAbPFTSCSeekEventHandler>(data, pageSize, usableSize, freePages));
        slots.push_back(handlers.back().get());
    }

    try {
        SqliteDatabaseSeeker seeker(image, abPFTSCTable, &filter, false);
        seeker.seek(threads, seekAbPFTSCProgressIndicator, slots.data(), incident);
    } catch (const std::exception& e) {
        incident.set(-1, e.what(), "src/IosAddressBookSeeker", "seekAbPFTSCs", __LINE__);
    }
    ContentList found;
    if (!incident.succeeded()) return found;
    for (auto& handler : handlers) {
        ContentList& some = handler->getAbPFTSCs();
        found.insert(found.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
        handler.reset();
    }
    return found;
}

// ---- Text rules ----

bool IosAddressBookSeeker::isEmailWellFormed(const std::string& email) {
    // [\w.-]+ "@" then labels of [\w-]+ each ending in "." and a last label of 2 to 4
    // letters. Neither part holds "@", and "." only separates labels, so the split is unique.
    const std::size_t at = email.find('@');
    if (at == std::string::npos || at == 0) return false;
    for (std::size_t i = 0; i < at; ++i) {
        const char c = email[i];
        if (!isWordChar(c) && c != '.' && c != '-') return false;
    }
    std::size_t labelStart = at + 1;
    for (std::size_t i = at + 1; i < email.size(); ++i) {
        const char c = email[i];
        if (c == '.') {
            if (i == labelStart) return false;
            labelStart = i + 1;
        } else if (!isWordChar(c) && c != '-') {
            return false;
        }
    }
    const std::size_t lastLength = email.size() - labelStart;
    if (lastLength < 2 || lastLength > 4) return false;
    for (std::size_t i = labelStart; i < email.size(); ++i)
        if (!isAsciiLetter(email[i])) return false;
    return true;
}

bool IosAddressBookSeeker::anatomiseTelno(const std::string& telno, std::string& prefix,
                                          std::string& number) {
    if (telno.size() <= 3) return false;
    // An international form: the lead, two digits 1 to 9, then at least one character that
    // is not a line break ("^(lead[1-9]{2})(.+)$").
    auto international = [&](std::size_t leadLength) {
        const std::size_t codeEnd = leadLength + 2;
        if (telno.size() <= codeEnd) return false;
        for (std::size_t i = leadLength; i < codeEnd; ++i)
            if (telno[i] < '1' || telno[i] > '9') return false;
        for (std::size_t i = codeEnd; i < telno.size(); ++i)
            if (isLineBreak(telno[i])) return false;
        prefix = telno.substr(0, codeEnd);
        number = telno.substr(codeEnd);
        return true;
    };
    if (telno[0] == '+') return international(1);
    if (telno.compare(0, 2, "00") == 0) return international(2);
    if (telno.compare(0, 3, "011") == 0) return international(3);
    if (telno[0] == '0') {
        prefix = "0";
        number = telno.substr(1);
        return true;
    }
    prefix.clear();
    number = telno;
    return true;
}

std::vector<std::string> IosAddressBookSeeker::splitTelnos(const std::string& phone) {
    std::string text = phone;
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    std::vector<std::string> tokens;
    tarvo::common::StringFacility::split(text, tokens, " \t");
    return tokens;
}

std::vector<std::string> IosAddressBookSeeker::tidyTelnos(const std::vector<std::string>& tokens) {
    std::vector<std::string> ordered = tokens;
    std::stable_sort(ordered.begin(), ordered.end(), telnoLengthCompare);
    std::set<std::string> accepted;
    std::vector<std::string> tidy;
    for (const std::string& token : ordered) {
        std::string prefix, number;
        if (!anatomiseTelno(token, prefix, number) || number.size() <= 5) continue;
        if (accepted.count(number)) continue;
        bool inside = false;
        for (const std::string& earlier : accepted)
            if (earlier.find(number) != std::string::npos) {
                inside = true;
                break;
            }
        if (inside) continue;
        accepted.insert(number);
        tidy.push_back(number);
    }
    return tidy;
}

} // namespace iab
} // namespace sqlite
} // namespace tarvo
