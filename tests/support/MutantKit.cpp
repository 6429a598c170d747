#include "MutantKit.h"

#include "SampleBackup.h"
#include "format/PageBytes.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testkit {

namespace {

const char* const KIND_NAMES[FILE_MUTATIONS] = {"flipped bits", "header field", "cell pointer", "serial type",
                                                "page header",  "cut short"};

const unsigned char INTERESTING[] = {0x00, 0x01, 0x02, 0x05, 0x0A, 0x0D, 0x20, 0x40, 0x7F, 0x80, 0xC8, 0xFF};

const unsigned char* at(const std::string& bytes, std::size_t offset) {
    return reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
}

} // namespace

MutationPages mutationPages(const std::string& file, const std::vector<std::string>& tables) {
    MutationPages pages;
    for (const std::string& table : tables) {
        const TableBtreePages one = tableBtreePages(file, table);
        pages.pageSize = one.pageSize;
        pages.leaves.insert(pages.leaves.end(), one.leaves.begin(), one.leaves.end());
        pages.interiors.insert(pages.interiors.end(), one.interiors.begin(), one.interiors.end());
    }
    return pages;
}

const char* fileMutationName(int kind) {
    return kind >= 0 && kind < FILE_MUTATIONS ? KIND_NAMES[kind] : "unknown";
}

std::string mutateFile(const std::string& original, const MutationPages& target, std::mt19937_64& random, int kind,
                       std::string& what) {
    std::string bytes = original;
    const auto pick = [&random](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
    const unsigned pageSize = target.pageSize;
    const std::vector<unsigned>& leaves = target.leaves;
    auto pageStart = [pageSize](unsigned page) { return static_cast<std::size_t>(page - 1) * pageSize; };
    auto header = [&](unsigned page) { return pageStart(page) + (page == 1 ? 100 : 0); };
    // A cell of one of the leaves; false when the leaf picked has none.
    auto pickCell = [&](unsigned& leaf, unsigned& cell) {
        leaf = leaves[pick(leaves.size())];
        const unsigned cells = tarvo::sqlite::PageBytes::bigEndian16(at(bytes, header(leaf) + 3));
        cell = static_cast<unsigned>(pick(cells));
        return cells > 0;
    };
    std::ostringstream note;
    switch (kind) {
    case 0: {
        const std::size_t flips = 1 + pick(8);
        note << "flip " << flips << " bits:";
        for (std::size_t i = 0; i < flips; ++i) {
            const std::size_t offset = pick(bytes.size());
            const unsigned bit = static_cast<unsigned>(pick(8));
            bytes[offset] = static_cast<char>(bytes[offset] ^ (1u << bit));
            note << " " << offset << "." << bit;
        }
        break;
    }
    case 1: {
        const std::size_t offset = pick(2) ? 20 : 16 + pick(84);
        const unsigned char value = pick(3) ? INTERESTING[pick(sizeof INTERESTING)] : static_cast<unsigned char>(random());
        note << "header byte " << offset << " set to " << static_cast<unsigned>(value);
        bytes[offset] = static_cast<char>(value);
        break;
    }
    case 2: {
        unsigned leaf = 0, cell = 0;
        if (!pickCell(leaf, cell)) return mutateFile(original, target, random, 0, what);
        const std::size_t pointer = header(leaf) + 8 + 2 * cell;
        const unsigned old = tarvo::sqlite::PageBytes::bigEndian16(at(bytes, pointer));
        const unsigned value = pick(2) ? (old + static_cast<unsigned>(pick(16)) - 8) & 0xFFFF
                                       : static_cast<unsigned>(pick(pageSize + 64));
        note << "cell pointer " << cell << " of leaf " << leaf << ": " << old << " -> " << value;
        bytes[pointer] = static_cast<char>(value >> 8);
        bytes[pointer + 1] = static_cast<char>(value);
        break;
    }
    case 3: {
        unsigned leaf = 0, cell = 0;
        if (!pickCell(leaf, cell)) return mutateFile(original, target, random, 0, what);
        const unsigned start = tarvo::sqlite::PageBytes::bigEndian16(at(bytes, header(leaf) + 8 + 2 * cell));
        const unsigned char* page = at(bytes, pageStart(leaf));
        // Payload size, rowid, then the header's size: the serial types follow.
        unsigned long long value = 0, headerSize = 0;
        unsigned a = 0, b = 0, c = 0;
        if (!tarvo::sqlite::PageBytes::varint(page, start, pageSize, value, a) ||
            !tarvo::sqlite::PageBytes::varint(page, start + a, pageSize, value, b) ||
            !tarvo::sqlite::PageBytes::varint(page, start + a + b, pageSize, headerSize, c) || headerSize <= c ||
            start + a + b + headerSize > pageSize)
            return mutateFile(original, target, random, 0, what);
        const std::size_t type = pageStart(leaf) + start + a + b + c + pick(headerSize - c);
        const unsigned char set =
            pick(2) ? INTERESTING[pick(sizeof INTERESTING)] : static_cast<unsigned char>(random() & 0x7F);
        note << "serial type byte " << type - pageStart(leaf) - start << " of cell " << cell << " of leaf " << leaf
             << ": " << static_cast<unsigned>(static_cast<unsigned char>(bytes[type])) << " -> "
             << static_cast<unsigned>(set);
        bytes[type] = static_cast<char>(set);
        break;
    }
    case 4: {
        std::vector<unsigned> pages = leaves;
        pages.insert(pages.end(), target.interiors.begin(), target.interiors.end());
        const unsigned page = pages[pick(pages.size())];
        const std::size_t offset = header(page) + pick(8);
        const unsigned char value = static_cast<unsigned char>(random());
        note << "page header byte " << offset - header(page) << " of page " << page << " set to "
             << static_cast<unsigned>(value);
        bytes[offset] = static_cast<char>(value);
        break;
    }
    default: {
        const std::size_t size = pick(2) ? pick(bytes.size() / pageSize) * pageSize : pick(bytes.size());
        note << "cut to " << size << " bytes";
        bytes.resize(size);
        break;
    }
    }
    what = note.str();
    return bytes;
}

std::string sampleFile(const std::string& ending, const std::string& what) {
    const SampleBackup backup = makeSampleBackup(SampleBackupOptions());
    for (const BackupEntry& entry : backup.entries) {
        const std::string& path = entry.relativePath;
        if (path.size() >= ending.size() && path.compare(path.size() - ending.size(), ending.size(), ending) == 0)
            return entry.content;
    }
    throw std::runtime_error("the sample has no " + what);
}

std::string hexText(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhexText(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::vector<std::string> lineFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t blank = line.find(' '); blank != std::string::npos; blank = line.find(' ', from)) {
        fields.push_back(line.substr(from, blank - from));
        from = blank + 1;
    }
    fields.push_back(line.substr(from));
    return fields;
}

namespace {

int pastDeadline(void* deadline) {
    return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(deadline);
}

} // namespace

CheckedDb::CheckedDb(const std::string& file, unsigned seconds) {
    const std::string uri = "file:" + std::filesystem::absolute(file).string() + "?mode=ro&immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        db = nullptr;
        return;
    }
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    sqlite3_progress_handler(db, 1000, pastDeadline, &deadline);
}

CheckedDb::~CheckedDb() { sqlite3_close(db); }

bool MutantEnd::recovered() const { return !hung && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

bool MutantEnd::failed() const { return !hung && WIFEXITED(status) && WEXITSTATUS(status) == 1; }

bool MutantEnd::crashed() const { return !recovered() && !failed(); }

std::string MutantEnd::finding() const {
    if (hung) return "hang";
    if (!crashed()) return std::string();
    return WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "exit " + std::to_string(WEXITSTATUS(status));
}

void runMutants(const MutantRunSettings& settings, const std::function<void(unsigned long long)>& prepare,
                const std::function<int(unsigned long long)>& recover,
                const std::function<void(unsigned long long, const MutantEnd&)>& finish) {
    struct Running {
        unsigned long long number;
        std::chrono::steady_clock::time_point deadline;
    };
    std::map<pid_t, Running> children;
    unsigned long long next = 0;
    while (next < settings.copies || !children.empty()) {
        while (next < settings.copies && children.size() < settings.jobs) {
            const unsigned long long number = next++;
            prepare(number);
            std::cout.flush();
            std::cerr.flush();
            const pid_t child = fork();
            if (child < 0) throw std::runtime_error("cannot fork");
            if (child == 0) {
                int status = 2;
                try {
                    status = recover(number);
                } catch (...) {
                    status = 2;
                }
                std::_Exit(status);
            }
            children[child] = {number, std::chrono::steady_clock::now() + std::chrono::seconds(settings.timeoutSeconds)};
        }
        MutantEnd end;
        const pid_t done = waitpid(-1, &end.status, WNOHANG);
        if (done > 0 && children.count(done)) {
            const unsigned long long number = children[done].number;
            children.erase(done);
            finish(number, end);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        for (auto it = children.begin(); it != children.end();) {
            if (now > it->second.deadline) {
                kill(it->first, SIGKILL);
                MutantEnd killed;
                waitpid(it->first, &killed.status, 0);
                killed.hung = true;
                const unsigned long long number = it->second.number;
                it = children.erase(it);
                finish(number, killed);
            } else {
                ++it;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string flipDefinitionBit(const std::string& sample, const std::vector<std::string>& definitions,
                              std::mt19937_64& random, std::string& what) {
    std::string bytes = sample;
    const auto pick = [&random](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
    std::ostringstream note;
    const std::string& text = definitions[pick(definitions.size())];
    const std::size_t offset = pick(text.size());
    const unsigned bit = static_cast<unsigned>(pick(8));
    std::string changed = text;
    changed[offset] = static_cast<char>(changed[offset] ^ (1u << bit));
    unsigned copies = 0;
    for (std::size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) {
        bytes[at + offset] = changed[offset];
        ++copies;
    }
    note << "definition \"" << changed.substr(0, 60) << "...\": byte " << offset << " bit " << bit << " flipped ("
         << copies << " copies)";
    what = note.str();
    return bytes;
}

std::string damageRecordValue(const std::string& sample, const MutationPages& pages, std::mt19937_64& random,
                              std::string& what) {
    std::string bytes = sample;
    const auto pick = [&random](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
    const unsigned pageSize = pages.pageSize;
    const unsigned leaf = pages.leaves[pick(pages.leaves.size())];
    const std::size_t start = static_cast<std::size_t>(leaf - 1) * pageSize;
    const std::size_t header = start + (leaf == 1 ? 100 : 0);
    const auto byte = [&bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    const unsigned cells = (byte(header + 3) << 8) | byte(header + 4);
    if (cells == 0) return std::string();
    const unsigned cell = static_cast<unsigned>(pick(cells));
    const unsigned offset = (byte(header + 8 + 2 * cell) << 8) | byte(header + 9 + 2 * cell);
    const unsigned char* page = reinterpret_cast<const unsigned char*>(bytes.data()) + start;
    unsigned long long payload = 0, rowid = 0, headerSize = 0;
    unsigned a = 0, b = 0, c = 0;
    if (!tarvo::sqlite::PageBytes::varint(page, offset, pageSize, payload, a) ||
        !tarvo::sqlite::PageBytes::varint(page, offset + a, pageSize, rowid, b) ||
        !tarvo::sqlite::PageBytes::varint(page, offset + a + b, pageSize, headerSize, c) || headerSize >= payload)
        return std::string();
    const std::size_t body = offset + a + b + headerSize;
    const std::size_t end = std::min<std::size_t>(offset + a + b + payload, pageSize);
    if (body >= end) return std::string();
    const std::size_t at = start + body + pick(end - body);
    const unsigned char old = byte(at);
    const unsigned char set = pick(2) ? static_cast<unsigned char>(old ^ (1u << pick(8))) : static_cast<unsigned char>(random());
    bytes[at] = static_cast<char>(set);
    std::ostringstream note;
    note << "value byte " << at - start - body << " of the record of rowid " << rowid << " on leaf " << leaf << ": "
         << static_cast<unsigned>(old) << " -> " << static_cast<unsigned>(set);
    what = note.str();
    return bytes;
}

} // namespace testkit
