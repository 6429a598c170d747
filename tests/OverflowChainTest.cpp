// Overflow chains that lead astray. A damaged pointer names as a chain's next page one that
// cannot be it (page 1, a page the chain passed, a b-tree page, a page past the file or past
// what the payload needs); the chain stops there and nothing of that page is the payload's.
// The walk itself, then the carver's rebuild of a row whose chain leads astray.

#include "carve/RecordInspector.h"
#include "carve/TableBtreeRows.h"
#include "format/OverflowChain.h"

#include "CutRowKit.h"
#include "SmsDbGenerator.h"
#include "TestKit.h"

#include <valtrix/base/Incident.h>
#include <valtrix/format/Database.h>
#include <valtrix/format/FieldValue.h>
#include <valtrix/format/Table.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using tarvo::common::Incident;
using tarvo::sqlite::Database;
using tarvo::sqlite::OverflowChain;
using tarvo::sqlite::Record;
using tarvo::sqlite::RecordInspector;
using tarvo::sqlite::TableBtreeRows;
using testkit::ChainAstray;

namespace {

// ---- The walk ----

// A file of 8 pages of 512 bytes whose payload of 2 * 508 + 100 bytes continues on pages 3, 5
// and 6.
class ChainImage {
public:
    static const unsigned PAGE = 512;
    static const unsigned PAGES = 8;
    static const unsigned long long BYTES = 2 * (PAGE - 4) + 100;

    ChainImage() : bytes(PAGE * PAGES, 0x41) {
        setNext(3, 5);
        setNext(5, 6);
        setNext(6, 0);
    }
    void setNext(unsigned page, unsigned next) {
        for (unsigned i = 0; i < 4; ++i) at(page)[i] = static_cast<unsigned char>(next >> (24 - 8 * i));
    }
    unsigned char* at(unsigned page) { return bytes.data() + (page - 1) * PAGE; }

    std::vector<unsigned int> follow(unsigned first, bool& whole, unsigned long long overflowBytes = BYTES,
                                     OverflowChain::MayFollow mayFollow = OverflowChain::MayFollow()) {
        const OverflowChain chain(PAGES, PAGE, [this](unsigned page) -> const unsigned char* { return at(page); },
                                  std::move(mayFollow));
        std::vector<unsigned int> pages;
        whole = chain.follow(first, overflowBytes, pages);
        return pages;
    }

private:
    std::vector<unsigned char> bytes;
};

TEST(OverflowChain, StopsBeforeThePageThatCannotBeItsNext) {
    const std::vector<unsigned int> sound{3, 5, 6};
    const std::vector<unsigned int> twoPages{3, 5};
    const struct {
        const char* what;
        std::function<void(ChainImage&)> damage;
        unsigned first;
        std::vector<unsigned int> pages;
        bool whole;
    } cases[] = {
        {"sound", [](ChainImage&) {}, 3, sound, true},
        {"names itself", [](ChainImage& image) { image.setNext(5, 5); }, 3, twoPages, false},
        {"names a page it passed", [](ChainImage& image) { image.setNext(5, 3); }, 3, twoPages, false},
        {"names page 1", [](ChainImage& image) { image.setNext(5, 1); }, 3, twoPages, false},
        {"names a page past the file", [](ChainImage& image) { image.setNext(5, 9); }, 3, twoPages, false},
        {"ends before the payload does", [](ChainImage& image) { image.setNext(5, 0); }, 3, twoPages, false},
        {"runs longer than the payload", [](ChainImage& image) { image.setNext(6, 7); }, 3, twoPages, false},
        {"table leaf", [](ChainImage& image) { image.at(6)[0] = 0x0D; }, 3, twoPages, false},
        {"table interior", [](ChainImage& image) { image.at(6)[0] = 0x05; }, 3, twoPages, false},
        {"index leaf", [](ChainImage& image) { image.at(6)[0] = 0x0A; }, 3, twoPages, false},
        {"index interior", [](ChainImage& image) { image.at(6)[0] = 0x02; }, 3, twoPages, false},
        {"first page is page 1", [](ChainImage&) {}, 1, {}, false},
        {"first page is none", [](ChainImage&) {}, 0, {}, false},
    };
    for (const auto& c : cases) {
        ChainImage image;
        c.damage(image);
        bool whole = !c.whole;
        EXPECT_EQ(image.follow(c.first, whole), c.pages) << c.what;
        EXPECT_EQ(whole, c.whole) << c.what;
    }
}

TEST(OverflowChain, TakesThePagesThePayloadNeedsAndTheReadersOwnTest) {
    ChainImage image;
    bool whole = false;
    // Bytes that fill two pages exactly end on the second, which names the third: not this chain's.
    EXPECT_EQ(image.follow(3, whole, 2 * (ChainImage::PAGE - 4)), (std::vector<unsigned int>{3}));
    EXPECT_FALSE(whole);
    image.setNext(5, 0);
    EXPECT_EQ(image.follow(3, whole, 2 * (ChainImage::PAGE - 4)), (std::vector<unsigned int>{3, 5}));
    EXPECT_TRUE(whole);
    // No bytes past the local part: no page.
    EXPECT_TRUE(image.follow(3, whole, 0).empty());
    EXPECT_TRUE(whole);
    // A page the reader refuses ends the chain as well.
    image.setNext(5, 6);
    EXPECT_EQ(image.follow(3, whole, ChainImage::BYTES, [](unsigned page, const unsigned char*) { return page != 6; }),
              (std::vector<unsigned int>{3, 5}));
    EXPECT_FALSE(whole);
}

// A loop far down a long chain ends it too: a chain over every page but the first, the last
// page naming one in the middle.
TEST(OverflowChain, ALoopFarDownALongChainEndsIt) {
    const unsigned pageSize = 512, pages = 300;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(pageSize) * pages, 0x41);
    auto setNext = [&](unsigned page, unsigned next) {
        for (unsigned i = 0; i < 4; ++i)
            bytes[(page - 1) * pageSize + i] = static_cast<unsigned char>(next >> (24 - 8 * i));
    };
    for (unsigned page = 2; page < pages; ++page) setNext(page, page + 1);
    setNext(pages, 150);
    const OverflowChain chain(pages, pageSize, [&](unsigned page) -> const unsigned char* {
        return bytes.data() + static_cast<std::size_t>(page - 1) * pageSize;
    });
    std::vector<unsigned int> followed;
    EXPECT_FALSE(chain.follow(2, 1000ULL * (pageSize - 4), followed));
    ASSERT_EQ(followed.size(), pages - 1u);
    EXPECT_EQ(followed.back(), pages);
}

// ---- The carver ----

std::string messageDdl(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    std::string ddl;
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = 'message'", -1, &statement, nullptr);
    if (statement && sqlite3_step(statement) == SQLITE_ROW)
        ddl = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ddl;
}

// The text the carver's own reader rebuilds of the message at `place` of `file`.
std::string rebuiltText(const std::string& file, const testkit::CellPlace& place, bool& cut) {
    Database database;
    Incident incident;
    database.open(file, incident);
    database.getData(incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    const tarvo::sqlite::schema::Table table = tarvo::sqlite::schema::Table::parse(messageDdl(file));
    const std::shared_ptr<RecordInspector> inspector = RecordInspector::deduce(database, table, true);
    const std::shared_ptr<Record> record = TableBtreeRows::readCell(database, *inspector, place.page, place.offset);
    if (!record) {
        ADD_FAILURE() << file << ": no record rebuilt";
        return std::string();
    }
    cut = record->isCut();
    const tarvo::sqlite::FieldValue* text = record->findFieldValue(Record::FieldName("text"));
    return text && text->isText() ? text->getTextValue() : std::string();
}

// The carver rebuilds the row of a long message whose first overflow page names itself, page 1
// or the row's own leaf with the text its own pages hold, in whole characters, and no byte of
// the page the pointer names; the sound file's row whole.
TEST(OverflowChainCarving, ARowWhoseChainLeadsAstrayKeepsWhatItsOwnPagesHold) {
    testkit::TempDir dir;
    const testkit::SmsLongText made = testkit::makeSmsDbWithLongText(dir.file("intact.db"));
    const testkit::SmsDbMessage& message = made.message();
    const testkit::CellPlace place = testkit::cellPlace(dir.file("intact.db"), "message", message.rowId, "");
    ASSERT_GT(place.page, 0u);
    bool cut = true;
    EXPECT_EQ(rebuiltText(dir.file("intact.db"), place, cut), message.text);
    EXPECT_FALSE(cut);

    for (ChainAstray to : {ChainAstray::OwnPage, ChainAstray::PageOne, ChainAstray::RowsLeaf}) {
        SCOPED_TRACE(testkit::chainAstrayName(to));
        const std::string file = dir.file(testkit::chainAstrayName(to) + ".db");
        const testkit::AstrayChain astray =
            testkit::makeAstrayChainCopy(dir.file("intact.db"), file, "message", message.rowId, message.text, to);
        ASSERT_LT(astray.surviving.size(), message.text.size());
        cut = false;
        EXPECT_EQ(rebuiltText(file, place, cut), astray.surviving);
        EXPECT_TRUE(cut);
    }
}

} // namespace
