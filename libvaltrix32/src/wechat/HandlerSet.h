#pragma once

#include <memory>
#include <vector>

#include <valtrix/carve/SeekEventHandler.h>

namespace tarvo {
namespace sqlite {
namespace wchat {

// Carving handlers of one stage, one per thread, released when the stage ends.
template <typename Handler>
class HandlerSet {
public:
    template <typename Make>
    HandlerSet(unsigned count, Make make) {
        for (unsigned i = 0; i < count; ++i) {
            owned.push_back(make());
            slots.push_back(owned.back().get());
        }
    }
    tarvo::sqlite::SeekEventHandler** data() { return slots.data(); }
    std::vector<std::unique_ptr<Handler>>& handlers() { return owned; }

private:
    std::vector<std::unique_ptr<Handler>> owned;
    std::vector<tarvo::sqlite::SeekEventHandler*> slots;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
