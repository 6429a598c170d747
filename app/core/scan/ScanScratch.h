#pragma once
// The scan's private folder in the working directory: the copies of the backup's databases that
// a scan reads and its result databases lie there while the results are shown (ScanSession holds
// the folder and removes it when it goes). A run ended before it could (killed, a power cut)
// leaves its folder behind; the next run removes such folders at its start, and so the staging
// folders ("export-" and six letters) of a raw-database export that a killed run left.

#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

class ScanScratch {
public:
    // Makes a new folder in dir: "scan-" and six random letters, mode 0700. Check isValid().
    static std::unique_ptr<QTemporaryDir> make(const QString& dir);

    // Whether a file name has the shape of such a folder's: "scan-" (or an export's "export-")
    // and six ASCII letters.
    static bool isScratchName(const QString& name);
    // Whether the entry `name` of `dir` is such a folder: a name of that shape, a folder itself
    // (a symbolic link is none, and never followed), of this user, mode 0700.
    static bool isScratchFolder(const QString& dir, const QString& name);

    struct Removal {
        QStringList removed;  // the names of the folders removed
        QStringList failed;   // those that could not be removed whole
    };
    // Removes every such folder lying directly in dir with what it holds (symbolic links in it
    // are removed, not followed). Everything else in dir stays as it is. Call it only while no
    // other instance of the program can be running in dir.
    static Removal removeLeftOvers(const QString& dir);
};
