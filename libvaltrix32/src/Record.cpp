/*
 * Holds the decoded values of one record and finds them by column number or by name without regard
 * to ASCII case. Adding a value files it in a vector sorted by field index, searched by bisection,
 * and in a list of names reached through an open-addressing hash table. Both share ownership of
 * the same value objects. Clearing empties the record but keeps the name entries and the table's
 * size, so that one object can be refilled cheaply. Printing walks the values in index order.
 */
#include "Record.h"

#include <algorithm>
#include <sstream>

#include "StringFacility.h"

namespace tarvo {
namespace sqlite {

namespace {

// Only a to z change, whatever the locale; bytes of multi-byte UTF-8 characters pass through as
// they are.
inline char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// FNV-1a over the upper-cased bytes.
std::size_t upperHash(const char* name, std::size_t length) {
    std::size_t hash = 14695981039346656037ULL;
    for (std::size_t i = 0; i < length; ++i) {
        // The cast keeps a byte above 127 from being sign-extended into the high bits of the hash.
        hash ^= static_cast<unsigned char>(asciiUpper(name[i]));
        hash *= 1099511628211ULL;
    }
    return hash;
}

bool equalsUpper(const std::string& upper, const char* name, std::size_t length) {
    if (upper.size() != length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (upper[i] != asciiUpper(name[i])) return false;
    return true;
}

} // namespace

Record::Record() : pageNumber(0) {}

std::shared_ptr<FieldValue> Record::getFieldValueByFieldIndex(unsigned int fieldIndex) const {
    auto found = std::lower_bound(
        fieldValuesByIndex.begin(), fieldValuesByIndex.end(), fieldIndex,
        [](const std::pair<unsigned int, std::shared_ptr<FieldValue>>& entry, unsigned int index) {
            return entry.first < index;
        });
    // The search stops at the first index not below the wanted one, which may be a later column:
    // with 0, 2 and 5 stored, asking for 3 lands on 5 and gives an empty pointer.
    return found != fieldValuesByIndex.end() && found->first == fieldIndex ? found->second
                                                                            : std::shared_ptr<FieldValue>();
}

// The pointer returned points into `fieldValuesByName`, so it must not be kept across an `add`,
// which may move the entries.
const Record::Named* Record::findName(const char* name, std::size_t length) const {
    if (nameSlots.empty()) return nullptr;
    const std::size_t hash = upperHash(name, length);
    // The mask works as a modulo because the table's size is a power of two: 64, then doubled.
    const std::size_t mask = nameSlots.size() - 1;
    // Linear probing that wraps from the last slot to 0. It ends because a table at most half full
    // has an empty slot.
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        // Slots hold the entry's position plus one, so that 0 can mean empty.
        const unsigned int position = nameSlots[slot];
        if (position == 0) return nullptr;
        const Named& named = fieldValuesByName[position - 1];
        if (named.hash == hash && equalsUpper(named.upper, name, length)) return &named;
    }
}

std::shared_ptr<FieldValue> Record::getFieldValueByFieldName(const std::string& fieldName) const {
    const Named* named = findName(fieldName.data(), fieldName.size());
    return named ? named->value : std::shared_ptr<FieldValue>();
}

void Record::add(const std::shared_ptr<FieldValue>& fieldValue) {
    if (!fieldValue) return;
    const unsigned int index = fieldValue->getFieldIndex();
    // Values arriving in ascending column order are appended without a search.
    if (fieldValuesByIndex.empty() || fieldValuesByIndex.back().first < index) {
        fieldValuesByIndex.emplace_back(index, fieldValue);
    } else {
        auto at = std::lower_bound(
            fieldValuesByIndex.begin(), fieldValuesByIndex.end(), index,
            [](const std::pair<unsigned int, std::shared_ptr<FieldValue>>& entry, unsigned int wanted) {
                return entry.first < wanted;
            });
        // The first value given for an index stays; a later one is still offered to the name table
        // below.
        if (at == fieldValuesByIndex.end() || at->first != index) fieldValuesByIndex.emplace(at, index, fieldValue);
    }

    const std::string& name = fieldValue->getFieldNameRef();
    // Of names differing only in ASCII case the first keeps the entry; the later value is
    // reachable by index only.
    if (findName(name.data(), name.size())) return;
    // Keep the table at most half full.
    if ((namedCount + 1) * 2 > nameSlots.size()) {
        // The 33rd name makes 66 exceed 64, so the table grows to 128 and the entries are placed
        // anew from their stored hashes.
        nameSlots.assign(nameSlots.empty() ? 64 : nameSlots.size() * 2, 0);
        const std::size_t mask = nameSlots.size() - 1;
        for (std::size_t i = 0; i < namedCount; ++i) {
            std::size_t slot = fieldValuesByName[i].hash & mask;
            while (nameSlots[slot]) slot = (slot + 1) & mask;
            nameSlots[slot] = static_cast<unsigned int>(i + 1);
        }
    }
    // Entries from `namedCount` on are leftovers of an earlier fill, reused before the vector
    // grows.
    if (namedCount == fieldValuesByName.size()) fieldValuesByName.emplace_back();
    Named& named = fieldValuesByName[namedCount];
    // A record refilled with the same columns finds the upper-cased name already there.
    if (!equalsUpper(named.upper, name.data(), name.size())) {
        named.upper = name;
        for (char& c : named.upper) c = asciiUpper(c);
    }
    named.hash = upperHash(name.data(), name.size());
    named.value = fieldValue;
    ++namedCount;
    const std::size_t mask = nameSlots.size() - 1;
    std::size_t slot = named.hash & mask;
    while (nameSlots[slot]) slot = (slot + 1) & mask;
    // `namedCount` is already raised, so it equals this entry's position plus one.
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
    // Names come in index order, matching `getAllFieldIndexes` position by position, and may
    // repeat.
    for (const auto& entry : fieldValuesByIndex) names.push_back(entry.second->getFieldName());
    return names;
}

void Record::clear() {
    pageNumber = 0;
    recordSkippedHead.reset();
    fieldValuesByIndex.clear();
    // Drops the values but leaves `upper` in place for `add` to compare with on the next fill.
    for (std::size_t i = 0; i < namedCount; ++i) fieldValuesByName[i].value.reset();
    namedCount = 0;
    // Slots left filled would lead lookups to entries of the previous fill.
    std::fill(nameSlots.begin(), nameSlots.end(), 0u);
}
std::ostream& operator<<(std::ostream& out, const Record& record) {
    out << "Page Number: " << std::to_string(record.getPageNumber()) << "\n";
    for (unsigned int index : record.getAllFieldIndexes()) {
        // The index comes from the record itself and `add` refuses null pointers, so the value
        // exists.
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
