#pragma once

#include <memory>
#include <string>
#include <vector>

#include <valtrix/base/Incident.h>

namespace tarvo {
namespace sqlite {

class OlderPageMap;

// A database and its write-ahead log written out as one file, the way SQLite reads the pair:
// the database file copied, then, for each page, the image of the last frame SQLite would read
// put in its place and the file cut or grown to the size the last commit gives. SQLite reads
// a log from its header through the frames whose salts and running checksums hold, and takes
// the frames up to the last commit among them. A log header its frames contradict (written
// over) is mended from them first (see LogHeader), so that the committed frames are read as
// SQLite read them before the header was lost; a log whose header neither holds nor can be
// mended is not read at all. A frame for a page past the committed size is not applied (SQLite
// never reads it).
//
// The log is read once, front to back, a few frames at a time: memory follows the pages the
// log holds and the images it keeps, not its frames. The moment each kept image was written
// at and the frames that changed each page are noted as the read goes, so that a record on
// an older image can be read with the other pages of its moment (see LogPageVersions). With
// `olderPages`, the page images of every whole frame (of any commit state or salt, see
// LogFramePages for which are left out) are numbered as pages after the database's: the read
// notes which frame holds each distinct image, and once the database's size is known they are
// given their numbers in the log's order. They stay in the log: the result's page map says
// where each lies (see OlderPageMap), and only the database's pages are written to the copy.
// The source and its log are only read.
class LogReplay {
public:
    struct Result {
        // The database's own pages, all the copy holds (the older images are numbered after them).
        unsigned int databasePages = 0;
        // For each older page in order, the page number its frame was written for (0 for a
        // blank page at a pointer-map place).
        std::vector<unsigned int> olderPages;
        // For each older page in order, the frame (counted from 1 in log order) whose image
        // it is first; 0 for a blank page and for a page of the stored file.
        std::vector<unsigned long long> olderFrames;
        // For each older page in order, the frames of the log its image was read with: from
        // the first frame of its generation (the run of frames with its salts, `since`) to the
        // commit that closes its frame's transaction (`until`: the generation's last frame when
        // no commit does); both 0 for a blank page and for a page of the stored file.
        struct Moment {
            unsigned int since = 0;
            unsigned int until = 0;
        };
        std::vector<Moment> olderMoments;
        // A page as a frame of the log wrote it: where the copy holds those bytes (an older
        // page, or the current page when that is the same image).
        struct PageVersion {
            unsigned int page = 0;
            unsigned int frame = 0;
            unsigned int copyPage = 0;
        };
        // Each frame that changed its page's image within its generation, by page, then frame:
        // frames that wrote a page's last image again are left out, so that these follow the
        // images kept rather than the frames.
        std::vector<PageVersion> pageVersions;
        // Where the bytes of each older page lie (the log, the file as stored, a blank), the
        // files kept open to read them again; null without older images.
        std::shared_ptr<const OlderPageMap> olderMap;
        // Why the older images could not be kept (the image is then the database alone).
        std::string olderProblem;
        // The frames SQLite reads: up to and with the last valid commit (0 when none).
        unsigned long long committedFrames = 0;
        // The log's header was written over, and mended from its frames (see LogHeader).
        bool logHeaderMended = false;
    };

    // Writes the copy at `copyPath` (a new file, ours alone). With `storedPages`, the pages of
    // the database file as stored that differ from its pages now are numbered after the log's
    // images (the versions the log replaced). False with the incident set when the copy cannot
    // be made (no room, a log SQLite itself would refuse); nothing is then left at `copyPath`.
    // Up to `threads` threads read the log ahead of the replay; the copy and the result are the
    // same with any number.
    static bool make(const std::string& databasePath, const std::string& logPath, const std::string& copyPath,
                     bool olderPages, bool storedPages, Result& result, tarvo::common::Incident& incident,
                     unsigned int threads = 1);

    LogReplay() = delete;
};

} // namespace sqlite
} // namespace tarvo
