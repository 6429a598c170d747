#pragma once

#include <cstddef>
#include <vector>

namespace tarvo {
namespace sqlite {

// Writes the pages of a table b-tree whose root is page 1, as SQLite lays one out: for a
// schema table rebuilt from a file's pages. Its leaves are leaf pages the file already holds
// (kept where they are) and leaves made for new rows; the interior pages above them, as many
// levels as the leaves need, end in page 1. New pages (leaves, interior pages, the overflow
// pages of a long row) are numbered from the first page past the file, never on the page that
// holds the byte at 1 GiB (which SQLite leaves unused). Everything is built in memory: the
// caller writes the pages.
class TableBtreeBuilder {
public:
    struct Leaf {
        unsigned int page = 0;
        long long lastKey = 0;  // the largest rowid it holds
    };
    struct Row {
        long long rowid = 0;
        std::vector<unsigned char> record;
    };
    struct Page {
        unsigned int number = 0;
        std::vector<unsigned char> bytes;  // page 1's first 100 bytes are left zero for its header
    };

    // Pages of `pageSize` bytes with `usable` usable bytes; new pages from `firstNewPage` on.
    // `reused`: pages of the file the tree may take first, in the order given (those of a tree
    // it replaces, whose bytes the caller keeps elsewhere).
    TableBtreeBuilder(unsigned int pageSize, unsigned int usable, unsigned int firstNewPage,
                      std::vector<unsigned int> reused = std::vector<unsigned int>());

    // Builds the tree over `leaves` (in key order) and `rows` (in rowid order, after the
    // leaves' keys). With no leaves and rows that fit, page 1 is the one leaf.
    std::vector<Page> build(const std::vector<Leaf>& leaves, const std::vector<Row>& rows);
    // The first page number past the pages built.
    unsigned int nextPage() const { return next; }

    // For a leaf the file holds written anew in place: the cell of `row` when its record stays
    // whole on the page (empty when it would need overflow pages), and `cells` (leaf cells as
    // stored, in rowid order) laid out as table leaf page `pageNumber` in `bytes` (its page's,
    // page 1's first 100 left as they are); false, `bytes` unchanged, when they do not fit.
    std::vector<unsigned char> localLeafCell(const Row& row) const;
    bool layOutLeaf(unsigned int pageNumber, const std::vector<std::vector<unsigned char>>& cells,
                    std::vector<unsigned char>& bytes) const;

private:
    struct Child {
        unsigned int page;
        long long lastKey;
    };
    unsigned int takePage();
    // The cell of `row` on a leaf: its head, its local payload and, when the record is longer,
    // the first of the overflow pages made for the rest (added to `pages`).
    std::vector<unsigned char> leafCell(const Row& row, std::vector<Page>& pages);
    // A page whose b-tree header lies at `headerAt` holding `cells` (in key order), of `type`,
    // with `right` as its right-most child on an interior page.
    void layOut(std::vector<unsigned char>& bytes, unsigned int headerAt, unsigned char type,
                const std::vector<std::vector<unsigned char>>& cells, unsigned int right) const;
    // Whether `cells` fit a page whose header lies at `headerAt` with a header of `headerBytes`.
    bool fits(const std::vector<std::vector<unsigned char>>& cells, unsigned int headerAt, unsigned int headerBytes) const;

    unsigned int pageSize;
    unsigned int usable;
    unsigned int next;
    std::vector<unsigned int> reused;
    std::size_t reusedTaken = 0;
};

} // namespace sqlite
} // namespace tarvo
