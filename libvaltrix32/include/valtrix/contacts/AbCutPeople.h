#pragma once

#include <valtrix/ValtrixExport.h>

#include <string>
#include <vector>

#include <valtrix/contacts/AbLivePeople.h>

namespace tarvo {
namespace sqlite {
namespace iab {

// The people of an address book cut short, read through a copy padded with zeros (see
// MadeUpBytes): SQLite reads the zeros past the cut as the last characters of a value the cut
// ran through, NUL characters no name or number holds. A name keeps what survives before them,
// in whole characters; a phone number or e-mail address cut short is none, and goes.
class VALTRIX_EXPORT AbCutPeople {
public:
    // Mends `people` (read from a copy cut short); returns what was done, in the words of
    // CutRows::describe, empty when no one was cut.
    static std::string keepWhatSurvives(std::vector<AbLivePerson>& people);

    AbCutPeople() = delete;
};

} // namespace iab
} // namespace sqlite
} // namespace tarvo
