#include <valtrix/format/Entity.h>

namespace tarvo {
namespace sqlite {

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
