#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <string>

// One run of a helper program (the archiver, the voice decoder, the audio converter), the same
// way for every helper:
//
//   - the program is an absolute path, found by locate(): beside the program first, then in the
//     absolute folders of PATH; never a bare name, never the current directory;
//   - it is started with an argument vector and no shell, in a process group of its own, with
//     standard input from the null device and standard output and error drained (the last few
//     kilobytes are kept for the debug log); its PATH holds only absolute folders;
//   - every wait has a time-out; a program that cannot be started ends the wait at once; a stop
//     request ends it within a few tens of milliseconds; on a time-out or a stop the whole
//     process group is killed and reaped;
//   - the step succeeded only when the program exited normally with code 0; otherwise the files
//     the step was to write (HelperCall::outputs) are removed, so nothing half-written is taken
//     for a result.
//
// run() may be called on any thread, several at once; it touches no Qt event loop.
//
//     HelperCall call;
//     call.program = HelperProcess::locate("ffmpeg", HelperProcess::programDir());
//     call.arguments = {"-nostdin", "-i", "file:" + in, "file:" + out};
//     call.timeoutMs = 60000;
//     call.outputs = {out};
//     HelperResult r = HelperProcess::run(call);
//     if (!r.succeeded()) qDebug() << r.describe();
struct HelperCall {
    QString program;                          // absolute path of the helper
    QStringList arguments;                    // argv[1..], passed as they stand
    int timeoutMs = 60000;                    // the longest wait for the program to end
    QStringList outputs;                      // files the step writes; removed when it fails
    const std::atomic<bool>* stop = nullptr;  // set by the owner to end the wait early
};

struct HelperResult {
    enum class Outcome {
        NotFound,    // no program was given (the helper was not found)
        NotStarted,  // the program could not be started (missing, not executable, not absolute)
        Exited,      // it exited normally with exitCode
        Crashed,     // it ended by a signal (signalNumber)
        TimedOut,    // it ran past the time-out and was killed
        Stopped,     // the owner's stop request ended it
    };
    Outcome outcome = Outcome::NotFound;
    int exitCode = -1;
    int signalNumber = 0;
    int errorNumber = 0;    // errno of a failed start
    std::string output;     // the last bytes of its standard output and error
    std::uint64_t elapsedMs = 0;

    bool succeeded() const { return outcome == Outcome::Exited && exitCode == 0; }
    // One line for the debug log: the outcome with its code and the output's last line.
    std::string describe() const;
};

class HelperProcess {
public:
    // The number of output bytes kept in HelperResult::output.
    static constexpr std::size_t keptOutputBytes = 4096;

    // The absolute path of the helper `name` (a plain file name, no "/"): `besideDir`/name when
    // that is an executable regular file, else the first absolute folder of PATH that holds one;
    // empty when neither has it or `name` is not a plain name. Relative and empty PATH entries
    // (which mean the current directory) are passed over.
    static QString locate(const QString& name, const QString& besideDir);
    // The same with an explicit search path (tests).
    static QString locate(const QString& name, const QString& besideDir, const QByteArray& searchPath);

    // The folder holding the running program (the run folder).
    static QString programDir();

    // Runs the call and waits for it (see above).
    static HelperResult run(const HelperCall& call);

    // PATH with its relative and empty entries removed, as helpers get it.
    static QByteArray absoluteSearchPath(const QByteArray& searchPath);

    HelperProcess() = delete;
};
