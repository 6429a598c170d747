#pragma once

#include <valtrix/ValtrixExport.h>

#include <map>
#include <string>

#include <valtrix/format/EntityFlags.h>

namespace tarvo {
namespace sqlite {

// Base of every recovered row: its fields' state and origin (EntityFlags) and auxiliary values
// by key. Not polymorphic: rows are never deleted through an Entity pointer.
class VALTRIX_EXPORT Entity : public EntityFlags {
public:
    explicit Entity(unsigned short obtainWay) : EntityFlags(obtainWay) {}

    // Forgets the fields' state; the origin and the auxiliaries stay.
    using EntityFlags::reset;

    // Keeps the first value given for a key.
    void addAuxiliary(const std::string& key, const std::string& value);
    std::string getAuxiliary(const std::string& key, bool& found) const;
    const std::map<std::string, std::string>& getAuxiliaries() const { return auxiliaries; }

protected:
    std::map<std::string, std::string> auxiliaries;
};

} // namespace sqlite
} // namespace tarvo
