#pragma once

#include <string>

namespace tarvo {
namespace sqlite {
class OlderPageMap;
}
} // namespace tarvo

namespace testkit {

// The pages a carving pass reads of a copy made with its log applied, as one string: the
// copy's own file, then the older page images read where they lie (none without `older`).
// Empty when an image cannot be read.
std::string logCopyImage(const std::string& copyPath, const tarvo::sqlite::OlderPageMap* older);

} // namespace testkit
