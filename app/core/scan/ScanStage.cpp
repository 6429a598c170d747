#include "scan/ScanStage.h"

#include "scan/ScanEvents.h"
#include "sources/StoredFile.h"

bool ScanContext::storedFileReadable(ScanCategory category, const QString& relativePath,
                                     const QString& storedName) const {
    const QString why = StoredFile::whyUnreadable(files.backupDir, storedName);
    if (why.isEmpty()) return true;
    events.failed({category, relativePath, QStringLiteral("the stored file cannot be read: ") + why,
                   ScanFailureKind::StoredFileUnreadable});
    return false;
}
