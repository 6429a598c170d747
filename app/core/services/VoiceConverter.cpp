#include "services/VoiceConverter.h"

#include "services/HelperProcess.h"
#include "pages/SafeText.h"
#include "sources/StoredFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <ctime>
#include <thread>

namespace {

const char silkMagic[] = "#!SILK_V3";
constexpr int silkMagicSize = 9;
const char amrMagic[] = "#!AMR\n";
constexpr int amrMagicSize = 6;

// The options every ffmpeg run gets before its own: never read the terminal, overwrite the
// output (it was removed before), and print errors only.
const QStringList ffmpegQuiet = {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                                 QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")};

// A path for ffmpeg: "file:" in front, so that no name is ever taken for a protocol or an option.
QString ffmpegPath(const QString& path) { return QStringLiteral("file:") + path; }

void removeFile(const QString& path) { QFile::remove(path); }

bool nonEmptyRegularFile(const QString& path) {
    return StoredFile::isRegularFile(path) && QFileInfo(path).size() > 0;
}

VoiceFileResult failed(VoiceFileResult result, const char* step, const HelperResult& run) {
    result.status = run.outcome == HelperResult::Outcome::Stopped ? VoiceFileResult::Status::Stopped
                                                                  : VoiceFileResult::Status::Failed;
    result.detail = std::string(step) + ": " + run.describe();
    result.givenUp = run.outcome == HelperResult::Outcome::TimedOut;
    return result;
}

} // namespace

const QString VoiceConverter::stateText = QStringLiteral("正在转换语音文件，请稍后...");

VoiceHelpers VoiceHelpers::locate(const QString& programDir) {
    VoiceHelpers helpers;
    helpers.decoder = HelperProcess::locate(QStringLiteral("Decoder"), programDir);
    helpers.ffmpeg = HelperProcess::locate(QStringLiteral("ffmpeg"), programDir);
    return helpers;
}

VoiceConverter::VoiceConverter(VoiceHelpers helpers) : tools(std::move(helpers)) {}

HelperResult VoiceConverter::runPatiently(HelperCall call, int firstMs, int patientMs, std::atomic<bool>& slow) {
    const bool patient = slow.load() || patientMs <= firstMs;
    call.timeoutMs = patient ? patientMs : firstMs;
    HelperResult result = HelperProcess::run(call);
    if (patient || result.outcome != HelperResult::Outcome::TimedOut) return result;
    // Ended for time: a busy machine, or a helper that hangs. Only a second, patient run tells.
    qDebug() << "helper" << call.program << "ran past" << firstMs << "ms; tried again within" << patientMs << "ms";
    call.timeoutMs = patientMs;
    result = HelperProcess::run(call);
    if (result.succeeded()) slow.store(true);
    return result;
}

const char* VoiceConverter::kindName(VoiceKind kind) {
    switch (kind) {
    case VoiceKind::Silk: return "silk";
    case VoiceKind::Amr: return "amr";
    case VoiceKind::Unknown: break;
    }
    return "";
}

VoiceKind VoiceConverter::voiceKind(const QByteArray& head) {
    if (head.size() >= 1 + silkMagicSize && head.mid(1, silkMagicSize) == QByteArray(silkMagic, silkMagicSize))
        return VoiceKind::Silk;
    return VoiceKind::Amr;
}

VoiceFileResult VoiceConverter::typeDefineAndCovert(const QString& path, const QString& target,
                                                    const std::atomic<bool>* stop) const {
    VoiceFileResult result;
    QFile voice(path);
    if (!voice.exists() || !voice.open(QIODevice::ReadOnly)) {
        result.detail = "cannot read the voice file";
        return result;
    }
    const QByteArray head = voice.peek(1 + silkMagicSize);
    result.kind = voiceKind(head);
    if (result.kind == VoiceKind::Silk) {
        voice.close();
        return convertSilk(path, target, stop);
    }
    return convertAmr(voice, target, stop);
}

VoiceFileResult VoiceConverter::convertSilk(const QString& path, const QString& target,
                                            const std::atomic<bool>* stop) const {
    VoiceFileResult result;
    result.kind = VoiceKind::Silk;
    const QString pcm = target + QStringLiteral(".pcm");
    const QString mp3 = target + QStringLiteral(".mp3");
    removeFile(pcm);
    removeFile(mp3);

    HelperCall decode;
    decode.program = tools.decoder;
    decode.arguments = QStringList{path, pcm};
    decode.outputs = QStringList{pcm};
    decode.stop = stop;
    HelperResult decoded = runPatiently(decode, tools.decoderTimeoutMs, tools.decoderPatientTimeoutMs, decoderSlow);
    if (!decoded.succeeded()) return failed(result, "Decoder", decoded);
    if (!nonEmptyRegularFile(pcm)) {
        removeFile(pcm);
        result.status = VoiceFileResult::Status::Failed;
        result.detail = "Decoder wrote no PCM";
        return result;
    }

    const QStringList input = {QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-ar"),
                               QStringLiteral("24000"), QStringLiteral("-i"), ffmpegPath(pcm)};
    return encodeMp3(result, input, pcm, mp3, stop);
}

VoiceFileResult VoiceConverter::convertAmr(QFile& voice, const QString& target,
                                           const std::atomic<bool>* stop) const {
    VoiceFileResult result;
    result.kind = VoiceKind::Amr;
    const QString amr = target + QStringLiteral(".amr");
    const QString mp3 = target + QStringLiteral(".mp3");
    removeFile(amr);

    // The voice with its magic in front, written as a new file (never through a link left there).
    {
        QFile out(amr);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            result.status = VoiceFileResult::Status::Failed;
            result.detail = "cannot create the AMR file";
            return result;
        }
        bool written = out.write(amrMagic, amrMagicSize) == amrMagicSize;
        while (written && !voice.atEnd()) {
            const QByteArray chunk = voice.read(1 << 16);
            if (chunk.isEmpty()) break;
            written = out.write(chunk) == chunk.size();
        }
        if (voice.error() != QFileDevice::NoError) written = false;
        if (!out.flush()) written = false;
        out.close();
        if (!written) {
            removeFile(amr);
            result.status = VoiceFileResult::Status::Failed;
            result.detail = "cannot write the AMR file";
            return result;
        }
    }
    voice.close();
    removeFile(mp3);

    return encodeMp3(result, QStringList{QStringLiteral("-i"), ffmpegPath(amr)}, amr, mp3, stop);
}

VoiceFileResult VoiceConverter::encodeMp3(VoiceFileResult result, const QStringList& input,
                                          const QString& intermediate, const QString& mp3,
                                          const std::atomic<bool>* stop) const {
    HelperCall encode;
    encode.program = tools.ffmpeg;
    encode.arguments = ffmpegQuiet + input;
    encode.arguments << ffmpegPath(mp3);
    encode.outputs = QStringList{mp3};
    encode.stop = stop;
    HelperResult encoded = runPatiently(encode, tools.ffmpegTimeoutMs, tools.ffmpegPatientTimeoutMs, ffmpegSlow);
    removeFile(intermediate);
    if (!encoded.succeeded()) return failed(result, "ffmpeg", encoded);
    if (!StoredFile::isRegularFile(mp3)) {
        result.status = VoiceFileResult::Status::Failed;
        result.detail = "ffmpeg wrote no MP3";
        return result;
    }
    result.status = VoiceFileResult::Status::Converted;
    result.mp3 = mp3;
    return result;
}

std::vector<ScanFailure> VoiceConverter::failuresOf(const std::vector<VoiceFileResult>& results) {
    QStringList given;
    for (const VoiceFileResult& result : results) {
        if (result.status == VoiceFileResult::Status::Failed && result.givenUp)
            given << result.fileId + QStringLiteral(" (") + QString::fromStdString(result.detail) + QLatin1Char(')');
    }
    if (given.isEmpty()) return {};
    ScanFailure failure;
    failure.kind = ScanFailureKind::VoicesGivenUp;
    failure.count = static_cast<std::size_t>(given.size());
    failure.reason = QStringLiteral("%1 voice files given up, their helper ran past its patient bound: %2")
                         .arg(given.size())
                         .arg(given.join(QStringLiteral("; ")));
    return {failure};
}

std::string VoiceConverter::clockText(std::uint64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (!::gmtime_r(&t, &parts)) return std::string();
    char text[64];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(text, n);
}

int VoiceConverter::percent(std::size_t done, std::size_t count) {
    if (count == 0) return 100;
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(count) * 100.0 + 0.5);
}

std::vector<VoiceFileResult> VoiceConverter::convertVoices(const BackupFileSets& sets, const QString& audioDir,
                                                           const std::atomic<bool>& stop,
                                                           const VoiceProgress& progress) const {
    std::vector<VoiceFileResult> results;
    QDir().mkpath(audioDir);
    if (progress.state) progress.state(stateText);

    const auto start = std::chrono::steady_clock::now();
    const std::function<std::uint64_t()> clock = elapsedMs ? elapsedMs : [start]() {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
    };

    const std::size_t count = sets.wchatAudioFiles.size();
    std::size_t done = 0;
    results.reserve(count);
    for (const auto& entry : sets.wchatAudioFiles) {
        if (stop.load()) return results;
        VoiceFileResult result;
        const QString& fileId = entry.second;
        if (!SafeText::isFileId(fileId)) {
            result.detail = "not a file id";
        } else {
            const QString source = StoredFile::locate(sets.backupDir, fileId);
            if (source.isEmpty()) {
                result.detail = "no such file in the backup";
            } else {
                result = typeDefineAndCovert(source, audioDir + QLatin1Char('/') + fileId, &stop);
            }
        }
        result.relativePath = entry.first;
        result.fileId = fileId;
        if (result.status == VoiceFileResult::Status::Failed)
            qDebug() << "voice" << fileId << "not converted:" << QString::fromStdString(result.detail);
        results.push_back(std::move(result));
        if (results.back().status == VoiceFileResult::Status::Stopped) return results;

        ++done;
        if (done % 5 == 0 && progress.indicator) {
            const std::uint64_t elapsed = clock();
            const std::uint64_t remaining = (count - done) * elapsed / done;
            progress.indicator(percent(done, count), clockText(remaining / 1000), clockText(elapsed / 1000));
        }
    }
    if (progress.indicator) progress.indicator(100, std::string(), std::string());

    // The pause lets the scan page show the last report; a stop request cuts it short.
    const auto pauseEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(finalPauseMs);
    while (!stop.load() && std::chrono::steady_clock::now() < pauseEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return results;
}
