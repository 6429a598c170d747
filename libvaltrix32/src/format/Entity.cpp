#include <valtrix/format/Entity.h>

namespace tarvo {
namespace sqlite {

Entity::Entity(unsigned short obtainWay) : obtainWay(obtainWay) {}

void Entity::setNullValue(unsigned long long bits) {
    validFlags |= bits;
    nullFlags |= bits;
}

void Entity::reset() {
    validFlags = 0;
    nullFlags = 0;
    deletedStatus = 0;
}

void Entity::addAuxiliary(const std::string& key, const std::string& value) {
    auxiliaries.emplace(key, value);
}

std::string Entity::getAuxiliary(const std::string& key, bool& found) const {
    auto it = auxiliaries.find(key);
    found = it != auxiliaries.end();
    return found ? it->second : std::string();
}

} // namespace sqlite
} // namespace tarvo
