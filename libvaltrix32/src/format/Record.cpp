#include <valtrix/format/Record.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include <valtrix/base/StringFacility.h>

namespace tarvo {
namespace sqlite {

namespace {

inline char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// FNV-1a over the upper-cased bytes.
std::size_t upperHash(const char* name, std::size_t length) {
    std::size_t hash = 14695981039346656037ULL;
    for (std::size_t i = 0; i < length; ++i) {
        hash ^= static_cast<unsigned char>(asciiUpper(name[i]));
        hash *= 1099511628211ULL;
    }
    return hash;
}

bool equalsUpper(const std::string& upper, const char* name, std::size_t length) {
    if (upper.size() != length) return false;
    // A name already upper-cased (a FieldName's) matches byte for byte.
    if (length > 0 && upper[0] == name[0] && std::memcmp(upper.data(), name, length) == 0) return true;
    for (std::size_t i = 0; i < length; ++i)
        if (upper[i] != asciiUpper(name[i])) return false;
    return true;
}

} // namespace

struct Record::ColumnNames {
    std::vector<std::string> upper;
    std::vector<std::size_t> hashes;
    std::vector<unsigned int> sameName;  // the next column of the same name, or the column count
    std::vector<unsigned int> slots;     // first column of a name + 1, 0 for an empty slot

    // The first column named `name` (any case), or the column count.
    unsigned int find(const char* name, std::size_t length) const { return find(name, length, upperHash(name, length)); }
    // The same, with the name's upperHash already made.
    unsigned int find(const char* name, std::size_t length, std::size_t hash) const {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const unsigned int column = slots[slot];
            if (column == 0) return static_cast<unsigned int>(upper.size());
            if (hashes[column - 1] == hash && equalsUpper(upper[column - 1], name, length)) return column - 1;
        }
    }
};

std::shared_ptr<const Record::ColumnNames> Record::makeColumnNames(const std::vector<std::string>& names) {
    auto table = std::make_shared<ColumnNames>();
    const unsigned int count = static_cast<unsigned int>(names.size());
    std::size_t size = 16;
    while (size < 2 * static_cast<std::size_t>(count) + 2) size *= 2;
    table->slots.assign(size, 0);
    table->sameName.assign(count, count);
    for (unsigned int column = 0; column < count; ++column) {
        std::string upper = names[column];
        for (char& c : upper) c = asciiUpper(c);
        table->upper.push_back(upper);
        table->hashes.push_back(upperHash(upper.data(), upper.size()));
    }
    for (unsigned int column = 0; column < count; ++column) {
        const unsigned int first = table->find(names[column].data(), names[column].size());
        if (first < count) {
            unsigned int last = first;
            while (table->sameName[last] < count) last = table->sameName[last];
            table->sameName[last] = column;
            continue;
        }
        std::size_t slot = table->hashes[column] & (size - 1);
        while (table->slots[slot]) slot = (slot + 1) & (size - 1);
        table->slots[slot] = column + 1;
    }
    return table;
}

Record::Record() : pageNumber(0) {}

void Record::useColumnNames(const std::shared_ptr<const ColumnNames>& names) {
    if (columnNames == names) return;
    if (columnNames || namedCount || !fieldValuesByIndex.empty()) clear();
    columnNames = names;
}

void Record::addColumnValue(const std::shared_ptr<FieldValue>& fieldValue) {
    fieldValuesByIndex.emplace_back(fieldValue->getFieldIndex(), fieldValue);
}

void Record::fileColumnNames() {
    if (!columnNames) return;
    columnNames.reset();
    for (const auto& entry : fieldValuesByIndex) fileName(entry.second);
}

Record::FieldName::FieldName(const std::string& name) : name(name), upper(name), hash(0) {
    for (char& c : upper) c = asciiUpper(c);
    hash = upperHash(upper.data(), upper.size());
}

const std::shared_ptr<FieldValue>* Record::valueAt(unsigned int fieldIndex) const {
    // Carved records hold every column from the first on.
    if (fieldIndex < fieldValuesByIndex.size() && fieldValuesByIndex[fieldIndex].first == fieldIndex)
        return &fieldValuesByIndex[fieldIndex].second;
    auto found = std::lower_bound(
        fieldValuesByIndex.begin(), fieldValuesByIndex.end(), fieldIndex,
        [](const std::pair<unsigned int, std::shared_ptr<FieldValue>>& entry, unsigned int index) {
            return entry.first < index;
        });
    return found != fieldValuesByIndex.end() && found->first == fieldIndex ? &found->second : nullptr;
}

std::shared_ptr<FieldValue> Record::getFieldValueByFieldIndex(unsigned int fieldIndex) const {
    const std::shared_ptr<FieldValue>* value = valueAt(fieldIndex);
    return value ? *value : std::shared_ptr<FieldValue>();
}

const Record::Named* Record::findName(const char* name, std::size_t length, std::size_t hash) const {
    if (nameSlots.empty()) return nullptr;
    const std::size_t mask = nameSlots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const unsigned int position = nameSlots[slot];
        if (position == 0) return nullptr;
        const Named& named = fieldValuesByName[position - 1];
        if (named.hash == hash && equalsUpper(named.upper, name, length)) return &named;
    }
}

const std::shared_ptr<FieldValue>* Record::findValue(const char* name, std::size_t length, std::size_t hash) const {
    if (columnNames) {
        // The first column of that name that holds a value: the value filed first by name.
        const unsigned int count = static_cast<unsigned int>(columnNames->upper.size());
        for (unsigned int column = columnNames->find(name, length, hash); column < count;
             column = columnNames->sameName[column]) {
            const std::shared_ptr<FieldValue>* value = valueAt(column);
            if (value && *value) return value;
        }
        return nullptr;
    }
    const Named* named = findName(name, length, hash);
    return named && named->value ? &named->value : nullptr;
}

std::shared_ptr<FieldValue> Record::getFieldValueByFieldName(const std::string& fieldName) const {
    const std::shared_ptr<FieldValue>* value =
        findValue(fieldName.data(), fieldName.size(), upperHash(fieldName.data(), fieldName.size()));
    return value ? *value : std::shared_ptr<FieldValue>();
}

const FieldValue* Record::findFieldValue(unsigned int fieldIndex) const {
    const std::shared_ptr<FieldValue>* value = valueAt(fieldIndex);
    return value ? value->get() : nullptr;
}

const FieldValue* Record::findFieldValue(const FieldName& fieldName) const {
    const std::shared_ptr<FieldValue>* value = findValue(fieldName.upper.data(), fieldName.upper.size(), fieldName.hash);
    return value ? value->get() : nullptr;
}

void Record::add(const std::shared_ptr<FieldValue>& fieldValue) {
    if (!fieldValue) return;
    // Values filed through the column table come first, by name too.
    fileColumnNames();
    const unsigned int index = fieldValue->getFieldIndex();
    if (fieldValuesByIndex.empty() || fieldValuesByIndex.back().first < index) {
        fieldValuesByIndex.emplace_back(index, fieldValue);
    } else {
        auto at = std::lower_bound(
            fieldValuesByIndex.begin(), fieldValuesByIndex.end(), index,
            [](const std::pair<unsigned int, std::shared_ptr<FieldValue>>& entry, unsigned int wanted) {
                return entry.first < wanted;
            });
        if (at == fieldValuesByIndex.end() || at->first != index) fieldValuesByIndex.emplace(at, index, fieldValue);
    }

    fileName(fieldValue);
}

void Record::fileName(const std::shared_ptr<FieldValue>& fieldValue) {
    // A record refilled with the same columns in the same order finds each name, its upper-cased
    // form and its hash already in place.
    const std::string& name = fieldValue->getFieldNameRef();
    if (namedCount == fieldValuesByName.size()) fieldValuesByName.emplace_back();
    Named& named = fieldValuesByName[namedCount];
    if (named.spelled != name) {
        named.spelled = name;
        named.upper = name;
        for (char& c : named.upper) c = asciiUpper(c);
        named.hash = upperHash(name.data(), name.size());
    }
    if (findName(named.upper.data(), named.upper.size(), named.hash)) return;
    // Keep the table at most half full.
    if ((namedCount + 1) * 2 > nameSlots.size()) {
        nameSlots.assign(nameSlots.empty() ? 64 : nameSlots.size() * 2, 0);
        const std::size_t mask = nameSlots.size() - 1;
        for (std::size_t i = 0; i < namedCount; ++i) {
            std::size_t slot = fieldValuesByName[i].hash & mask;
            while (nameSlots[slot]) slot = (slot + 1) & mask;
            nameSlots[slot] = static_cast<unsigned int>(i + 1);
        }
    }
    named.value = fieldValue;
    ++namedCount;
    const std::size_t mask = nameSlots.size() - 1;
    std::size_t slot = named.hash & mask;
    while (nameSlots[slot]) slot = (slot + 1) & mask;
    nameSlots[slot] = static_cast<unsigned int>(namedCount);
}

std::vector<unsigned int> Record::getAllFieldIndexes() const {
    std::vector<unsigned int> indexes;
    indexes.reserve(fieldValuesByIndex.size());
    for (const auto& entry : fieldValuesByIndex) indexes.push_back(entry.first);
    return indexes;
}

std::vector<std::string> Record::getAllFieldNames() const {
    std::vector<std::string> names;
    names.reserve(fieldValuesByIndex.size());
    for (const auto& entry : fieldValuesByIndex) names.push_back(entry.second->getFieldName());
    return names;
}

void Record::clear() {
    pageNumber = 0;
    cut = false;
    recordSkippedHead.reset();
    fieldValuesByIndex.clear();
    // Only the slots in use are emptied: the names stay for the next fill.
    const std::size_t mask = nameSlots.empty() ? 0 : nameSlots.size() - 1;
    for (std::size_t i = 0; i < namedCount; ++i) {
        Named& named = fieldValuesByName[i];
        named.value.reset();
        std::size_t slot = named.hash & mask;
        while (nameSlots[slot] != i + 1) slot = (slot + 1) & mask;
        nameSlots[slot] = 0;
    }
    namedCount = 0;
}
std::ostream& operator<<(std::ostream& out, const Record& record) {
    out << "Page Number: " << std::to_string(record.getPageNumber()) << "\n";
    for (unsigned int index : record.getAllFieldIndexes()) {
        std::shared_ptr<FieldValue> value = record.getFieldValueByFieldIndex(index);
        out << value->getFieldName() << ": ";
        if (value->isNull()) {
            out << "NULL";
        } else if (value->isInteger()) {
            out << std::to_string(value->getIntegerValue());
        } else if (value->isReal()) {
            // The stream's default double form, without the caller's locale.
            std::ostringstream real;
            real.imbue(std::locale::classic());
            real << value->getRealValue();
            out << real.str();
        } else if (value->isText()) {
            out << tarvo::common::StringFacility::washUtf8(value->getTextValue());
        } else if (value->isBlob()) {
            out << "NOT SUPPORTED!";
        } else {
            out << "UNKNOWN fieldType[" << std::to_string(value->getFieldType()) << "]!";
        }
        out << "\n";
    }
    return out;
}

} // namespace sqlite
} // namespace tarvo
