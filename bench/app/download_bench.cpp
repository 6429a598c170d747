// Downloads of the size of Apple's support packages and of update installers from a loopback
// server: the program's transfer streamed into a file (how the installer and the driver packages
// are saved) and kept whole in memory (how the answers are read), beside curl writing the same
// body to a file. Time (the fastest of the rounds), throughput, and the growth of this process's
// peak resident memory during the transfer (the server holds the body once, before the clock).
//
//   download_bench [--mb N,N,...] [--rounds N] [--dir PATH]

#include "services/HttpTransfer.h"
#include "LoopbackHttpServer.h"

#include <QCoreApplication>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
    return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Figure {
    double seconds = 1e9;
    long peakGrowthKb = 0;
};

void report(const char* what, std::size_t mb, const Figure& f) {
    std::printf("%-34s %6zu MB  %8.3f s  %8.1f MB/s  peak +%7.1f MB\n", what, mb, f.seconds, mb / f.seconds,
                f.peakGrowthKb / 1024.0);
}

Figure transfer(const std::string& url, const std::string& saveTo, qint64 maxBytes) {
    Figure figure;
    std::thread worker([&] {
        HttpTransfer::Request request;
        request.url = QUrl(QString::fromStdString(url));
        request.maxRedirects = 10;
        request.maxBytes = maxBytes;
        request.saveTo = QString::fromStdString(saveTo);
        HttpTransfer transfer(request);
        const long before = statusKb("VmRSS:");
        resetPeak();
        const auto start = Clock::now();
        if (transfer.runBlocking() != HttpTransfer::Outcome::Succeeded)
            std::fprintf(stderr, "transfer failed: %s\n", transfer.errorText().toStdString().c_str());
        figure.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        figure.peakGrowthKb = statusKb("VmHWM:") - before;
    });
    worker.join();
    return figure;
}

Figure curl(const std::string& url, const std::string& saveTo) {
    Figure figure;
    std::vector<std::string> argv = {"curl", "-s", "-o", saveTo, url};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid;
    if (::posix_spawnp(&pid, "curl", nullptr, nullptr, args.data(), environ) != 0) return figure;
    int status = 0;
    ::waitpid(pid, &status, 0);
    figure.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figure.peakGrowthKb = 0;
    return figure;
}

std::vector<std::size_t> parseList(const char* text) {
    std::vector<std::size_t> values;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) values.push_back(std::stoul(item));
    return values;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> sizes = {50, 200};
    int rounds = 3;
    std::string dir = "/tmp";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--mb") sizes = parseList(argv[i + 1]);
        else if (option == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--dir") dir = argv[i + 1];
    }
    QCoreApplication application(argc, argv);
    for (const std::size_t mb : sizes) {
        testkit::LoopbackHttpServer server;
        {
            std::string body(mb << 20, '\0');
            for (std::size_t i = 0; i < body.size(); i += 4096) body[i] = static_cast<char>(i >> 12);
            server.on("GET", "/a", testkit::HttpReply::redirect(302, "/package.zip"));
            server.on("GET", "/package.zip", testkit::HttpReply::ok(std::move(body)));
        }
        const std::string target = dir + "/download_bench.out";
        Figure streamed, kept, byCurl;
        for (int r = 0; r < rounds; ++r) {
            const Figure s = transfer(server.url("/a"), target, qint64(4) << 30);
            if (s.seconds < streamed.seconds) streamed = s;
            const Figure k = transfer(server.url("/a"), std::string(), qint64(4) << 30);
            if (k.seconds < kept.seconds) kept = k;
            const Figure c = curl(server.url("/package.zip"), target);
            if (c.seconds < byCurl.seconds) byCurl = c;
        }
        std::remove(target.c_str());
        report("transfer into a file", mb, streamed);
        report("transfer kept in memory", mb, kept);
        report("curl -o (one request, no redirect)", mb, byCurl);
    }
    return 0;
}
