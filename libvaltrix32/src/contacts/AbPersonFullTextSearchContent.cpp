#include <valtrix/contacts/AbPersonFullTextSearchContent.h>

#include <valtrix/base/StringFacility.h>
#include <valtrix/carve/CutRows.h>
#include <valtrix/format/FieldValue.h>
#include <valtrix/format/RecordSkippedHead.h>

#include <utility>

namespace tarvo {
namespace sqlite {
namespace iab {

using Content = AbPersonFullTextSearchContent;

AbPersonFullTextSearchContent::AbPersonFullTextSearchContent(unsigned short obtainWay)
    : Entity(obtainWay) {}

void Content::setDocid(long long value) {
    this->docid = value;
    setValidFlag(DOCID_BIT);
}

void Content::setC0First(std::string value) {
    this->c0First = std::move(value);
    setValidFlag(C0FIRST_BIT);
}

void Content::setC1Last(std::string value) {
    this->c1Last = std::move(value);
    setValidFlag(C1LAST_BIT);
}

void Content::setC2Middle(std::string value) {
    this->c2Middle = std::move(value);
    setValidFlag(C2MIDDLE_BIT);
}

void Content::setC6Organization(std::string value) {
    this->c6Organization = std::move(value);
    setValidFlag(C6ORGANIZATION_BIT);
}

void Content::setC7Department(std::string value) {
    this->c7Department = std::move(value);
    setValidFlag(C7DEPARTMENT_BIT);
}

void Content::setC8Note(std::string value) {
    this->c8Note = std::move(value);
    setValidFlag(C8NOTE_BIT);
}

void Content::setC9Birthday(std::string value) {
    this->c9Birthday = std::move(value);
    setValidFlag(C9BIRTHDAY_BIT);
}

void Content::setC10JobTitle(std::string value) {
    this->c10JobTitle = std::move(value);
    setValidFlag(C10JOBTITLE_BIT);
}

void Content::setC11Nickname(std::string value) {
    this->c11Nickname = std::move(value);
    setValidFlag(C11NICKNAME_BIT);
}

void Content::setC12Prefix(std::string value) {
    this->c12Prefix = std::move(value);
    setValidFlag(C12PREFIX_BIT);
}

void Content::setC13Suffix(std::string value) {
    this->c13Suffix = std::move(value);
    setValidFlag(C13SUFFIX_BIT);
}

void Content::setC14DisplayName(std::string value) {
    this->c14DisplayName = std::move(value);
    setValidFlag(C14DISPLAYNAME_BIT);
}

void Content::setC15Phone(std::string value) {
    this->c15Phone = std::move(value);
    setValidFlag(C15PHONE_BIT);
}

void Content::setC16Email(std::string value) {
    this->c16Email = std::move(value);
    setValidFlag(C16EMAIL_BIT);
}

void Content::setC17Address(std::string value) {
    this->c17Address = std::move(value);
    setValidFlag(C17ADDRESS_BIT);
}

void Content::setC19URL(std::string value) {
    this->c19URL = std::move(value);
    setValidFlag(C19URL_BIT);
}

void Content::setTidyTelnos(const std::vector<std::string>& value) {
    this->tidyTelnos = value;
    setValidFlag(TIDY_TELNOS_BIT);
}

void Content::setRecordPageOffset(unsigned int value) {
    this->recordPageOffset = value;
    setValidFlag(RECORD_PAGE_OFFSET_BIT);
}

void Content::setPageNumber(unsigned int value) {
    this->pageNumber = value;
    setValidFlag(PAGE_NUMBER_BIT);
}

namespace {

// The text fields kept, in field order: the column name of the iOS 7 and 8 layout, field bit,
// setter.
struct TextColumn {
    const char* name;
    unsigned long long bit;
    void (Content::*set)(std::string);
    std::string (Content::*get)() const;
};

const TextColumn kTextColumns[] = {
    {"c0First", Content::C0FIRST_BIT, &Content::setC0First, &Content::getC0First},
    {"c1Last", Content::C1LAST_BIT, &Content::setC1Last, &Content::getC1Last},
    {"c2Middle", Content::C2MIDDLE_BIT, &Content::setC2Middle, &Content::getC2Middle},
    {"c6Organization", Content::C6ORGANIZATION_BIT, &Content::setC6Organization, &Content::getC6Organization},
    {"c7Department", Content::C7DEPARTMENT_BIT, &Content::setC7Department, &Content::getC7Department},
    {"c8Note", Content::C8NOTE_BIT, &Content::setC8Note, &Content::getC8Note},
    {"c9Birthday", Content::C9BIRTHDAY_BIT, &Content::setC9Birthday, &Content::getC9Birthday},
    {"c10JobTitle", Content::C10JOBTITLE_BIT, &Content::setC10JobTitle, &Content::getC10JobTitle},
    {"c11Nickname", Content::C11NICKNAME_BIT, &Content::setC11Nickname, &Content::getC11Nickname},
    {"c12Prefix", Content::C12PREFIX_BIT, &Content::setC12Prefix, &Content::getC12Prefix},
    {"c13Suffix", Content::C13SUFFIX_BIT, &Content::setC13Suffix, &Content::getC13Suffix},
    {"c14DisplayName", Content::C14DISPLAYNAME_BIT, &Content::setC14DisplayName, &Content::getC14DisplayName},
    {"c15Phone", Content::C15PHONE_BIT, &Content::setC15Phone, &Content::getC15Phone},
    {"c16Email", Content::C16EMAIL_BIT, &Content::setC16Email, &Content::getC16Email},
    {"c17Address", Content::C17ADDRESS_BIT, &Content::setC17Address, &Content::getC17Address},
    {"c19URL", Content::C19URL_BIT, &Content::setC19URL, &Content::getC19URL},
};
constexpr std::size_t kTextColumnCount = sizeof kTextColumns / sizeof kTextColumns[0];

bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && tarvo::common::StringFacility::startsWith(a, b, true);
}

} // namespace

std::string Content::fieldNameOf(const std::string& column) {
    std::size_t digits = 1;
    while (digits < column.size() && column[digits] >= '0' && column[digits] <= '9') ++digits;
    if (column.size() < 2 || (column[0] != 'c' && column[0] != 'C') || digits == 1) return column;
    return column.substr(digits);
}

AbPersonFullTextSearchContent::Layout::Layout() {
    columns.reserve(kTextColumnCount);
    for (const TextColumn& text : kTextColumns) columns.emplace_back(tarvo::sqlite::Record::FieldName(text.name));
}

Content::Layout Content::Layout::of(const tarvo::sqlite::schema::Table& table) {
    Layout layout;
    for (std::size_t i = 0; i < kTextColumnCount; ++i) {
        const std::string wanted = fieldNameOf(kTextColumns[i].name);
        layout.columns[i].reset();
        for (unsigned f = 0; f < table.getFieldNum(); ++f) {
            const std::string name = table.getFieldByFieldIndex(f).getFieldName();
            if (equalsIgnoringAsciiCase(fieldNameOf(name), wanted)) {
                layout.columns[i].emplace(name);
                break;
            }
        }
    }
    return layout;
}

const tarvo::sqlite::Record::FieldName* Content::Layout::column(unsigned long long bit) const {
    for (std::size_t i = 0; i < kTextColumnCount; ++i)
        if (kTextColumns[i].bit == bit) return columns[i] ? &*columns[i] : nullptr;
    return nullptr;
}

bool Content::sameValues(const Content& other) const {
    if ((validFlags & TEXT_BITS) != (other.validFlags & TEXT_BITS) ||
        (nullFlags & TEXT_BITS) != (other.nullFlags & TEXT_BITS))
        return false;
    return c0First == other.c0First && c1Last == other.c1Last && c2Middle == other.c2Middle &&
           c6Organization == other.c6Organization && c7Department == other.c7Department && c8Note == other.c8Note &&
           c9Birthday == other.c9Birthday && c10JobTitle == other.c10JobTitle && c11Nickname == other.c11Nickname &&
           c12Prefix == other.c12Prefix && c13Suffix == other.c13Suffix && c14DisplayName == other.c14DisplayName &&
           c15Phone == other.c15Phone && c16Email == other.c16Email && c17Address == other.c17Address &&
           c19URL == other.c19URL;
}

std::shared_ptr<Content> Content::translate(const tarvo::sqlite::Record& record, const Layout& layout) {
    auto content = std::make_shared<Content>(2);
    content->setPageNumber(record.getPageNumber());
    content->setPartial(record.isCut());
    if (auto head = record.getRecordSkippedHead()) {
        if (head->isValid(1)) content->setRecordPageOffset(head->getRecordSizeOffset());
        if (head->isValid(2)) content->setDocid(head->getRowId());
    }
    for (const TextColumn& text : kTextColumns) {
        const tarvo::sqlite::Record::FieldName* column = layout.column(text.bit);
        const tarvo::sqlite::FieldValue* value = column ? record.findFieldValue(*column) : nullptr;
        if (!value) {
            // Past the end of a cut record a column's value is not known: it stays unset.
            if (!record.isCut()) content->setNullValue(text.bit);
        } else if (value->isPartial() && value->getTextValue().empty()) {
            // A text cut before its first byte is not known either (not an empty text).
        } else if (value->isText())
            (content.get()->*text.set)(tarvo::common::StringFacility::washUtf8(value->getTextValue()));
    }
    return content;
}

bool Content::keepWhatItsPagesHold(const Layout& layout, const CutRows& cut) {
    if (!isValid(DOCID_BIT)) return false;
    const CutRows::Row* row = cut.find(docid);
    if (row == nullptr || !row->astray) return false;
    for (const TextColumn& text : kTextColumns) {
        const tarvo::sqlite::Record::FieldName* column = layout.column(text.bit);
        if (column == nullptr || !isValid(text.bit)) continue;
        const CutRows::Field field = cut.field(*row, column->spelled());
        if (field == CutRows::Field::Whole) continue;
        // A number or an address cut short is no number: only a text keeps its first part.
        if (field == CutRows::Field::Cut && text.bit != C15PHONE_BIT && text.bit != C16EMAIL_BIT) {
            std::string value = (this->*text.get)();
            CutRows::keepSurviving(value, cut.kept(*row, column->spelled()));
            (this->*text.set)(std::move(value));
            continue;
        }
        (this->*text.set)(std::string());
        validFlags &= ~text.bit;
        nullFlags &= ~text.bit;
        if (text.bit == C15PHONE_BIT) {
            tidyTelnos.clear();
            validFlags &= ~TIDY_TELNOS_BIT;
            nullFlags &= ~TIDY_TELNOS_BIT;
        }
    }
    setPartial(true);
    return true;
}

namespace {

bool shown(const Content& c, unsigned long long bit) { return c.isValid(bit) && !c.isNull(bit); }

} // namespace

std::ostream& operator<<(std::ostream& out, const Content& c) {
    if (shown(c, Content::PAGE_NUMBER_BIT)) out << "PageNumber: " << c.getPageNumber() << std::endl;
    out << "Status: ";
    switch (c.getDeletedStatus()) {
    case 0: out << "Unknown"; break;
    case 1: out << "Normal"; break;
    case 9: out << "Deleted"; break;
    default: break;
    }
    out << std::endl;
    if (shown(c, Content::RECORD_PAGE_OFFSET_BIT)) out << "Offset: " << c.getRecordPageOffset() << std::endl;
    if (shown(c, Content::DOCID_BIT)) out << "Docid: " << c.getDocid() << std::endl;
    const struct {
        const char* label;
        unsigned long long bit;
        std::string (Content::*get)() const;
    } texts[] = {
        {"First: ", Content::C0FIRST_BIT, &Content::getC0First},
        {"Last: ", Content::C1LAST_BIT, &Content::getC1Last},
        {"Middle: ", Content::C2MIDDLE_BIT, &Content::getC2Middle},
        {"Organization: ", Content::C6ORGANIZATION_BIT, &Content::getC6Organization},
        {"Department: ", Content::C7DEPARTMENT_BIT, &Content::getC7Department},
        {"Note: ", Content::C8NOTE_BIT, &Content::getC8Note},
        {"Birthday: ", Content::C9BIRTHDAY_BIT, &Content::getC9Birthday},
        {"JobTitle: ", Content::C10JOBTITLE_BIT, &Content::getC10JobTitle},
        {"Nickname: ", Content::C11NICKNAME_BIT, &Content::getC11Nickname},
        {"Prefix: ", Content::C12PREFIX_BIT, &Content::getC12Prefix},
        {"Suffix: ", Content::C13SUFFIX_BIT, &Content::getC13Suffix},
        {"DisplayName: ", Content::C14DISPLAYNAME_BIT, &Content::getC14DisplayName},
        {"Searched Phones: ", Content::C15PHONE_BIT, &Content::getC15Phone},
        {"Email: ", Content::C16EMAIL_BIT, &Content::getC16Email},
        {"Address: ", Content::C17ADDRESS_BIT, &Content::getC17Address},
        {"URL: ", Content::C19URL_BIT, &Content::getC19URL},
    };
    for (const auto& text : texts)
        if (shown(c, text.bit)) out << text.label << (c.*text.get)() << std::endl;
    if (shown(c, Content::TIDY_TELNOS_BIT)) {
        out << "Telphones:";
        for (const auto& telno : c.getTidyTelnos()) out << ' ' << telno;
        out << std::endl;
    }
    return out;
}

} // namespace iab
} // namespace sqlite
} // namespace tarvo
