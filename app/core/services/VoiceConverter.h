#pragma once

#include "scan/ScanFailure.h"
#include "sources/BackupFileSets.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// WeChat voice messages to MP3, so that the chat pages can play them.
//
// A voice file is SILK when its second to tenth bytes are "#!SILK_V3" (the first byte is the
// client's and not looked at); every other file is AMR without its file header. SILK goes
// through the helper "Decoder" (raw PCM, signed 16-bit little-endian, 24 000 Hz) and then
// ffmpeg; AMR gets its "#!AMR\n" magic back and goes through ffmpeg. Each voice becomes
// `<Audio folder>/<file id>.mp3`; the intermediate ".pcm" or ".amr" beside it is removed as soon
// as ffmpeg has finished with it.
//
// A file id names a path only when it is 40 hex digits and its stored file is a regular file of
// the backup (directory rows and missing files are passed over). The backup is only read.
//
//     VoiceConverter converter(VoiceHelpers::locate(HelperProcess::programDir()));
//     std::vector<VoiceFileResult> done =
//         converter.convertVoices(sets, QDir::currentPath() + "/Audio", stopFlag, progress);
class QFile;
struct HelperCall;
struct HelperResult;

enum class VoiceKind { Unknown, Silk, Amr };

// The two helper programs and how long each run may take.
//
// A bound ends a helper that hangs; it must not cost a voice to a machine that is only slow (a
// decoder on Node.js may take seconds just to start while other programs keep the cores busy).
// So a run ended by its first bound is tried once more with the patient bound, and once a
// patient run succeeded the rest of the converter's runs of that helper get the patient bound
// from the start. A voice whose helper runs past the patient bound too is given up.
struct VoiceHelpers {
    QString decoder;                        // absolute path of "Decoder"; empty when it was not found
    QString ffmpeg;                         // absolute path of "ffmpeg"; empty when it was not found
    int decoderTimeoutMs = 3000;            // one voice file's decoding
    int decoderPatientTimeoutMs = 60000;    // the same, tried again after a time-out
    int ffmpegTimeoutMs = 60000;            // one voice file's encoding
    int ffmpegPatientTimeoutMs = 300000;    // the same, tried again after a time-out

    // "Decoder" and "ffmpeg" beside the program first, then on PATH.
    static VoiceHelpers locate(const QString& programDir);
};

struct VoiceFileResult {
    enum class Status {
        Converted,  // the MP3 is written
        Skipped,    // not a voice file of the backup: bad file id, missing, a directory, unreadable
        Failed,     // a helper failed or was not found; no MP3 (and no intermediate file) is left
        Stopped,    // the run was asked to stop while this file was converted
    };
    QString relativePath;  // the key in the voice set (empty for a single file)
    QString fileId;
    VoiceKind kind = VoiceKind::Unknown;
    Status status = Status::Skipped;
    QString mp3;           // the MP3's path when converted
    std::string detail;    // why not, for the debug log
    bool givenUp = false;  // Failed because a helper ran past its patient bound as well
};

// Where the progress of a whole run goes (the scan page, through queued signals).
struct VoiceProgress {
    // The status text, once at the start.
    std::function<void(const QString& text)> state;
    // Every fifth file and at the end: percentage, remaining time and elapsed time, each as
    // "%Y-%m-%d %H:%M:%S" of that many seconds after 1970 (UTC), of which the receiver shows the
    // time of day; both empty in the last report (100 %).
    std::function<void(int percent, const std::string& lefttime, const std::string& lasttime)> indicator;
};

class VoiceConverter {
public:
    explicit VoiceConverter(VoiceHelpers helpers);

    // The status text of a run.
    static const QString stateText;

    // "silk", "amr", or empty for a file that was not read.
    static const char* kindName(VoiceKind kind);

    // The kind of a voice file from its first bytes (at least ten are needed to tell SILK).
    static VoiceKind voiceKind(const QByteArray& head);

    // Converts one voice file to `target` + ".mp3". Nothing happens for a file that does not
    // exist or cannot be read. `target` is the output base name (folder and file id).
    VoiceFileResult typeDefineAndCovert(const QString& path, const QString& target,
                                        const std::atomic<bool>* stop = nullptr) const;

    // Converts every voice file of the backup (`sets.wchatAudioFiles` under `sets.backupDir`),
    // in relative-path order, into `audioDir` (created when missing), one after another;
    // reports progress as the scan page expects and pauses `finalPauseMs` after the last report.
    // A stop request ends the run after (or during) the current file, without a final report.
    std::vector<VoiceFileResult> convertVoices(const BackupFileSets& sets, const QString& audioDir,
                                               const std::atomic<bool>& stop,
                                               const VoiceProgress& progress) const;

    // What a run's results leave for the person to know: the voices given up for time, as one
    // failure with their count (none when no voice was given up).
    static std::vector<ScanFailure> failuresOf(const std::vector<VoiceFileResult>& results);

    // "%Y-%m-%d %H:%M:%S" of `seconds` after 1970-01-01 UTC.
    static std::string clockText(std::uint64_t seconds);
    // done / count × 100 + 0.5, truncated.
    static int percent(std::size_t done, std::size_t count);

    // Milliseconds since the start of the current run (a monotonic clock unless a test sets it).
    std::function<std::uint64_t()> elapsedMs;
    // The pause after the last report, so the scan page shows it.
    int finalPauseMs = 500;

    const VoiceHelpers& helpers() const { return tools; }

private:
    VoiceFileResult convertSilk(const QString& path, const QString& target, const std::atomic<bool>* stop) const;
    VoiceFileResult convertAmr(QFile& voice, const QString& target, const std::atomic<bool>* stop) const;
    // Runs ffmpeg from `input` (its input options and file) to `mp3`, then removes `intermediate`.
    VoiceFileResult encodeMp3(VoiceFileResult result, const QStringList& input, const QString& intermediate,
                              const QString& mp3, const std::atomic<bool>* stop) const;

    // Runs `call` within `firstMs`, or `patientMs` once `slow` is set; a run ended for time is
    // tried once more within `patientMs`, and its success sets `slow`.
    static HelperResult runPatiently(HelperCall call, int firstMs, int patientMs, std::atomic<bool>& slow);

    VoiceHelpers tools;
    // Set once a helper needed its patient bound: the machine is slow, not the helper hung.
    mutable std::atomic<bool> decoderSlow{false};
    mutable std::atomic<bool> ffmpegSlow{false};
};
