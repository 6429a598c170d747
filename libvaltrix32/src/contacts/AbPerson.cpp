#include "contacts/AbPerson.h"

#include "contacts/AbRowTranslator.h"

namespace tarvo {
namespace sqlite {
namespace iab {

AbPerson::AbPerson(unsigned short obtainWay) : Entity(obtainWay) {}

void AbPerson::setRowId(long long value) {
    this->rowId = value;
    setValidFlag(ROW_ID_BIT);
}

void AbPerson::setFirst(const std::string& value) {
    this->first = value;
    setValidFlag(FIRST_BIT);
}

void AbPerson::setLast(const std::string& value) {
    this->last = value;
    setValidFlag(LAST_BIT);
}

void AbPerson::setMiddle(const std::string& value) {
    this->middle = value;
    setValidFlag(MIDDLE_BIT);
}

void AbPerson::setOrganization(const std::string& value) {
    this->organization = value;
    setValidFlag(ORGANIZATION_BIT);
}

void AbPerson::setDepartment(const std::string& value) {
    this->department = value;
    setValidFlag(DEPARTMENT_BIT);
}

void AbPerson::setNote(const std::string& value) {
    this->note = value;
    setValidFlag(NOTE_BIT);
}

void AbPerson::setKind(int value) {
    this->kind = value;
    setValidFlag(KIND_BIT);
}

void AbPerson::setBirthday(const std::string& value) {
    this->birthday = value;
    setValidFlag(BIRTHDAY_BIT);
}

void AbPerson::setJobTitle(const std::string& value) {
    this->jobTitle = value;
    setValidFlag(JOB_TITLE_BIT);
}

void AbPerson::setNickname(const std::string& value) {
    this->nickname = value;
    setValidFlag(NICKNAME_BIT);
}

void AbPerson::setPrefix(const std::string& value) {
    this->prefix = value;
    setValidFlag(PREFIX_BIT);
}

void AbPerson::setSuffix(const std::string& value) {
    this->suffix = value;
    setValidFlag(SUFFIX_BIT);
}

void AbPerson::setCreationDate(int value) {
    this->creationDate = value;
    setValidFlag(CREATION_DATE_BIT);
}

void AbPerson::setModificationDate(int value) {
    this->modificationDate = value;
    setValidFlag(MODIFICATION_DATE_BIT);
}

void AbPerson::setDisplayName(const std::string& value) {
    this->displayName = value;
    setValidFlag(DISPLAY_NAME_BIT);
}

void AbPerson::setImageURI(const std::string& value) {
    this->imageURI = value;
    setValidFlag(IMAGE_URI_BIT);
}

void AbPerson::setGuid(const std::string& value) {
    this->guid = value;
    setValidFlag(GUID_BIT);
}

void AbPerson::setAlternateBirthday(const std::string& value) {
    this->alternateBirthday = value;
    setValidFlag(ALTERNATE_BIRTHDAY_BIT);
}

void AbPerson::setPreviousFamilyName(const std::string& value) {
    this->previousFamilyName = value;
    setValidFlag(PREVIOUS_FAMILY_NAME_BIT);
}

void AbPerson::setPageNumber(unsigned int value) {
    this->pageNumber = value;
    setValidFlag(PAGE_NUMBER_BIT);
}

std::shared_ptr<AbPerson> AbPerson::translate(const tarvo::sqlite::Record& record) {
    using Rule = AbRowTranslator;
    auto row = std::make_shared<AbPerson>(2);
    Rule::integer(record, *row, "rowId", ROW_ID_BIT, &AbPerson::setRowId);
    if (auto value = Rule::text(record, *row, "first", FIRST_BIT, &AbPerson::setFirst))
        row->setPageNumber(value->getPageNumber());
    Rule::text(record, *row, "last", LAST_BIT, &AbPerson::setLast);
    Rule::text(record, *row, "middle", MIDDLE_BIT, &AbPerson::setMiddle);
    Rule::text(record, *row, "organization", ORGANIZATION_BIT, &AbPerson::setOrganization);
    Rule::text(record, *row, "department", DEPARTMENT_BIT, &AbPerson::setDepartment);
    Rule::text(record, *row, "note", NOTE_BIT, &AbPerson::setNote);
    Rule::integer(record, *row, "kind", KIND_BIT, &AbPerson::setKind);
    Rule::text(record, *row, "birthday", BIRTHDAY_BIT, &AbPerson::setBirthday);
    Rule::text(record, *row, "jobTitle", JOB_TITLE_BIT, &AbPerson::setJobTitle);
    Rule::text(record, *row, "nickname", NICKNAME_BIT, &AbPerson::setNickname);
    Rule::text(record, *row, "prefix", PREFIX_BIT, &AbPerson::setPrefix);
    Rule::text(record, *row, "suffix", SUFFIX_BIT, &AbPerson::setSuffix);
    Rule::integer(record, *row, "creationDate", CREATION_DATE_BIT, &AbPerson::setCreationDate);
    Rule::integer(record, *row, "modificationDate", MODIFICATION_DATE_BIT, &AbPerson::setModificationDate);
    Rule::text(record, *row, "displayName", DISPLAY_NAME_BIT, &AbPerson::setDisplayName);
    Rule::text(record, *row, "imageURI", IMAGE_URI_BIT, &AbPerson::setImageURI);
    Rule::text(record, *row, "guid", GUID_BIT, &AbPerson::setGuid);
    Rule::text(record, *row, "alternateBirthday", ALTERNATE_BIRTHDAY_BIT, &AbPerson::setAlternateBirthday);
    Rule::text(record, *row, "previousFamilyName", PREVIOUS_FAMILY_NAME_BIT, &AbPerson::setPreviousFamilyName);
    return row;
}

std::ostream& operator<<(std::ostream& out, const AbPerson& row) {
    auto shown = [&row](unsigned long long bit) { return row.isValid(bit) && !row.isNull(bit); };
    if (shown(AbPerson::ROW_ID_BIT)) out << "rowId: " << row.getRowId() << std::endl;
    if (shown(AbPerson::FIRST_BIT)) out << "first: " << row.getFirst() << std::endl;
    if (shown(AbPerson::LAST_BIT)) out << "last: " << row.getLast() << std::endl;
    if (shown(AbPerson::MIDDLE_BIT)) out << "middle: " << row.getMiddle() << std::endl;
    if (shown(AbPerson::ORGANIZATION_BIT)) out << "organization: " << row.getOrganization() << std::endl;
    if (shown(AbPerson::DEPARTMENT_BIT)) out << "department: " << row.getDepartment() << std::endl;
    if (shown(AbPerson::NOTE_BIT)) out << "note: " << row.getNote() << std::endl;
    if (shown(AbPerson::KIND_BIT)) out << "kind: " << row.getKind() << std::endl;
    if (shown(AbPerson::BIRTHDAY_BIT)) out << "birthday: " << row.getBirthday() << std::endl;
    if (shown(AbPerson::JOB_TITLE_BIT)) out << "jobTitle: " << row.getJobTitle() << std::endl;
    if (shown(AbPerson::NICKNAME_BIT)) out << "nickname: " << row.getNickname() << std::endl;
    if (shown(AbPerson::PREFIX_BIT)) out << "prefix: " << row.getPrefix() << std::endl;
    if (shown(AbPerson::SUFFIX_BIT)) out << "suffix: " << row.getSuffix() << std::endl;
    if (shown(AbPerson::CREATION_DATE_BIT)) out << "creationDate: " << row.getCreationDate() << std::endl;
    if (shown(AbPerson::MODIFICATION_DATE_BIT)) out << "modificationDate: " << row.getModificationDate() << std::endl;
    if (shown(AbPerson::DISPLAY_NAME_BIT)) out << "displayName: " << row.getDisplayName() << std::endl;
    if (shown(AbPerson::IMAGE_URI_BIT)) out << "imageURI: " << row.getImageURI() << std::endl;
    if (shown(AbPerson::GUID_BIT)) out << "guid: " << row.getGuid() << std::endl;
    if (shown(AbPerson::ALTERNATE_BIRTHDAY_BIT)) out << "alternateBirthday: " << row.getAlternateBirthday() << std::endl;
    if (shown(AbPerson::PREVIOUS_FAMILY_NAME_BIT)) out << "previousFamilyName: " << row.getPreviousFamilyName() << std::endl;
    if (shown(AbPerson::PAGE_NUMBER_BIT)) out << "pageNumber: " << row.getPageNumber() << std::endl;
    return out;
}

} // namespace iab
} // namespace sqlite
} // namespace tarvo
