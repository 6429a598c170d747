#include "VoiceFixture.h"

#include "FileBytes.h"
#include "TestKit.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>

namespace testkit {

namespace {

unsigned nextRandom(unsigned& state) {
    state = state * 1103515245u + 12345u;
    return state >> 8;
}

// Encodes the PCM file argv[2] (at the rate argv[3]) with the package argv[1] into argv[4].
const char* const encoderScript = R"JS(
const fs = require('fs');
const [codecDir, input, rate, output] = process.argv.slice(1);
require(codecDir).encode(fs.readFileSync(input), Number(rate))
  .then((r) => fs.writeFileSync(output, r.data))
  .catch((e) => { process.stderr.write(String(e) + '\n'); process.exit(1); });
)JS";

} // namespace

std::string makeSpeechPcm(unsigned milliseconds, unsigned sampleRate, unsigned seed) {
    const std::size_t samples = static_cast<std::size_t>(milliseconds) * sampleRate / 1000;
    std::string out;
    out.reserve(samples * 2);
    const double pi = 3.14159265358979323846;
    double phase = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // Syllables of 250 ms with 70 ms pauses; the pitch glides between 110 and 190 Hz.
        const double syllable = std::fmod(t + seed * 0.013, 0.32);
        const double envelope = syllable < 0.25 ? std::sin(pi * syllable / 0.25) : 0.0;
        const double pitch = 150.0 + 40.0 * std::sin(2 * pi * 0.7 * t + seed);
        phase += 2 * pi * pitch / sampleRate;
        double v = 0;
        for (int h = 1; h <= 6; ++h) v += std::sin(h * phase) / h;
        const auto sample = static_cast<std::int16_t>(std::lround(6000.0 * envelope * v));
        out.push_back(static_cast<char>(sample & 0xFF));
        out.push_back(static_cast<char>((sample >> 8) & 0xFF));
    }
    return out;
}

std::string makeAmrNbFrames(unsigned frames, unsigned seed) {
    std::string out;
    out.reserve(frames * 32u);
    unsigned state = seed * 7919u + 1u;
    for (unsigned f = 0; f < frames; ++f) {
        out.push_back(static_cast<char>(0x3C));
        for (int i = 0; i < 31; ++i) out.push_back(static_cast<char>(nextRandom(state) & 0xFF));
    }
    return out;
}

std::string encodeWchatSilk(const std::string& pcm, unsigned sampleRate, const std::string& codecDir,
                            std::string& error) {
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) {
        error = "Node.js (node) is not installed";
        return std::string();
    }
    if (!pathPresent(codecDir + "/package.json")) {
        error = "the silk-wasm package is not installed in " + codecDir + " (run scripts/setup)";
        return std::string();
    }
    TempDir dir;
    writeFile(dir.file("in.pcm"), pcm);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(node, QStringList{QStringLiteral("-e"), QString::fromUtf8(encoderScript),
                                    QString::fromStdString(codecDir), QString::fromStdString(dir.file("in.pcm")),
                                    QString::number(sampleRate), QString::fromStdString(dir.file("out.silk"))});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(5000);
        error = "encoding failed: " + process.readAll().toStdString();
        return std::string();
    }
    std::string silk = readFile(dir.file("out.silk"));
    if (silk.size() < 10 || silk.compare(0, 10, std::string("\x02#!SILK_V3", 10)) != 0) {
        error = "the encoder wrote no WeChat SILK file";
        return std::string();
    }
    return silk;
}

} // namespace testkit
