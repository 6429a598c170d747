// Voice conversion at scale: N WeChat voice files of 5 s (AMR-NB and SILK) converted to MP3 by
// the program's converter, beside a plain shell loop that calls the same helpers with the same
// command lines. The difference per file is what the converter adds to the helpers' own work
// (it should be process start only: reading the head, writing the AMR file, the checks).
//
//   voice_convert_bench [--counts N,N,...] [--kinds amr,silk] [--helpers DIR] [--dir PATH]
//
// DIR holds the staged Decoder and its codec (default: the build's run folder); ffmpeg is taken
// from there or from PATH. The voices go to PATH (default: the temporary folder), removed at the end.

#include "BenchChild.h"
#include "services/HelperProcess.h"
#include "services/VoiceConverter.h"

#include "FileBytes.h"
#include "VoiceFixture.h"

#include <QDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<unsigned> parseCounts(const std::string& text) {
    std::vector<unsigned> counts;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) counts.push_back(static_cast<unsigned>(std::stoul(item)));
    return counts;
}

std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The same conversions as one shell loop over the voice files.
std::string shellLoop(const std::string& kind, const std::string& voices, const std::string& out,
                      const std::string& decoder, const std::string& ffmpeg) {
    const std::string q = " -nostdin -hide_banner -loglevel error -y";
    std::string body = "for f in " + shellQuote(voices) + "/*; do\n  o=" + shellQuote(out) + "/${f##*/}\n";
    if (kind == "amr") {
        body += "  { printf '#!AMR\\n'; cat \"$f\"; } > \"$o.amr\"\n  " + shellQuote(ffmpeg) + q +
                " -i \"file:$o.amr\" \"file:$o.mp3\"\n  rm -f \"$o.amr\"\n";
    } else {
        body += "  " + shellQuote(decoder) + " \"$f\" \"$o.pcm\"\n  " + shellQuote(ffmpeg) + q +
                " -f s16le -ar 24000 -i \"file:$o.pcm\" \"file:$o.mp3\"\n  rm -f \"$o.pcm\"\n";
    }
    return body + "done\n";
}

} // namespace

int main(int argc, char** argv) {
    std::vector<unsigned> counts = {10, 100, 1000};
    std::vector<std::string> kinds = {"amr", "silk"};
    std::string helpers = (HelperProcess::programDir() + QStringLiteral("/../run")).toStdString();
    std::string base = QDir::tempPath().toStdString();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--counts") counts = parseCounts(argv[i + 1]);
        else if (option == "--kinds") {
            kinds.clear();
            std::stringstream in(argv[i + 1]);
            for (std::string k; std::getline(in, k, ',');) kinds.push_back(k);
        } else if (option == "--helpers") helpers = argv[i + 1];
        else if (option == "--dir") base = argv[i + 1];
        else {
            std::cerr << "usage: voice_convert_bench [--counts N,...] [--kinds amr,silk] [--helpers DIR] [--dir PATH]\n";
            return 2;
        }
    }
    helpers = QDir(QString::fromStdString(helpers)).canonicalPath().toStdString();
    const VoiceHelpers tools = VoiceHelpers::locate(QString::fromStdString(helpers));
    if (tools.ffmpeg.isEmpty()) {
        std::cerr << "ffmpeg not found\n";
        return 1;
    }
    const std::string sh = HelperProcess::locate(QStringLiteral("sh"), QString()).toStdString();

    std::string silk;
    for (const std::string& kind : kinds) {
        if (kind != "silk") continue;
        std::string error;
        silk = testkit::encodeWchatSilk(testkit::makeSpeechPcm(5000), 24000, helpers + "/node_modules/silk-wasm", error);
        if (silk.empty() || tools.decoder.isEmpty()) {
            std::cerr << "SILK left out: " << (tools.decoder.isEmpty() ? "Decoder not found" : error) << "\n";
            kinds.erase(std::find(kinds.begin(), kinds.end(), "silk"));
        }
        break;
    }

    std::printf("%-5s %6s %12s %12s %12s %12s %10s\n", "kind", "files", "ours ms", "shell ms", "ours/file",
                "shell/file", "peak KiB");
    for (const std::string& kind : kinds) {
        for (unsigned n : counts) {
            const std::string root = base + "/voice_convert_bench";
            std::filesystem::remove_all(root);
            std::filesystem::create_directories(root + "/backup");
            std::filesystem::create_directories(root + "/shell");
            BackupFileSets sets;
            sets.backupDir = QString::fromStdString(root + "/backup");
            for (unsigned i = 0; i < n; ++i) {
                char id[41];
                std::snprintf(id, sizeof id, "%040x", i + 1);
                testkit::writeFile(root + "/backup/" + id, kind == "amr" ? testkit::makeAmrNbFrames(250, i) : silk);
                sets.wchatAudioFiles.emplace(QStringLiteral("Documents/x/Audio/%1.aud").arg(i), QString::fromLatin1(id));
            }

            VoiceConverter converter(tools);
            converter.finalPauseMs = 0;
            std::atomic<bool> stop{false};
            double start = bench::nowMs();
            const auto results = converter.convertVoices(sets, QString::fromStdString(root + "/Audio"), stop, VoiceProgress());
            const double ours = bench::nowMs() - start;
            std::size_t converted = 0;
            for (const VoiceFileResult& r : results) converted += r.status == VoiceFileResult::Status::Converted;
            if (converted != n) std::cerr << "only " << converted << " of " << n << " converted\n";

            testkit::writeFile(root + "/loop.sh", shellLoop(kind, root + "/backup", root + "/shell",
                                                            tools.decoder.toStdString(), tools.ffmpeg.toStdString()));
            HelperCall loop;
            loop.program = QString::fromStdString(sh);
            loop.arguments = QStringList{QString::fromStdString(root + "/loop.sh")};
            loop.timeoutMs = 3600 * 1000;
            start = bench::nowMs();
            const HelperResult r = HelperProcess::run(loop);
            const double shell = bench::nowMs() - start;
            if (!r.succeeded()) std::cerr << "shell loop: " << r.describe() << "\n";

            std::printf("%-5s %6u %12.0f %12.0f %12.2f %12.2f %10ld\n", kind.c_str(), n, ours, shell, ours / n,
                        shell / n, bench::peakKib());
            std::fflush(stdout);
            std::filesystem::remove_all(root);
        }
    }
    return 0;
}
