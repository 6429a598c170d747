#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/format/Database.h>
#include "SqliteFixture.h"
#include "format/TableBtree.h"
#include "TestKit.h"

using tarvo::common::Incident;
using tarvo::sqlite::Database;
using tarvo::sqlite::Entity;
using tarvo::sqlite::TableBtree;

namespace {

std::set<unsigned> dbstatPages(testkit::SqliteFixture& db, const std::string& name,
                               const char* pageType) {
    std::set<unsigned> pages;
    for (const testkit::Row& row :
         db.query("SELECT pageno FROM dbstat WHERE name = ? AND pagetype = ?", {name, pageType}))
        pages.insert(static_cast<unsigned>(row.at(0).integer));
    return pages;
}

unsigned rootOf(testkit::SqliteFixture& db, const std::string& name) {
    return static_cast<unsigned>(
        db.query("SELECT rootpage FROM sqlite_master WHERE name = ?", {name}).at(0).at(0).integer);
}

// Walks `root` of the closed database file at `path`.
TableBtree walk(const std::string& path, unsigned root, Incident& incident) {
    Database database;
    database.open(path, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    TableBtree tree(Entity::OBTAIN_WAY_SQL);
    tree.setRootPage(root);
    tree.collect(database, incident);
    return tree;
}

// A chat table of three levels, fragmented the way a phone's database is: filled in order,
// a range and a scattering of rows deleted, then rows inserted at random places.
void buildFragmentedChat(testkit::SqliteFixture& db) {
    db.exec("CREATE TABLE chat (id INTEGER PRIMARY KEY, msg TEXT, t INTEGER)");
    db.exec("BEGIN");
    for (int i = 1; i <= 3000; ++i)
        db.run("INSERT INTO chat (id, msg, t) VALUES (?, ?, ?)",
               {i, std::string(30 + i % 70, static_cast<char>('a' + i % 26)), i * 7});
    db.exec("COMMIT");
    db.deleteRows("chat", "id BETWEEN 400 AND 1400");
    db.deleteRows("chat", "id % 7 = 0");
    std::mt19937 random(20261214);
    db.exec("BEGIN");
    for (int i = 0; i < 1500; ++i) {
        int id = static_cast<int>(random() % 6000) + 1;
        db.run("INSERT OR IGNORE INTO chat (id, msg, t) VALUES (?, ?, ?)",
               {id, std::string(random() % 120, 'z'), id});
    }
    db.exec("COMMIT");
}

struct Layout {
    unsigned pageSize;
    unsigned reservedBytes;
};

class FragmentedTable : public ::testing::TestWithParam<Layout> {};

TEST_P(FragmentedTable, CollectsTheLeavesSqliteSees) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = GetParam().pageSize;
    options.reservedBytes = GetParam().reservedBytes;
    testkit::SqliteFixture db(dir.file("MM.sqlite"), options);
    buildFragmentedChat(db);
    const std::set<unsigned> leaves = dbstatPages(db, "chat", "leaf");
    const std::set<unsigned> interiors = dbstatPages(db, "chat", "internal");
    const unsigned root = rootOf(db, "chat");
    // The case that matters: interior pages whose cells lie between freeblocks.
    unsigned withFreeblocks = 0;
    for (unsigned page : interiors)
        if (testkit::getBigEndian(db.path(), (page - 1ull) * options.pageSize + 1, 2) != 0)
            ++withFreeblocks;
    db.close();
    ASSERT_GT(withFreeblocks, 0u);
    ASSERT_GT(interiors.size(), 2u);
    ASSERT_GT(leaves.size(), 100u);

    Incident incident;
    TableBtree tree = walk(db.path(), root, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(tree.getLeafPageNumbers(), leaves);
    EXPECT_EQ(tree.getInteriorPageNumbers(), interiors);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FragmentedTable,
                         ::testing::Values(Layout{512, 0}, Layout{1024, 32}, Layout{512, 12}),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             return "page" + std::to_string(info.param.pageSize) + "reserved" +
                                    std::to_string(info.param.reservedBytes);
                         });

TEST(TableBtreeTest, SchemaTableOnPageOneReadsItsHeaderAfterTheFileHeader) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = 512;
    testkit::SqliteFixture db(dir.file("sms.db"), options);
    for (int i = 0; i < 60; ++i)
        db.exec("CREATE TABLE table_with_a_long_name_" + std::to_string(i) +
                " (first_column INTEGER, second_column TEXT, third_column BLOB)");
    const std::set<unsigned> leaves = dbstatPages(db, "sqlite_schema", "leaf");
    const std::set<unsigned> interiors = dbstatPages(db, "sqlite_schema", "internal");
    db.close();
    ASSERT_EQ(interiors, (std::set<unsigned>{1}));

    Incident incident;
    TableBtree tree = walk(db.path(), 1, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(tree.getLeafPageNumbers(), leaves);
    EXPECT_EQ(tree.getInteriorPageNumbers(), interiors);
}

TEST(TableBtreeTest, NamesRootsAndValidBits) {
    TableBtree tree(Entity::OBTAIN_WAY_CARVED);
    EXPECT_EQ(tree.getRootPage(), 0u);
    EXPECT_EQ(tree.getValidFlags(), 0u);
    tree.setTblName("Chat_0123");
    tree.setRootPage(7);
    EXPECT_EQ(tree.getTblName(), "Chat_0123");
    EXPECT_EQ(tree.getRootPage(), 7u);
    EXPECT_EQ(tree.getValidFlags(), TableBtree::TBL_NAME_BIT | TableBtree::ROOT_PAGE_BIT);
    EXPECT_EQ(TableBtree::TBL_NAME_BIT, 4u);
    EXPECT_EQ(TableBtree::ROOT_PAGE_BIT, 8u);
    EXPECT_EQ(tree.getObtainWay(), 2);
}

// A small two-level table and its index, to damage by hand.
class DamagedTree : public ::testing::Test {
protected:
    void SetUp() override {
        options.pageSize = 512;
        db = std::make_unique<testkit::SqliteFixture>(dir.file("tree.db"), options);
        db->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
                 "CREATE TABLE small (v);"
                 "INSERT INTO small VALUES (1);");
        db->exec("BEGIN");
        for (int i = 1; i <= 40; ++i)
            db->run("INSERT INTO t (id, v) VALUES (?, ?)", {i, std::string(100, 'x')});
        db->exec("COMMIT");
        db->exec("CREATE INDEX t_v ON t (v)");
        root = rootOf(*db, "t");
        smallRoot = rootOf(*db, "small");
        indexRoot = rootOf(*db, "t_v");
        leaves = dbstatPages(*db, "t", "leaf");
        const std::set<unsigned> interiors = dbstatPages(*db, "t", "internal");
        pages = db->pageCount();
        db->close();
        ASSERT_EQ(interiors, (std::set<unsigned>{root}));
        cells = static_cast<unsigned>(testkit::getBigEndian(path(), offset(root) + 3, 2));
        ASSERT_GE(cells, 2u);
    }

    std::string path() const { return db->path(); }
    unsigned long long offset(unsigned page) const { return (page - 1ull) * options.pageSize; }
    // Page offset of the i-th cell of the root.
    unsigned cellOffset(unsigned i) const {
        return static_cast<unsigned>(testkit::getBigEndian(path(), offset(root) + 12 + 2 * i, 2));
    }
    unsigned leftChild(unsigned i) const {
        return static_cast<unsigned>(testkit::getBigEndian(path(), offset(root) + cellOffset(i), 4));
    }
    void setLeftChild(unsigned i, unsigned child) {
        testkit::putBigEndian(path(), offset(root) + cellOffset(i), 4, child);
    }
    unsigned rightMost() const {
        return static_cast<unsigned>(testkit::getBigEndian(path(), offset(root) + 8, 4));
    }
    void setRightMost(unsigned child) { testkit::putBigEndian(path(), offset(root) + 8, 4, child); }

    testkit::TempDir dir;
    testkit::SqliteOptions options;
    std::unique_ptr<testkit::SqliteFixture> db;
    unsigned root = 0, smallRoot = 0, indexRoot = 0, pages = 0, cells = 0;
    std::set<unsigned> leaves;
};

TEST_F(DamagedTree, IntactTreeAndOtherRoots) {
    Incident incident;
    TableBtree tree = walk(path(), root, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(tree.getLeafPageNumbers(), leaves);
    EXPECT_EQ(tree.getInteriorPageNumbers(), (std::set<unsigned>{root}));

    // A second walk adds to the sets.
    Database database;
    database.open(path(), incident);
    tree.setRootPage(smallRoot);
    tree.collect(database, incident);
    EXPECT_TRUE(incident.succeeded());
    EXPECT_EQ(tree.getLeafPageNumbers().size(), leaves.size() + 1);

    TableBtree leafRoot = walk(path(), smallRoot, incident);
    EXPECT_TRUE(incident.succeeded());
    EXPECT_EQ(leafRoot.getLeafPageNumbers(), (std::set<unsigned>{smallRoot}));
    EXPECT_TRUE(leafRoot.getInteriorPageNumbers().empty());

    TableBtree index = walk(path(), indexRoot, incident);
    EXPECT_TRUE(incident.succeeded());
    EXPECT_TRUE(index.getLeafPageNumbers().empty());
    EXPECT_TRUE(index.getInteriorPageNumbers().empty());
}

TEST_F(DamagedTree, BadRootPages) {
    struct Case {
        unsigned root;
        std::string message;
    };
    const Case cases[] = {
        {0, "pageNumber is 0!"},
        {pages + 1, "pageNumber[" + std::to_string(pages + 1) + "] overflow!"},
        {0xFFFFFFFFu, "pageNumber[4294967295] overflow!"},
    };
    for (const Case& c : cases) {
        Incident incident;
        TableBtree tree = walk(path(), c.root, incident);
        EXPECT_EQ(incident.getCode(), -1);
        EXPECT_EQ(incident.getMessage(), c.message);
        EXPECT_EQ(incident.getFunctionName(), "getPageInDatabaseData");
        EXPECT_TRUE(tree.getLeafPageNumbers().empty());
        EXPECT_TRUE(tree.getInteriorPageNumbers().empty());
    }
}

TEST_F(DamagedTree, SelfReference) {
    setLeftChild(0, root);
    Incident incident;
    TableBtree tree = walk(path(), root, incident);
    EXPECT_EQ(incident.getCode(), -1);
    EXPECT_EQ(incident.getMessage(),
              "pageNumber[" + std::to_string(root) + "] already in interior node!");
    EXPECT_EQ(incident.getFunctionName(), "processPage");
}

TEST_F(DamagedTree, BadLeftChildrenAreSkipped) {
    const unsigned lost0 = leftChild(0), lost1 = leftChild(1);
    setLeftChild(0, 0);
    setLeftChild(1, pages + 5);
    Incident incident;
    TableBtree tree = walk(path(), root, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    std::set<unsigned> expected = leaves;
    expected.erase(lost0);
    expected.erase(lost1);
    EXPECT_EQ(tree.getLeafPageNumbers(), expected);
}

TEST_F(DamagedTree, BadRightMostChildFailsTheWalk) {
    const unsigned lost = rightMost();
    setRightMost(pages + 1);
    Incident incident;
    TableBtree tree = walk(path(), root, incident);
    EXPECT_EQ(incident.getCode(), -1);
    EXPECT_EQ(incident.getMessage(), "pageNumber[" + std::to_string(pages + 1) + "] overflow!");
    std::set<unsigned> expected = leaves;
    expected.erase(lost);
    EXPECT_EQ(tree.getLeafPageNumbers(), expected); // what was found stays
}

TEST_F(DamagedTree, DamagedInteriorHeaderAndCells) {
    struct Case {
        const char* name;
        std::function<void()> damage;
        long long code;
        std::string message;
    };
    const unsigned usable = options.pageSize;
    const Case cases[] = {
        {"content offset at the usable end",
         [this, usable] { testkit::putBigEndian(path(), offset(root) + 5, 2, usable); },
         -2, "cellContentOffset[512] over pageLength[512]!"},
        {"pointer array past the page",
         [this] { testkit::putBigEndian(path(), offset(root) + 3, 2, 300); },
         -2, "cells[300] too big!"},
        {"cell pointer near the page end",
         [this, usable] {
             testkit::putBigEndian(path(), offset(root) + 12, 2, usable - 4);
         },
         -2, "Parse table b-tree interior cell fail, because buffLength[4] < 5!"},
        {"cell pointer past the page",
         [this] { testkit::putBigEndian(path(), offset(root) + 12, 2, 0xFFFF); },
         -2, "Parse table b-tree interior cell fail, because buffLength[0] < 5!"},
        {"key runs off the page",
         [this, usable] {
             testkit::putBigEndian(path(), offset(root) + 12, 2, usable - 6);
             testkit::patchBytes(path(), offset(root) + usable - 6,
                                 {0, 0, 0, 2, 0x81, 0x81});
         },
         -2, "parse varint overflow!"},
    };
    const std::vector<unsigned char> original = testkit::readBytes(path());
    for (const Case& c : cases) {
        testkit::writeBytes(path(), original);
        c.damage();
        Incident incident;
        TableBtree tree = walk(path(), root, incident);
        EXPECT_EQ(incident.getCode(), c.code) << c.name;
        EXPECT_EQ(incident.getMessage(), c.message) << c.name;
        EXPECT_EQ(tree.getInteriorPageNumbers(), (std::set<unsigned>{root})) << c.name;
        EXPECT_TRUE(tree.getLeafPageNumbers().empty()) << c.name;
    }
}

// Rewrites pages first..first+count-1 of a file as a chain of empty interior pages, each
// pointing at the next through its right-most child, ending in an empty leaf.
void makeInteriorChain(const std::string& path, unsigned pageSize, unsigned first, unsigned count) {
    for (unsigned i = 0; i <= count; ++i) {
        unsigned page = first + i;
        std::vector<unsigned char> header(12, 0);
        header[0] = i < count ? 0x05 : 0x0D;
        header[5] = static_cast<unsigned char>((pageSize - 16) >> 8); // content offset
        header[6] = static_cast<unsigned char>((pageSize - 16) & 0xFF);
        if (i < count) {
            unsigned next = page + 1;
            header[8] = static_cast<unsigned char>(next >> 24);
            header[9] = static_cast<unsigned char>(next >> 16);
            header[10] = static_cast<unsigned char>(next >> 8);
            header[11] = static_cast<unsigned char>(next);
        }
        testkit::patchBytes(path, (page - 1ull) * pageSize, header);
    }
}

TEST(TableBtreeTest, InteriorPageLimit) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = 512;
    testkit::SqliteFixture db(dir.file("deep.db"), options);
    db.exec("CREATE TABLE filler (v BLOB)");
    db.run("INSERT INTO filler VALUES (?)", {testkit::Value::blob(std::string(120 * 512, 'f'))});
    ASSERT_GT(db.pageCount(), 110u);
    db.close();
    const std::vector<unsigned char> original = testkit::readBytes(db.path());

    makeInteriorChain(db.path(), 512, 5, 100);
    Incident incident;
    TableBtree full = walk(db.path(), 5, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(full.getInteriorPageNumbers().size(), 100u);
    EXPECT_EQ(full.getLeafPageNumbers(), (std::set<unsigned>{105}));

    testkit::writeBytes(db.path(), original);
    makeInteriorChain(db.path(), 512, 5, 101);
    TableBtree tooDeep = walk(db.path(), 5, incident);
    EXPECT_EQ(incident.getCode(), -1);
    EXPECT_EQ(incident.getMessage(), "Interior node num[101] too many!");
    EXPECT_EQ(incident.getFunctionName(), "processPage");
    EXPECT_EQ(tooDeep.getInteriorPageNumbers().size(), 101u);
    EXPECT_TRUE(tooDeep.getLeafPageNumbers().empty());
}

} // namespace
