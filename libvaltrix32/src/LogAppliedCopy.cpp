#include "LogAppliedCopy.h"

#include "LogFramePages.h"
#include "SqliteAssistant.h"

namespace tarvo {
namespace sqlite {

using tarvo::sqlite::baseapi::SqliteAssistant;

LogAppliedCopy::LogAppliedCopy(const std::string& path, tarvo::common::Incident& incident, bool storedPages) {
    incident.reset();
    if (!SqliteAssistant::hasLogFrames(path)) return;
    copy = SqliteAssistant::copyWithLogApplied(path, folder, incident);
    if (copy.empty()) return;
    tarvo::common::Incident older;
    olderPages = LogFramePages::append(path + "-wal", copy, ownPages, older, storedPages ? path : std::string());
    if (!older.succeeded()) problem = older.getMessage();
}

LogAppliedCopy::~LogAppliedCopy() { SqliteAssistant::removePrivateFolder(folder); }

} // namespace sqlite
} // namespace tarvo
