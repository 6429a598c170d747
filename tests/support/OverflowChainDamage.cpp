#include "OverflowChainDamage.h"

#include "FileDamageKit.h"
#include "SurvivingRows.h"

#include <cstdint>
#include <set>
#include <stdexcept>
#include <vector>

namespace testkit {

namespace {

struct Candidate {
    std::string table;
    long long rowid = 0;
    unsigned leaf = 0;
    unsigned firstOverflow = 0;
    std::size_t pointerAt = 0;  // the byte of the file whose four bytes are damaged
};

std::uint64_t varint(const std::string& bytes, std::size_t& at) {
    std::uint64_t value = 0;
    for (int i = 0; i < 9 && at < bytes.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[at++]);
        if (i == 8) return (value << 8) | byte;
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0) break;
    }
    return value;
}

unsigned get16(const std::string& bytes, std::size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 8) |
           static_cast<unsigned char>(bytes[at + 1]);
}

// Where on table leaf `leaf` of `image` the cell of `rowid` keeps its first overflow page's
// number (0 when not found).
std::size_t overflowPointerOf(const std::string& image, unsigned pageSize, unsigned leaf, long long rowid) {
    const std::size_t start = static_cast<std::size_t>(leaf - 1) * pageSize;
    const std::size_t head = start + (leaf == 1 ? 100 : 0);
    const unsigned usable = pageSize - static_cast<unsigned char>(image[20]);
    const unsigned cells = get16(image, head + 3);
    for (unsigned i = 0; i < cells; ++i) {
        std::size_t at = start + get16(image, head + 8 + 2 * i);
        if (at >= start + pageSize) continue;
        const std::uint64_t payload = varint(image, at);
        if (static_cast<long long>(varint(image, at)) != rowid) continue;
        // SQLite's split of a table leaf's payload between the page and its overflow pages.
        const std::uint64_t most = usable - 35, least = (usable - 12) * 32 / 255 - 23;
        const std::uint64_t fit = least + (payload - least) % (usable - 4);
        const std::uint64_t local = payload <= most ? payload : fit <= most ? fit : least;
        return local < payload && at + local + 4 <= start + pageSize ? at + local : 0;
    }
    return 0;
}

// The last committed image of a database and its log, as damage to the database's own bytes
// sees it: pageSize 0 where the bytes are no SQLite file (nothing else is then filled in).
struct FileImage {
    unsigned pageSize = 0;
    std::string image;
    std::set<unsigned> held;    // the pages the log's committed frames hold
    std::size_t filePages = 0;  // the pages the file holds

    unsigned char typeOf(unsigned page) const {
        return static_cast<unsigned char>(image[static_cast<std::size_t>(page - 1) * pageSize + (page == 1 ? 100 : 0)]);
    }
    // Where the way down to a row (`pages`, root first, then its overflow pages) ends at the
    // table leaf: its index, or pages.size() where there is none.
    std::size_t leafAt(const std::vector<unsigned>& pages) const {
        std::size_t at = pages.size();
        for (std::size_t i = 0; i < pages.size(); ++i)
            if (typeOf(pages[i]) == 0x0D) at = i;
        return at;
    }
};

FileImage fileImage(const std::string& database, const std::string& log) {
    FileImage file;
    file.pageSize = headerPageSize(database);
    if (file.pageSize == 0) return file;
    file.image = committedImage(database, log);
    file.held = committedLog(log, file.pageSize).pageNumbers;
    file.filePages = database.size() / file.pageSize;
    return file;
}

} // namespace

std::string firstPointerTargetName(FirstPointerTarget target) {
    switch (target) {
    case FirstPointerTarget::Leaf: return "leaf";
    case FirstPointerTarget::PageOne: return "page-1";
    case FirstPointerTarget::Interior: return "interior";
    case FirstPointerTarget::FreeTrunk: return "free-trunk";
    }
    return "?";
}

namespace {

struct Overflowing {
    std::string table;
    long long rowid = 0;
    unsigned leaf = 0, parent = 0;  // parent 0: the leaf is the root
    std::size_t pointerAt = 0;      // in the image
};

struct FirstPointerChoice {
    std::string image;
    unsigned pageSize = 0;
    std::vector<Overflowing> rows;
    std::vector<unsigned> interiors;
    unsigned freeTrunk = 0;
};

FirstPointerChoice firstPointerChoice(const ImageDamage& damage) {
    FirstPointerChoice choice;
    choice.image = committedImage(damage.file, damage.log);
    choice.pageSize = headerPageSize(choice.image);
    if (choice.pageSize == 0) return choice;
    const std::string& image = choice.image;
    const unsigned pageSize = choice.pageSize;
    const std::size_t pages = image.size() / pageSize;
    const auto typeOf = [&](unsigned page) {
        return static_cast<unsigned char>(image[static_cast<std::size_t>(page - 1) * pageSize + (page == 1 ? 100 : 0)]);
    };
    std::set<unsigned> interiors;
    for (const auto& [table, root] : tableRoots(image)) {
        for (const auto& [rowid, way] : rowPages(image, root)) {
            std::size_t leafAt = way.size();
            for (std::size_t i = 0; i < way.size(); ++i) {
                if (typeOf(way[i]) == 0x0D) leafAt = i;
                else if (typeOf(way[i]) == 0x05) interiors.insert(way[i]);
            }
            if (leafAt + 1 >= way.size()) continue;
            const std::size_t at = overflowPointerOf(image, pageSize, way[leafAt], rowid);
            if (at != 0) choice.rows.push_back({table, rowid, way[leafAt], leafAt > 0 ? way[leafAt - 1] : 0u, at});
        }
    }
    choice.interiors.assign(interiors.begin(), interiors.end());
    const unsigned trunk = static_cast<unsigned>(get16(image, 32) << 16 | get16(image, 34));
    if (trunk > 1 && trunk <= pages) choice.freeTrunk = trunk;
    return choice;
}

} // namespace

std::vector<FirstPointerTarget> firstPointerTargets(const ImageDamage& damage) {
    const FirstPointerChoice choice = firstPointerChoice(damage);
    std::vector<FirstPointerTarget> targets;
    if (choice.rows.empty()) return targets;
    targets = {FirstPointerTarget::Leaf, FirstPointerTarget::PageOne};
    if (!choice.interiors.empty()) targets.push_back(FirstPointerTarget::Interior);
    if (choice.freeTrunk != 0) targets.push_back(FirstPointerTarget::FreeTrunk);
    return targets;
}

void damageFirstOverflowPointer(ImageDamage& damage, FirstPointerTarget target, std::mt19937_64& random) {
    const FirstPointerChoice choice = firstPointerChoice(damage);
    if (choice.rows.empty()) throw std::runtime_error("no row overflows");
    const Overflowing& row = choice.rows[static_cast<std::size_t>(random() % choice.rows.size())];
    std::uint32_t next = 0;
    switch (target) {
    case FirstPointerTarget::Leaf: next = row.leaf; break;
    case FirstPointerTarget::PageOne: next = 1; break;
    case FirstPointerTarget::Interior:
        if (choice.interiors.empty()) throw std::runtime_error("no interior page");
        next = row.parent != 0 ? row.parent : choice.interiors[static_cast<std::size_t>(random() % choice.interiors.size())];
        break;
    case FirstPointerTarget::FreeTrunk:
        if (choice.freeTrunk == 0) throw std::runtime_error("no free list");
        next = choice.freeTrunk;
        break;
    }
    std::string field(4, '\0');
    for (int i = 0; i < 4; ++i) field[i] = static_cast<char>((next >> (8 * (3 - i))) & 0xFF);
    const std::size_t leafStart = static_cast<std::size_t>(row.leaf - 1) * choice.pageSize;
    const std::size_t copies = patchCommittedPage(damage, row.leaf, row.pointerAt - leafStart, field);
    if (copies == 0) throw std::runtime_error("the leaf is in neither the file nor the log");
    const bool inLog = !logCopiesOf(damage.log, row.leaf).empty();
    damage.what = "the first overflow pointer of row " + std::to_string(row.rowid) + " of " + row.table + " (leaf " +
                  std::to_string(row.leaf) + ") made to name page " + std::to_string(next) + " (" +
                  firstPointerTargetName(target) + "; " +
                  (inLog ? copiesInLog(copies) : std::string("in the file")) + ")";
}

std::string chainTargetName(ChainTarget target) {
    switch (target) {
    case ChainTarget::Self: return "self";
    case ChainTarget::PageOne: return "page-1";
    case ChainTarget::Leaf: return "leaf";
    }
    return "?";
}

std::string damageOverflowChain(const std::string& database, const std::string& log, ChainTarget target,
                                std::mt19937_64& random, std::string& what) {
    const FileImage file = fileImage(database, log);
    if (file.pageSize == 0) {
        what = "no SQLite file: left as it was";
        return database;
    }
    const std::string& image = file.image;
    const unsigned pageSize = file.pageSize;
    // Rows whose chain has two pages or more (their first overflow page's pointer is damaged),
    // else rows of one overflow page (the cell's own pointer to it is: "self" then names the
    // leaf, as "leaf" does).
    std::vector<Candidate> longer, shorter;
    for (const auto& [table, root] : tableRoots(image)) {
        for (const auto& [rowid, pages] : rowPages(image, root)) {
            // The way down ends at the leaf (a table leaf page); the overflow pages follow it.
            const std::size_t leafAt = file.leafAt(pages);
            if (leafAt + 1 >= pages.size()) continue;
            const unsigned leaf = pages[leafAt], first = pages[leafAt + 1];
            if (leafAt + 2 < pages.size() && !file.held.count(first) && first <= file.filePages) {
                longer.push_back({table, rowid, leaf, first, static_cast<std::size_t>(first - 1) * pageSize});
            } else if (!file.held.count(leaf) && leaf <= file.filePages) {
                const std::size_t at = overflowPointerOf(image, pageSize, leaf, rowid);
                if (at != 0) shorter.push_back({table, rowid, leaf, first, at});
            }
        }
    }
    const std::vector<Candidate>& candidates = longer.empty() ? shorter : longer;
    if (candidates.empty()) {
        what = "no row has an overflow chain outside the log: left as it was";
        return database;
    }
    const Candidate& chosen = candidates[static_cast<std::size_t>(random() % candidates.size())];
    const std::uint32_t next = target == ChainTarget::PageOne                   ? 1u
                               : target == ChainTarget::Self && !longer.empty() ? chosen.firstOverflow
                                                                                : chosen.leaf;
    std::string bytes = database;
    for (int i = 0; i < 4; ++i) bytes[chosen.pointerAt + i] = static_cast<char>((next >> (8 * (3 - i))) & 0xFF);
    what = (longer.empty() ? "the overflow pointer of row " : "the first overflow page (" +
                                                                 std::to_string(chosen.firstOverflow) + ") of row ") +
           std::to_string(chosen.rowid) + " of " + chosen.table + " made to name page " + std::to_string(next) + " (" +
           chainTargetName(target) + ") as its " + (longer.empty() ? "first" : "next");
    return bytes;
}

std::string firstPointerAimName(FirstPointerAim target) {
    switch (target) {
    case FirstPointerAim::Leaf: return "first-leaf";
    case FirstPointerAim::PageOne: return "first-page-1";
    case FirstPointerAim::Interior: return "first-interior";
    case FirstPointerAim::OtherLeaf: return "first-other-leaf";
    }
    return "?";
}

std::string aimFirstOverflowPointer(const std::string& database, const std::string& log, FirstPointerAim target,
                                       std::mt19937_64& random, std::string& what) {
    const FileImage file = fileImage(database, log);
    if (file.pageSize == 0) {
        what = "no SQLite file: left as it was";
        return database;
    }
    const std::string& image = file.image;
    const std::size_t imagePages = image.size() / file.pageSize;
    struct Pointer {
        Candidate row;
        unsigned interior = 0;  // of its table, or 0
    };
    std::vector<Pointer> pointers;
    std::vector<std::pair<std::string, unsigned>> leafRoots;  // tables whose root is a leaf
    for (const auto& [table, root] : tableRoots(image)) {
        if (root >= 1 && root <= imagePages && file.typeOf(root) == 0x0D) leafRoots.emplace_back(table, root);
        for (const auto& [rowid, pages] : rowPages(image, root)) {
            const std::size_t leafAt = file.leafAt(pages);
            if (leafAt + 1 >= pages.size()) continue;
            const unsigned leaf = pages[leafAt];
            if (file.held.count(leaf) || leaf > file.filePages) continue;
            const std::size_t at = overflowPointerOf(image, file.pageSize, leaf, rowid);
            if (at == 0) continue;
            Pointer pointer{{table, rowid, leaf, pages[leafAt + 1], at}, 0};
            for (std::size_t i = 0; i < leafAt; ++i)
                if (file.typeOf(pages[i]) == 0x05) pointer.interior = pages[i];
            pointers.push_back(pointer);
        }
    }
    if (pointers.empty()) {
        what = "no row has an overflow chain whose leaf only the file holds: left as it was";
        return database;
    }
    const Pointer& chosen = pointers[static_cast<std::size_t>(random() % pointers.size())];
    unsigned page = 0;
    switch (target) {
    case FirstPointerAim::Leaf: page = chosen.row.leaf; break;
    case FirstPointerAim::PageOne: page = 1; break;
    case FirstPointerAim::Interior:
        page = chosen.interior;
        for (unsigned at = 2; page == 0 && at <= imagePages; ++at)
            if (file.typeOf(at) == 0x05) page = at;
        break;
    case FirstPointerAim::OtherLeaf:
        for (const auto& [table, root] : leafRoots)
            if (page == 0 && table != chosen.row.table) page = root;
        break;
    }
    if (page == 0) {
        what = "no page for " + firstPointerAimName(target) + " in the file: left as it was";
        return database;
    }
    std::string bytes = database;
    for (int i = 0; i < 4; ++i) bytes[chosen.row.pointerAt + i] = static_cast<char>((page >> (8 * (3 - i))) & 0xFF);
    what = "the first overflow pointer of row " + std::to_string(chosen.row.rowid) + " of " + chosen.row.table +
           " made to name page " + std::to_string(page) + " (" + firstPointerAimName(target) + ")";
    return bytes;
}

} // namespace testkit
