#include "sql/LogAppliedCopy.h"

#include <valtrix/sql/SqliteAssistant.h>

#include "format/LogReplay.h"

namespace tarvo {
namespace sqlite {

using tarvo::sqlite::baseapi::SqliteAssistant;

LogAppliedCopy::LogAppliedCopy(const std::string& path, tarvo::common::Incident& incident, bool storedPages,
                               unsigned int threads) {
    incident.reset();
    if (!SqliteAssistant::hasLogFrames(path)) return;
    std::string error;
    folder = SqliteAssistant::makePrivateFolder(error);
    if (folder.empty()) {
        incident.set(-1, "Apply log of database[" + path + "]: " + error, VALTRIX_PLACE);
        return;
    }
    const std::string made = SqliteAssistant::privateCopyPath(folder);
    LogReplay::Result result;
    if (!LogReplay::make(path, path + "-wal", made, true, storedPages, result, incident, threads)) return;
    copy = made;
    olderLog = path + "-wal";
    ownPages = result.databasePages;
    olderPages = std::move(result.olderPages);
    versions = LogPageVersions(result);
    olderMap = std::move(result.olderMap);
    problem = result.olderProblem;
}

std::string LogAppliedCopy::olderPagesProblem() const {
    if (!problem.empty() || !olderMap) return problem;
    const std::string since = olderMap->problem();
    return since.empty() ? since : "Older pages of log[" + olderLog + "]: " + since;
}

LogAppliedCopy::~LogAppliedCopy() { SqliteAssistant::removePrivateFolder(folder); }

} // namespace sqlite
} // namespace tarvo
