#include "LogAppliedCopy.h"

#include "SqliteAssistant.h"

namespace tarvo {
namespace sqlite {

using tarvo::sqlite::baseapi::SqliteAssistant;

LogAppliedCopy::LogAppliedCopy(const std::string& path, tarvo::common::Incident& incident) {
    incident.reset();
    if (!SqliteAssistant::hasLogFrames(path)) return;
    copy = SqliteAssistant::copyWithLogApplied(path, folder, incident);
}

LogAppliedCopy::~LogAppliedCopy() { SqliteAssistant::removePrivateFolder(folder); }

} // namespace sqlite
} // namespace tarvo
