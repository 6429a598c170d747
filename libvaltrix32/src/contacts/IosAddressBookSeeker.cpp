#include <valtrix/contacts/IosAddressBookSeeker.h>

#include "sql/LogAppliedCopy.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include <valtrix/base/CommonException.h>
#include <valtrix/base/StringFacility.h>
#include <valtrix/base/Timer.h>
#include <valtrix/carve/CutRows.h>
#include <valtrix/carve/MadeUpBytes.h>
#include <valtrix/carve/RecordFilter.h>
#include <valtrix/carve/SeekEventHandler.h>
#include <valtrix/carve/SqliteDatabaseSeeker.h>
#include <valtrix/format/FieldValue.h>
#include <valtrix/format/Record.h>
#include <valtrix/format/RecordSkippedHead.h>
#include <valtrix/sql/SqliteAssistant.h>

#include <sqlite3.h>

#include "carve/StoredTableDefinition.h"
#include "contacts/EmailText.h"
#include "contacts/TelnoText.h"
#include "format/FilePageMap.h"
#include "format/ImagePages.h"
#include "format/SqliteFacility.h"
#include "format/TableBtree.h"

using tarvo::sqlite::iab::AbPersonFullTextSearchContent;
using tarvo::sqlite::iab::IosAddressBookSeeker;
using tarvo::sqlite::iab::EmailText;
using tarvo::sqlite::iab::TelnoText;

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

// Order of the records found: ascending docid, records without one last; of one docid the
// live record first.
bool AbPersonFullTextSearchContentCompare(const std::shared_ptr<AbPersonFullTextSearchContent>& a,
                                          const std::shared_ptr<AbPersonFullTextSearchContent>& b) {
    const bool aHas = a->isValid(AbPersonFullTextSearchContent::DOCID_BIT);
    const bool bHas = b->isValid(AbPersonFullTextSearchContent::DOCID_BIT);
    if (aHas && bHas) {
        if (a->getDocid() != b->getDocid()) return a->getDocid() < b->getDocid();
        return a->getDeletedStatus() == 1 && b->getDeletedStatus() != 1;
    }
    return aHas && !bHas;
}

// The stored definition with its columns without a type carved as text. SQLite would keep a
// value of any storage class there, but the full-text module stores the text the address book
// gives it; and a column that takes every serial type lets every byte of every page start a
// candidate, which makes the pass several times slower (and brings more junk) for values that
// do not occur.
tarvo::sqlite::schema::Table withTextColumns(const tarvo::sqlite::schema::Table& stored) {
    tarvo::sqlite::schema::Table table(stored.getTableName());
    for (unsigned int i = 0; i < stored.getFieldNum(); ++i) {
        const tarvo::sqlite::schema::Field& field = stored.getFieldByFieldIndex(i);
        if (field.getDeclaredType().empty())
            table.pushBack(tarvo::sqlite::schema::Field(i, field.getFieldName(), "TEXT"));
        else
            table.pushBack(field);
    }
    return table;
}

// Drops from a sorted list the copies that repeat the live record of their docid value for
// value: older images of the same row (on a page that became an interior or a free page, or
// in free space the row was moved out of) are no second contact. Copies whose values differ,
// such as an edited contact's earlier version, stay.
// Whether two records are the same version of a row: the same docid (looked up by it), read
// or not alike, and the same values.
bool sameVersion(const AbPersonFullTextSearchContent& a, const AbPersonFullTextSearchContent& b) {
    using Content = AbPersonFullTextSearchContent;
    return a.isValid(Content::DOCID_BIT) == b.isValid(Content::DOCID_BIT) && a.sameValues(b);
}

void dropStaleCopies(ContentList& sorted) {
    using Content = AbPersonFullTextSearchContent;
    std::size_t kept = 0;
    const Content* live = nullptr;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const Content& c = *sorted[i];
        const bool hasDocid = c.isValid(Content::DOCID_BIT);
        if (!hasDocid || !live || live->getDocid() != c.getDocid()) live = nullptr;
        if (hasDocid && c.getDeletedStatus() == 1) {
            live = &c;
        } else if (live && c.sameValues(*live)) {
            continue;
        }
        if (kept != i) sorted[kept] = std::move(sorted[i]);
        ++kept;
    }
    sorted.resize(kept);
}

// Adds to a sorted list (live records before the other copies of their docid) the live
// records of `bare` whose docid the list holds only as deleted copies, then drops the copies
// that repeat a live record of their docid (see dropStaleCopies). The copy is the earlier
// version of a person still there: without the live record it would stand for them as a
// deleted person. A bare record whose copies were all stale is left out again.
void addBareLive(ContentList& sorted, ContentList& bare) {
    using Content = AbPersonFullTextSearchContent;
    if (bare.empty()) return dropStaleCopies(sorted);
    std::set<long long> liveDocids, copyDocids;
    for (const auto& content : sorted) {
        if (!content->isValid(Content::DOCID_BIT)) continue;
        (content->getDeletedStatus() == 1 ? liveDocids : copyDocids).insert(content->getDocid());
    }
    std::set<const Content*> added;
    for (auto& content : bare) {
        const long long docid = content->getDocid();
        if (liveDocids.count(docid) || !copyDocids.count(docid)) continue;
        liveDocids.insert(docid);  // once, though the live record was read twice
        added.insert(content.get());
        sorted.push_back(std::move(content));
    }
    bare.clear();
    if (!added.empty()) std::stable_sort(sorted.begin(), sorted.end(), AbPersonFullTextSearchContentCompare);
    dropStaleCopies(sorted);
    if (added.empty()) return;
    // A live record added is followed by its copies that stayed, if any.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (added.count(sorted[i].get())) {
            const bool copyFollows = i + 1 < sorted.size() && sorted[i + 1]->isValid(Content::DOCID_BIT) &&
                                     sorted[i + 1]->getDocid() == sorted[i]->getDocid();
            if (!copyFollows) continue;
        }
        if (kept != i) sorted[kept] = std::move(sorted[i]);
        ++kept;
    }
    sorted.resize(kept);
}

// Drops from a list the records without a docid (their cell's first bytes were written over)
// that repeat, value for value, a record with one or an earlier record without one: the same
// row found whole elsewhere (in the log's older page images, or on another page) is no second
// contact.
void dropUnnumberedRepeats(ContentList& list) {
    using Content = AbPersonFullTextSearchContent;
    // Most lists hold few records without a docid, or none: only those are indexed, by their
    // names, and every other record is looked up among them.
    std::vector<std::size_t> unnumbered;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!list[i]->isValid(Content::DOCID_BIT)) unnumbered.push_back(i);
    if (unnumbered.empty()) return;
    auto key = [](const Content& c) {
        const std::hash<std::string> hash;
        return hash(c.getC0First()) * 31 + hash(c.getC1Last());
    };
    std::unordered_multimap<std::size_t, std::size_t> byName;  // name hash -> index in list
    for (std::size_t i : unnumbered) byName.emplace(key(*list[i]), i);
    std::vector<char> repeat(list.size(), 0);
    auto dropRepeatsOf = [&](std::size_t kept) {
        const Content& c = *list[kept];
        for (auto range = byName.equal_range(key(c)); range.first != range.second; ++range.first) {
            const std::size_t other = range.first->second;
            if (other != kept && !repeat[other] && (c.isValid(Content::DOCID_BIT) || other > kept) &&
                list[other]->sameValues(c))
                repeat[other] = 1;
        }
    };
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i]->isValid(Content::DOCID_BIT)) dropRepeatsOf(i);
    for (std::size_t i : unnumbered)
        if (!repeat[i]) dropRepeatsOf(i);
    std::size_t next = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (repeat[i]) continue;
        if (next != i) list[next] = std::move(list[i]);
        ++next;
    }
    list.resize(next);
}

} // namespace

// Passes on the carved records that carry a name as text: a first, last, nick or display
// name, or only a company (the phone shows such a contact by its company). With the file's
// own definition a record must also hold every column: the full-text module writes each row
// whole, while a shorter record of another table could fit the first columns.
class NativeAbPFTSCFilter : public tarvo::sqlite::RecordFilter {
public:
    NativeAbPFTSCFilter(const AbPersonFullTextSearchContent::Layout& layout, int lastColumn)
        : lastColumn(lastColumn) {
        using Content = AbPersonFullTextSearchContent;
        for (unsigned long long bit : {Content::C0FIRST_BIT, Content::C1LAST_BIT, Content::C11NICKNAME_BIT,
                                       Content::C14DISPLAYNAME_BIT, Content::C6ORGANIZATION_BIT})
            if (const tarvo::sqlite::Record::FieldName* column = layout.column(bit)) names.push_back(*column);
    }

    bool check(const std::shared_ptr<tarvo::sqlite::Record>& record) const override {
        if (lastColumn >= 0 && !record->findFieldValue(static_cast<unsigned int>(lastColumn))) return false;
        for (const tarvo::sqlite::Record::FieldName& name : names) {
            const tarvo::sqlite::FieldValue* value = record->findFieldValue(name);
            if (value && value->isText()) return true;
        }
        return false;
    }

private:
    std::vector<tarvo::sqlite::Record::FieldName> names;
    int lastColumn;  // the column every record must hold, -1 for none
};

// One carving thread's collector: translates each record, marks it live or deleted by the
// page's cell pointers, checks its e-mail, tidies its phone numbers and keeps the usable ones.
class NativeAbPFTSCSeekEventHandler : public tarvo::sqlite::SeekEventHandler {
public:
    // `logCopy`: the copy with the log applied when the image is that copy (its older page
    // images follow the database's pages), else null.
    NativeAbPFTSCSeekEventHandler(std::shared_ptr<char> databaseData, unsigned int pageSize,
                                  unsigned int usableSize, std::shared_ptr<const tarvo::sqlite::FilePageMap> freePages,
                                  std::shared_ptr<const std::set<unsigned int>> tableLeaves,
                                  const AbPersonFullTextSearchContent::Layout& layout,
                                  const tarvo::sqlite::LogAppliedCopy* logCopy)
        : databaseData(std::move(databaseData)), pageSize(pageSize), usableSize(usableSize),
          freePages(std::move(freePages)), tableLeaves(std::move(tableLeaves)), layout(layout), logCopy(logCopy) {}
    ~NativeAbPFTSCSeekEventHandler() override = default;

    void beforeSeekPage(unsigned int pageNumber) override {
        liveCellOffsets.clear();
        liveRowIdOffsets.clear();
        liveTableLeaf = false;
        otherTablesLeaf = false;
        olderPage = logCopy && logCopy->isOlderPage(pageNumber);
        // Every record of an older page image is an older version, whatever the page's cells:
        // they are not read.
        if (pageNumber == 0 || olderPage) return;
        // A page on the free list holds no live cell, whatever its old header still says.
        if (freePages && freePages->isFree(pageNumber)) return;
        const char* page = databaseData.get() + static_cast<std::size_t>(pageNumber - 1) * pageSize;
        tarvo::common::Incident local;
        auto offsets =
            tarvo::sqlite::SqliteFacility::parseCellOffsetArrayInBtreeTablePage(page, usableSize, local);
        if (!local.succeeded()) return;
        liveTableLeaf = static_cast<unsigned char>(page[pageNumber == 1 ? 100 : 0]) == 0x0D;
        // Which table an older page image of the log was a leaf of is not known: a page the
        // content table freed is soon another table's. Only the records' own shape tells.
        otherTablesLeaf = !olderPage && liveTableLeaf && tableLeaves && tableLeaves->count(pageNumber) == 0;
        liveCellOffsets.assign(offsets.begin(), offsets.end());
        // Where each live cell's rowid starts, read forwards from its pointer. A record's size
        // varint read backwards runs into the cell before it when that cell ends in bytes with
        // the high bit set (any non-ASCII text), which shifts its offset; the rowid behind it
        // is always read back exactly.
        for (unsigned int offset : offsets) {
            unsigned int bytes = 0;
            tarvo::common::Incident varint;
            tarvo::sqlite::SqliteFacility::parseVarint(page + offset, usableSize - offset, bytes, varint);
            if (varint.succeeded()) liveRowIdOffsets.push_back(offset + bytes);
        }
        std::sort(liveCellOffsets.begin(), liveCellOffsets.end());
        std::sort(liveRowIdOffsets.begin(), liveRowIdOffsets.end());
    }

    void afterSeekPage(unsigned int) override {}

    int seekedRecord(std::shared_ptr<tarvo::sqlite::Record>& record) override {
        using Content = AbPersonFullTextSearchContent;
        std::shared_ptr<Content> content = Content::translate(*record, layout);

        if (content->isValid(Content::RECORD_PAGE_OFFSET_BIT)) {
            bool live = std::binary_search(liveCellOffsets.begin(), liveCellOffsets.end(),
                                           content->getRecordPageOffset());
            if (!live) {
                const auto head = record->getRecordSkippedHead();
                live = head && head->isValid(2) &&
                       std::binary_search(liveRowIdOffsets.begin(), liveRowIdOffsets.end(), head->getRowIdOffset());
            }
            // A live cell of another table's page is that table's row, whatever it looks like.
            if (live && otherTablesLeaf) return 0;
            content->setDeletedStatus(live ? 1 : 9);
        } else if (liveTableLeaf) {
            // A live cell's head is always read whole; a record on a table leaf whose head was
            // written over (a freeblock header sits on a freed cell's first bytes) is deleted.
            content->setDeletedStatus(9);
        }

        bool emailOk = false;
        bool emailField = false;  // the row holds an e-mail field, well-formed or not
        if (content->isValid(Content::C16EMAIL_BIT) && !content->isNull(Content::C16EMAIL_BIT)) {
            emailField = true;
            const std::string field = content->getC16Email();
            if (IosAddressBookSeeker::isEmailWellFormed(field)) {
                emailOk = true;
            } else {
                // A person's several addresses share the field, separated by blanks: each is
                // checked on its own, and the row keeps those that pass.
                std::string wellFormed = IosAddressBookSeeker::wellFormedEmails(field);
                emailOk = !wellFormed.empty();
                if (emailOk)
                    content->setC16Email(std::move(wellFormed));
                else
                    content->setNullValue(Content::C16EMAIL_BIT);
            }
        }

        // A long log holds the same version of a person in many of its images: one with the
        // values of a record this thread already kept from an older image passed the same
        // rules (they read only those values), and is dropped as a repeat.
        if (olderPage && heldOlder(*content)) return 1;

        // A live cell of the table is a person, whatever the shape of its fields; the other
        // rules tell people from the byte runs of free space.
        const bool liveRow = !olderPage && content->getDeletedStatus() == 1;
        bool retained = emailOk;
        if (content->isValid(Content::C15PHONE_BIT) && !content->isNull(Content::C15PHONE_BIT)) {
            std::vector<std::string> tokens = IosAddressBookSeeker::splitTelnos(content->getC15Phone());
            // A phone field of three tokens or fewer is too short to be told from stray bytes,
            // unless it is a live row's: iOS keeps a number written with a blank in fewer
            // forms ("(020) 8888-6666 02088886666").
            if (tokens.size() > 3 || (liveRow && !tokens.empty())) {
                content->setTidyTelnos(IosAddressBookSeeker::tidyTelnos(tokens));
                retained = true;
            }
        }
        // A live row cut before its phone and e-mail (its overflow pages lie past the end of a
        // cut file) keeps the columns it still holds, marked partial; one whose e-mail field
        // holds no address of the form checked is still the person's row.
        if (!retained && liveRow && (content->isPartial() || emailField)) retained = true;
        if (!retained) {
            // Kept aside: where a deleted copy of its docid is kept, it shows whose that copy is.
            if (liveRow && content->isValid(Content::DOCID_BIT)) bareLive.push_back(std::move(content));
            return 0;
        }
        if (olderPage) {
            // No version the log replaced is part of the database now.
            content->setDeletedStatus(9);
            // Only the first of this thread's pages is kept (a repeat was dropped above; the
            // others are dropped as repeats when the threads' records are put together anyway),
            // so memory follows the versions.
            olderByDocid.emplace(content->getDocid(), olderAbPFTSCs.size());
            olderAbPFTSCs.push_back(std::move(content));
        } else {
            abPFTSCs.push_back(std::move(content));
        }
        return 1;
    }

    // The records of the database's pages, and those of the log's older page images.
    ContentList& getAbPFTSCs() { return abPFTSCs; }
    ContentList& getOlderAbPFTSCs() { return olderAbPFTSCs; }
    // The live records of the database's pages the rules left out.
    ContentList& getBareLive() { return bareLive; }

private:
    // Whether a record of the older images with the same values came first on this thread.
    bool heldOlder(const AbPersonFullTextSearchContent& content) const {
        for (auto range = olderByDocid.equal_range(content.getDocid()); range.first != range.second; ++range.first)
            if (sameVersion(content, *olderAbPFTSCs[range.first->second])) return true;
        return false;
    }

    std::shared_ptr<char> databaseData;
    unsigned int pageSize;
    unsigned int usableSize;
    // The pages on the file's free list (trunks and leaves). A freed table page keeps its old
    // header and cell pointers, so without this its deleted records would look live.
    std::shared_ptr<const tarvo::sqlite::FilePageMap> freePages;
    // The leaves of the content table's b-tree, when it could be walked from its root.
    std::shared_ptr<const std::set<unsigned int>> tableLeaves;
    const AbPersonFullTextSearchContent::Layout& layout;
    std::vector<unsigned int> liveCellOffsets;   // ascending
    std::vector<unsigned int> liveRowIdOffsets;  // ascending
    bool liveTableLeaf = false;  // the page is a table leaf in use
    bool otherTablesLeaf = false;  // ... of another table
    bool olderPage = false;  // the page is an older page image of the log
    const tarvo::sqlite::LogAppliedCopy* logCopy;
    ContentList abPFTSCs;
    ContentList olderAbPFTSCs;
    ContentList bareLive;
    std::unordered_multimap<long long, std::size_t> olderByDocid;  // olderAbPFTSCs by docid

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

    // The file as stored, and the copy with the log applied: either may be carved alone.
    partialFailures.clear();
    tarvo::common::Incident logIncident;
    if (!openLogApplied(threads, logIncident)) partialFailures.push_back(logIncident.getMessage());
    const bool olderRead = !logApplied || logApplied->olderPagesProblem().empty();
    if (!olderRead) partialFailures.push_back(logApplied->olderPagesProblem());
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
            bytes += static_cast<unsigned long long>(logAppliedDatabase->getImagePages()) *
                     logAppliedDatabase->getPageSize();
        readDatabaseDataDone(timer.elapsed(), bytes);
    }

    parseAbPFTSCTable(incident);
    if (!incident.succeeded()) return;

    if (seekAbPFTSCsStart) seekAbPFTSCsStart(threads);
    timer.start();
    const unsigned int count = seekAbPFTSCs(threads, incident);
    if (incident.succeeded()) keepWhatAstrayRowsHold();
    // Older images of the log the carving could not read again (cut or changed since it was
    // applied) were passed over: what was read is kept, the loss told.
    if (olderRead && logApplied && !logApplied->olderPagesProblem().empty())
        partialFailures.push_back(logApplied->olderPagesProblem());
    if (seekAbPFTSCsDone) seekAbPFTSCsDone(timer.elapsed(), count);
}

std::vector<std::shared_ptr<AbPersonFullTextSearchContent>> IosAddressBookSeeker::getAbPFTSCs() const {
    return abPFTSCs;
}

void IosAddressBookSeeker::reset() {
    database.close();
    database.releaseImage();
    databaseData.reset();
    logAppliedData.reset();
    logAppliedDatabase.reset();
    logApplied.reset();
    abPFTSCs.clear();
}

void IosAddressBookSeeker::parseAbPFTSCTable(tarvo::common::Incident& incident) {
    // The file's own definition, when it has one that names the fields read; the columns
    // differ between iOS versions. The copy with the log applied holds the current schema
    // (the stored file may be no more than its first page while the log has the rest).
    abPFTSCRootPage = 0;
    Database& schemaImage = logAppliedDatabase ? *logAppliedDatabase : database;
    const StoredTableDefinition stored = StoredTableDefinition::find(schemaImage, "ABPersonFullTextSearch_content");
    if (stored.isFound()) {
        try {
            schema::Table table = withTextColumns(schema::Table::parse(stored.getSql()));
            AbPersonFullTextSearchContent::Layout layout = AbPersonFullTextSearchContent::Layout::of(table);
            using Content = AbPersonFullTextSearchContent;
            if (table.check() && layout.column(Content::C0FIRST_BIT) && layout.column(Content::C1LAST_BIT) &&
                layout.column(Content::C15PHONE_BIT)) {
                abPFTSCTable = std::move(table);
                abPFTSCLayout = std::move(layout);
                abPFTSCTableStored = true;
                abPFTSCRootPage = stored.getRootPage();
                return;
            }
        } catch (const std::exception&) {
            // A damaged statement: the fixed definition is carved instead.
        }
    }
    try {
        abPFTSCTable = schema::Table::parse(abPFTSCTableDdl());
        abPFTSCLayout = AbPersonFullTextSearchContent::Layout();
        abPFTSCTableStored = false;
        if (abPFTSCTable.check()) return;
    } catch (const std::exception&) {
        // A statement that does not parse is as unusable as one that fails its check.
    }
    incident.set(-1, "Check 'AbPersonFullTextSearch_content' table fail!", VALTRIX_PLACE);
}

void IosAddressBookSeeker::openDatabase(tarvo::common::Incident& incident) {
    database.open(addressBookDbPath, incident);
}

void IosAddressBookSeeker::readDatabaseData(tarvo::common::Incident& incident) {
    databaseData = database.getData(incident);
}

bool IosAddressBookSeeker::openLogApplied(unsigned int threads, tarvo::common::Incident& incident) {
    logApplied.reset(new LogAppliedCopy(addressBookDbPath, incident, false, threads));
    if (incident.succeeded() && !logApplied->path().empty()) {
        logAppliedDatabase.reset(new Database());
        logAppliedDatabase->open(logApplied->path(), incident);
        logAppliedDatabase->setOlderPages(logApplied->olderPageMap());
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
    // The live records left out, of the database as it is now (the copy with the log applied
    // where there is one).
    ContentList bare;
    if (databaseData) {
        ContentList none;
        stored = carve(database, databaseData, nullptr, threads, none, bare, incident);
        if (!incident.succeeded()) return 0;
    }
    ContentList found;
    if (logAppliedData) {
        ContentList older;
        bare.clear();
        found = carve(*logAppliedDatabase, logAppliedData, logApplied.get(), threads, older, bare, incident);
        if (!incident.succeeded()) return 0;
        // The copy with the log applied is the database now: a record of the log's older page
        // images or of the stored file that it holds alike is the same row, once; the others
        // are older versions, deleted, each once.
        using Content = AbPersonFullTextSearchContent;
        std::multimap<long long, const Content*> byDocid;
        for (const auto& content : found) byDocid.emplace(content->getDocid(), content.get());
        auto addUnheld = [&](ContentList& more) {
            for (auto& content : more) {
                bool held = false;
                for (auto range = byDocid.equal_range(content->getDocid()); !held && range.first != range.second;
                     ++range.first)
                    held = sameVersion(*content, *range.first->second);
                if (held) continue;
                content->setDeletedStatus(9);
                byDocid.emplace(content->getDocid(), content.get());
                found.push_back(std::move(content));
            }
        };
        addUnheld(older);
        addUnheld(stored);
    } else {
        found = std::move(stored);
    }
    // Stable, so copies of one docid stay in page order (the current database's first) and the
    // result does not depend on how the pages were split over the threads.
    std::stable_sort(found.begin(), found.end(), AbPersonFullTextSearchContentCompare);
    dropUnnumberedRepeats(found);
    const bool first = abPFTSCs.empty();
    abPFTSCs.insert(abPFTSCs.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    if (!first) std::stable_sort(abPFTSCs.begin(), abPFTSCs.end(), AbPersonFullTextSearchContentCompare);
    addBareLive(abPFTSCs, bare);
    return static_cast<unsigned int>(abPFTSCs.size());
}

void IosAddressBookSeeker::keepWhatAstrayRowsHold() {
    using tarvo::sqlite::baseapi::SqliteAssistant;
    // The carving follows each chain only as far as it holds together; the rows SQLite reads
    // are judged as the other readers judge them, in the image SQLite reads (the file with its
    // log applied).
    tarvo::common::Incident opened;
    void* db = SqliteAssistant::openDatabaseReadOnly(addressBookDbPath, opened, true);
    if (db == nullptr) return;
    const char* sqliteFile = sqlite3_db_filename(static_cast<sqlite3*>(db), "main");
    const std::string imagePath = sqliteFile && *sqliteFile ? std::string(sqliteFile) : addressBookDbPath;
    CutRows cut;
    std::error_code noSuchFile;
    if (databaseData && std::filesystem::equivalent(imagePath, addressBookDbPath, noSuchFile)) {
        // SQLite reads the file itself (no log lies beside it): the image carved is its image.
        cut = CutRows::read(db, database, MadeUpBytes(), "ABPersonFullTextSearch_content");
    } else {
        Database image;
        image.open(imagePath, opened);
        if (opened.succeeded()) image.getData(opened);
        if (opened.succeeded()) cut = CutRows::read(db, image, MadeUpBytes(), "ABPersonFullTextSearch_content");
        image.close();
        image.releaseImage();
    }
    SqliteAssistant::closeDatabase(db);
    if (cut.empty()) return;
    std::set<long long> astray;
    for (const auto& content : abPFTSCs)
        if (content->getDeletedStatus() == 1 && content->keepWhatItsPagesHold(abPFTSCLayout, cut))
            astray.insert(content->getDocid());
    const std::string part = CutRows::describe(0, 0, "search copy rows", astray.size());
    if (!part.empty()) partialFailures.push_back(part);
}

ContentList IosAddressBookSeeker::carve(Database& image, std::shared_ptr<char> data, const LogAppliedCopy* logCopy,
                                        unsigned int threads, ContentList& older, ContentList& bare,
                                        tarvo::common::Incident& incident) {
    if (threads == 0) threads = 1;
    const unsigned int pageSize = image.getPageSize();
    const unsigned int usableSize = pageSize - image.getReservedSpacePerPage();

    // The table's own pages in this image, when its whole b-tree can be walked.
    std::shared_ptr<const std::set<unsigned int>> tableLeaves;
    if (abPFTSCTableStored && abPFTSCRootPage != 0) {
        TableBtree tree(1);
        tree.setRootPage(abPFTSCRootPage);
        tarvo::common::Incident walk;
        tree.collect(image, walk);
        if (walk.succeeded()) tableLeaves = std::make_shared<const std::set<unsigned int>>(tree.getLeafPageNumbers());
    }

    NativeAbPFTSCFilter filter(abPFTSCLayout,
                               abPFTSCTableStored ? static_cast<int>(abPFTSCTable.getFieldNum()) - 1 : -1);
    const auto freePages = std::make_shared<const FilePageMap>(
        ImagePages(reinterpret_cast<const unsigned char*>(data.get()), image.getPages(), pageSize, image.getOlderPages()),
        usableSize);
    std::vector<std::unique_ptr<NativeAbPFTSCSeekEventHandler>> handlers;
    std::vector<SeekEventHandler*> slots;
    handlers.reserve(threads);
    slots.reserve(threads);
    for (unsigned int i = 0; i < threads; ++i) {
        handlers.push_back(std::make_unique<NativeAbPFTSCSeekEventHandler>(data, pageSize, usableSize, freePages,
                                                                        tableLeaves, abPFTSCLayout, logCopy));
        slots.push_back(handlers.back().get());
    }

    try {
        // Records too long for their page (a long note, many numbers) are followed into their
        // overflow pages and read whole (on the log's older page images, the pages of their
        // moment).
        SqliteDatabaseSeeker seeker(image, abPFTSCTable, &filter, true, logCopy ? &logCopy->pageVersions() : nullptr);
        seeker.seek(threads, seekAbPFTSCProgressIndicator, slots.data(), incident);
    } catch (const std::exception& e) {
        incident.set(-1, e.what(), VALTRIX_PLACE);
    }
    ContentList found;
    if (!incident.succeeded()) return found;
    for (auto& handler : handlers) {
        ContentList& some = handler->getAbPFTSCs();
        found.insert(found.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
        ContentList& earlier = handler->getOlderAbPFTSCs();
        older.insert(older.end(), std::make_move_iterator(earlier.begin()), std::make_move_iterator(earlier.end()));
        ContentList& left = handler->getBareLive();
        bare.insert(bare.end(), std::make_move_iterator(left.begin()), std::make_move_iterator(left.end()));
        handler.reset();
    }
    return found;
}

// ---- Text rules ----

bool IosAddressBookSeeker::isEmailWellFormed(const std::string& email) { return EmailText::isWellFormed(email); }

std::string IosAddressBookSeeker::wellFormedEmails(const std::string& field) { return EmailText::wellFormed(field); }

bool IosAddressBookSeeker::anatomiseTelno(const std::string& token, std::string& prefix, std::string& number) {
    return TelnoText::anatomise(token, prefix, number);
}

std::vector<std::string> IosAddressBookSeeker::splitTelnos(const std::string& phone) { return TelnoText::split(phone); }

std::vector<std::string> IosAddressBookSeeker::tidyTelnos(const std::vector<std::string>& tokens) {
    return TelnoText::tidy(tokens);
}

std::string IosAddressBookSeeker::telnoAsWritten(const std::string& value) { return TelnoText::asWritten(value); }

bool IosAddressBookSeeker::sameTelno(const std::string& a, const std::string& b) { return TelnoText::same(a, b); }

std::string IosAddressBookSeeker::mergedTelno(const std::string& a, const std::string& b) {
    return TelnoText::merged(a, b);
}

} // namespace iab
} // namespace sqlite
} // namespace tarvo
