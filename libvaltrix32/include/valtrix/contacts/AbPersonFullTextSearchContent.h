#pragma once

#include <valtrix/ValtrixExport.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <valtrix/format/Entity.h>
#include <valtrix/format/Record.h>
#include <valtrix/format/Table.h>

namespace tarvo {
namespace sqlite {

class CutRows;

namespace iab {

// One record of the address book's full-text table ABPersonFullTextSearch_content, carved
// from the file's pages, with the tidy phone numbers the contact recovery derives from its
// phone column. The deleted status (Entity) tells a live record (1) from a deleted one (9).
class VALTRIX_EXPORT AbPersonFullTextSearchContent : public tarvo::sqlite::Entity {
public:
    // Bits of the fields in the valid and NULL sets.
    static constexpr unsigned long long DOCID_BIT = 0x1;
    static constexpr unsigned long long C0FIRST_BIT = 0x2;
    static constexpr unsigned long long C1LAST_BIT = 0x4;
    static constexpr unsigned long long C2MIDDLE_BIT = 0x8;
    static constexpr unsigned long long C6ORGANIZATION_BIT = 0x10;
    static constexpr unsigned long long C7DEPARTMENT_BIT = 0x20;
    static constexpr unsigned long long C8NOTE_BIT = 0x40;
    static constexpr unsigned long long C9BIRTHDAY_BIT = 0x80;
    static constexpr unsigned long long C10JOBTITLE_BIT = 0x100;
    static constexpr unsigned long long C11NICKNAME_BIT = 0x200;
    static constexpr unsigned long long C12PREFIX_BIT = 0x400;
    static constexpr unsigned long long C13SUFFIX_BIT = 0x800;
    static constexpr unsigned long long C14DISPLAYNAME_BIT = 0x1000;
    static constexpr unsigned long long C15PHONE_BIT = 0x2000;
    static constexpr unsigned long long C16EMAIL_BIT = 0x4000;
    static constexpr unsigned long long C17ADDRESS_BIT = 0x8000;
    static constexpr unsigned long long C19URL_BIT = 0x10000;
    static constexpr unsigned long long RECORD_PAGE_OFFSET_BIT = 0x20000;
    static constexpr unsigned long long TIDY_TELNOS_BIT = 0x40000;
    static constexpr unsigned long long PAGE_NUMBER_BIT = 0x100000;

    // The text fields of this type as they are kept.
    static constexpr unsigned long long TEXT_BITS = 0x1FFFE;

    // Which column of one layout of the content table holds each text field. iOS numbers the
    // columns and has added some over the years ("c14DisplayName" in one version is
    // "c15DisplayName" once "c7OrganizationPhonetic" came in), so a field is found by the name
    // after its "c<n>" prefix (ASCII case ignored), never by its position.
    class Layout {
    public:
        // The columns of iOS 7 and 8 (c0First ... c23SupplementalCompositeNameTerms).
        Layout();
        // The layout of a definition of the content table; a field whose name it lacks has no
        // column.
        static Layout of(const tarvo::sqlite::schema::Table& table);
        // The column holding the field of `bit` (a text field's bit), or null when none does.
        const tarvo::sqlite::Record::FieldName* column(unsigned long long bit) const;

    private:
        std::vector<std::optional<tarvo::sqlite::Record::FieldName>> columns;  // one per text field
    };

    explicit AbPersonFullTextSearchContent(unsigned short obtainWay);

    // The name of a content-table column after its "c<n>" prefix ("Phone" of "c16Phone"); the
    // whole name when it has none.
    static std::string fieldNameOf(const std::string& column);

    void setDocid(long long value);
    long long getDocid() const { return docid; }
    void setC0First(std::string value);
    std::string getC0First() const { return c0First; }
    void setC1Last(std::string value);
    std::string getC1Last() const { return c1Last; }
    void setC2Middle(std::string value);
    std::string getC2Middle() const { return c2Middle; }
    void setC6Organization(std::string value);
    std::string getC6Organization() const { return c6Organization; }
    void setC7Department(std::string value);
    std::string getC7Department() const { return c7Department; }
    void setC8Note(std::string value);
    std::string getC8Note() const { return c8Note; }
    void setC9Birthday(std::string value);
    std::string getC9Birthday() const { return c9Birthday; }
    void setC10JobTitle(std::string value);
    std::string getC10JobTitle() const { return c10JobTitle; }
    void setC11Nickname(std::string value);
    std::string getC11Nickname() const { return c11Nickname; }
    void setC12Prefix(std::string value);
    std::string getC12Prefix() const { return c12Prefix; }
    void setC13Suffix(std::string value);
    std::string getC13Suffix() const { return c13Suffix; }
    void setC14DisplayName(std::string value);
    std::string getC14DisplayName() const { return c14DisplayName; }
    void setC15Phone(std::string value);
    std::string getC15Phone() const { return c15Phone; }
    void setC16Email(std::string value);
    std::string getC16Email() const { return c16Email; }
    void setC17Address(std::string value);
    std::string getC17Address() const { return c17Address; }
    void setC19URL(std::string value);
    std::string getC19URL() const { return c19URL; }
    void setTidyTelnos(const std::vector<std::string>& value);
    std::vector<std::string> getTidyTelnos() const { return tidyTelnos; }
    void setRecordPageOffset(unsigned int value);
    unsigned int getRecordPageOffset() const { return recordPageOffset; }
    void setPageNumber(unsigned int value);
    unsigned int getPageNumber() const { return pageNumber; }
    // A partial record: its carved bytes ended before its last column (see Record::isCut).
    // A field whose column lies past that point is neither valid nor NULL: it is unknown.
    void setPartial(bool value) { partial = value; }
    // Where the row of this record's docid in `cut` (the table read as SQLite reads it, each
    // overflow chain judged) leads astray: keeps what the row's own pages hold, a text column
    // cut there in whole characters, a phone or e-mail field cut short or a column lost
    // unknown, and marks the record partial. Whether the row leads astray.
    bool keepWhatItsPagesHold(const Layout& layout, const CutRows& cut);
    bool isPartial() const { return partial; }

    // Whether both records hold the same text fields: the same fields set, NULL or left
    // untouched, and the same texts. Where and how they were found does not count.
    bool sameValues(const AbPersonFullTextSearchContent& other) const;

    // A carved record of the full-text content table as a new contact record (obtain way 2),
    // its fields read from the columns of `layout`; a field without a column is NULL.
    static std::shared_ptr<AbPersonFullTextSearchContent> translate(const tarvo::sqlite::Record& record,
                                                                    const Layout& layout = Layout());

private:
    long long docid = 0;
    std::string c0First;
    std::string c1Last;
    std::string c2Middle;
    std::string c6Organization;
    std::string c7Department;
    std::string c8Note;
    std::string c9Birthday;
    std::string c10JobTitle;
    std::string c11Nickname;
    std::string c12Prefix;
    std::string c13Suffix;
    std::string c14DisplayName;
    std::string c15Phone;
    std::string c16Email;
    std::string c17Address;
    std::string c19URL;
    std::vector<std::string> tidyTelnos;
    unsigned int recordPageOffset = 0;
    bool partial = false;
    unsigned int pageNumber = 0;
};

VALTRIX_EXPORT std::ostream& operator<<(std::ostream& out, const AbPersonFullTextSearchContent& content);

} // namespace iab
} // namespace sqlite
} // namespace tarvo
