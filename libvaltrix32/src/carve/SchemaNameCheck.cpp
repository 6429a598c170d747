#include "carve/SchemaNameCheck.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include <valtrix/base/StringFacility.h>

#include "format/DdlScanner.h"

namespace tarvo {
namespace sqlite {

namespace {

using schema::DdlScanner;

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string text) {
    for (char& c : text) c = asciiLower(c);
    return text;
}

bool sameName(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

bool startsWithName(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && sameName(text.substr(0, prefix.size()), prefix);
}

bool utf8(const std::string& text) {
    unsigned int invalid = 0;
    common::StringFacility::transformFromUtf8ToUnicode(text.data(), static_cast<unsigned int>(text.size()), invalid);
    return invalid == 0;
}

// The prefix of the names of the tables a layout many share.
std::string prefixOf(const KnownLayout& layout) { return layout.tablePrefix.empty() ? layout.name : layout.tablePrefix; }

// Whether `layout` is the layout of table `name`: by its name, or by its tables' prefix.
bool layoutOf(const KnownLayout& layout, const std::string& name) {
    if (!layout.many) return sameName(layout.name, name);
    const std::string prefix = prefixOf(layout);
    return !prefix.empty() && name.size() > prefix.size() && startsWithName(name, prefix);
}

// A CREATE TABLE text read far enough to name its table and its columns, where each stands.
struct Declared {
    bool read = false;
    DdlScanner::Token name;
    std::vector<std::pair<std::string, DdlScanner::Token>> columns;
};

bool punctIs(const DdlScanner& scanner, const DdlScanner::Token& token, char c) {
    return token.kind == DdlScanner::PUNCT && scanner.textOf(token) == std::string(1, c);
}

Declared declared(const std::string& sql) {
    Declared out;
    DdlScanner scanner(sql);
    if (!scanner.keyword("CREATE")) return out;
    if (!scanner.keyword("TEMP")) scanner.keyword("TEMPORARY");
    if (!scanner.keyword("TABLE")) return out;
    if (scanner.keyword("IF") && (!scanner.keyword("NOT") || !scanner.keyword("EXISTS"))) return out;
    const auto isName = [](const DdlScanner::Token& token) {
        return token.kind == DdlScanner::WORD || token.kind == DdlScanner::QUOTED || token.kind == DdlScanner::STRING;
    };
    DdlScanner::Token name = scanner.peek();
    if (!isName(name)) return out;
    scanner.take(name);
    if (punctIs(scanner, scanner.peek(), '.')) {
        scanner.take(scanner.peek());
        name = scanner.peek();
        if (!isName(name)) return out;
        scanner.take(name);
    }
    if (!punctIs(scanner, scanner.peek(), '(')) return out;
    scanner.take(scanner.peek());
    out.name = name;
    // The first token of each definition at the outer level names a column, until a table
    // constraint begins.
    int depth = 1;
    bool first = true;
    bool constraints = false;
    for (DdlScanner::Token token = scanner.peek(); token.kind != DdlScanner::END && token.kind != DdlScanner::BAD;
         token = scanner.peek()) {
        scanner.take(token);
        if (token.kind == DdlScanner::PUNCT) {
            const std::string c = scanner.textOf(token);
            if (c == "(") ++depth;
            if (c == ")" && --depth == 0) {
                out.read = true;
                return out;
            }
            if (c == "," && depth == 1) first = true;
            continue;
        }
        if (!first || depth != 1 || constraints) continue;
        first = false;
        for (const char* word : {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"})
            constraints = constraints || scanner.isWord(token, word);
        if (!constraints && isName(token)) out.columns.emplace_back(scanner.valueOf(token), token);
    }
    return out;
}

// How many bytes two names of one length differ in (ASCII letters compared without case).
std::size_t bytesApart(const std::string& a, const std::string& b) {
    std::size_t apart = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) apart += asciiLower(a[i]) != asciiLower(b[i]);
    return apart;
}

std::set<std::string> lowerSet(const std::vector<std::string>& names) {
    std::set<std::string> set;
    for (const std::string& name : names) set.insert(lower(name));
    return set;
}

} // namespace

std::vector<std::string> SchemaNameCheck::columnsOf(const std::string& sql) {
    std::vector<std::string> names;
    const Declared d = declared(sql);
    if (d.read)
        for (const auto& column : d.columns) names.push_back(column.first);
    return names;
}

std::string SchemaNameCheck::withTableName(const std::string& sql, const std::string& name) {
    const Declared d = declared(sql);
    if (!d.read) return std::string();
    return sql.substr(0, d.name.begin) + name + sql.substr(d.name.end);
}

std::string SchemaNameCheck::withColumnNames(const std::string& sql,
                                             const std::vector<std::pair<std::string, std::string>>& columns) {
    const Declared d = declared(sql);
    if (!d.read) return std::string();
    std::string out = sql;
    // From the end: each change leaves the places before it as they were.
    for (auto column = d.columns.rbegin(); column != d.columns.rend(); ++column) {
        const auto renamed = std::find_if(columns.begin(), columns.end(), [&](const auto& pair) {
            return pair.first == column->first;
        });
        if (renamed == columns.end()) continue;
        out = out.substr(0, column->second.begin) + renamed->second + out.substr(column->second.end);
    }
    for (const auto& pair : columns)
        if (std::none_of(d.columns.begin(), d.columns.end(), [&](const auto& c) { return c.first == pair.first; }))
            return std::string();
    return out;
}

std::string SchemaNameCheck::printable(const std::string& name) {
    bool plain = utf8(name);
    for (unsigned char c : name) plain = plain && c >= 0x20 && c != 0x7F;
    if (plain) return name;
    std::string out;
    for (unsigned char c : name) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
    }
    return out;
}

std::vector<SchemaNameCheck::Finding> SchemaNameCheck::find(const std::vector<Entry>& entries,
                                                            const std::vector<KnownLayout>& layouts) {
    std::vector<Finding> findings;
    std::vector<bool> taken(entries.size(), false);
    const auto isTable = [](const Entry& entry) {
        return entry.type == "table" && !startsWithName(entry.name, "sqlite_");
    };
    // Names a many tables' layout cannot read.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (!isTable(entry)) continue;
        for (const KnownLayout& layout : layouts) {
            if (!layout.many || !layoutOf(layout, entry.name)) continue;
            const std::string tail = entry.name.substr(prefixOf(layout).size());
            const bool odd = !layout.nameTail.empty() && tail.find_first_not_of(layout.nameTail) != std::string::npos;
            if (!odd && utf8(entry.name)) continue;
            findings.push_back({Finding::Kind::NameUnread, i, 0, {}});
            taken[i] = true;
            break;
        }
    }
    // Tables of one table's layout under another name.
    for (std::size_t l = 0; l < layouts.size(); ++l) {
        const KnownLayout& layout = layouts[l];
        if (layout.many) continue;
        if (std::any_of(entries.begin(), entries.end(),
                        [&](const Entry& e) { return sameName(e.name, layout.name); }))
            continue;
        const std::vector<std::string> wanted = columnsOf(layout.ddl);
        if (wanted.empty()) continue;
        std::size_t found = entries.size(), count = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& entry = entries[i];
            if (taken[i] || !isTable(entry)) continue;
            if (std::any_of(layouts.begin(), layouts.end(), [&](const KnownLayout& k) { return layoutOf(k, entry.name); }))
                continue;
            const std::set<std::string> has = lowerSet(columnsOf(entry.sql));
            if (std::all_of(wanted.begin(), wanted.end(), [&](const std::string& c) { return has.count(lower(c)) > 0; })) {
                found = i;
                ++count;
            }
        }
        if (count != 1) continue;
        findings.push_back({Finding::Kind::Renamed, found, l, {}});
        taken[found] = true;
    }
    // Columns of a layout whose names changed.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (taken[i] || !isTable(entry)) continue;
        const KnownLayout* only = nullptr;
        std::size_t layoutsOfName = 0;
        for (const KnownLayout& layout : layouts)
            if (layoutOf(layout, entry.name)) {
                only = &layout;
                ++layoutsOfName;
            }
        if (layoutsOfName != 1) continue;
        const std::vector<std::string> wanted = columnsOf(only->ddl);
        const std::vector<std::string> stored = columnsOf(entry.sql);
        const std::set<std::string> wantedSet = lowerSet(wanted), storedSet = lowerSet(stored);
        Finding finding{Finding::Kind::ColumnsRenamed, i, 0, {}};
        for (std::size_t c = 0; c < wanted.size() && c < stored.size(); ++c) {
            const std::string& want = wanted[c];
            const std::string& have = stored[c];
            if (sameName(want, have) || storedSet.count(lower(want)) || wantedSet.count(lower(have))) continue;
            if (have.size() != want.size() || bytesApart(have, want) > 2) continue;
            finding.columns.emplace_back(have, want);
        }
        if (!finding.columns.empty()) findings.push_back(std::move(finding));
    }
    return findings;
}

} // namespace sqlite
} // namespace tarvo
