#include <valtrix/contacts/AbCutPeople.h>

#include <algorithm>

#include <valtrix/carve/CutRows.h>

namespace tarvo {
namespace sqlite {
namespace iab {

namespace {

// `text` up to its first NUL, in whole characters; whether it had one.
bool cutAtNul(std::string& text) {
    const std::size_t nul = text.find('\0');
    if (nul == std::string::npos) return false;
    CutRows::keepSurviving(text, nul);
    return true;
}

} // namespace

std::string AbCutPeople::keepWhatSurvives(std::vector<AbLivePerson>& people) {
    std::size_t inPart = 0;
    for (AbLivePerson& person : people) {
        bool cut = false;
        for (std::string* name : {&person.first, &person.last, &person.organization, &person.jobTitle,
                                  &person.displayName})
            cut = cutAtNul(*name) || cut;
        for (std::vector<std::string>* numbers : {&person.phones, &person.emails}) {
            const auto madeUp = std::remove_if(numbers->begin(), numbers->end(), [](const std::string& value) {
                return value.find('\0') != std::string::npos;
            });
            cut = cut || madeUp != numbers->end();
            numbers->erase(madeUp, numbers->end());
        }
        if (cut) ++inPart;
    }
    return CutRows::describe(inPart, 0, "persons");
}

} // namespace iab
} // namespace sqlite
} // namespace tarvo
