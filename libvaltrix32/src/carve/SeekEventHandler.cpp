#include <valtrix/carve/SeekEventHandler.h>

namespace tarvo {
namespace sqlite {

SeekEventHandler::~SeekEventHandler() = default;

} // namespace sqlite
} // namespace tarvo
