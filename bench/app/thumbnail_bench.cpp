// The thumbnail pass of the first scan stage on large caches: a backup whose camera roll has
// one 4031 cache of 256 MiB, 1 GiB and 2 GiB, every frame an image. Time and peak resident
// memory of the stage as the program runs it (at most ContactsPhotosSmsStage's default of
// thumbnails kept) beside the same stage keeping every frame; each round in a child process.
//
//   thumbnail_bench [--mib N,N,...] [--dir PATH] [--rounds N]
//
// The generated backups go to PATH (default: the temporary folder) and are removed at the end.

#include "BenchChild.h"

#include "sources/BackupFileIndex.h"
#include "scan/ContactsPhotosSmsStage.h"
#include "scan/ScanReport.h"
#include "scan/ScanStop.h"

#include "BackupFixture.h"
#include "IthmbFixture.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char* const CAMERA = "CameraRollDomain";
const char* const CACHE = "Media/PhotoData/Thumbnails/4031.ithmb";

std::string runStage(const std::string& backup, unsigned limit) {
    const BackupSnapshot snapshot = BackupFileIndex::readBackup(backup);
    ScanReport report;
    ScanStop stop;
    ScanContext context(snapshot.sets, report, stop);
    context.timing = ScanTiming::immediate();
    ContactsPhotosSmsStage stage;
    stage.setThumbnailLimit(limit);
    stage.run(context);
    return std::to_string(report.session.ithmbPixmaps.size()) + " thumbnails kept";
}

} // namespace

int main(int argc, char** argv) {
    std::vector<unsigned long long> sizes = {256, 1024, 2048};
    std::string dir = std::filesystem::temp_directory_path().string();
    int rounds = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--mib") sizes = bench::parseList(argv[i + 1]);
        else if (option == "--dir") dir = argv[i + 1];
        else if (option == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
        else sizes.clear();
    }
    if (sizes.empty() || (argc % 2) == 0) {
        std::fprintf(stderr, "usage: thumbnail_bench [--mib N,N,...] [--dir PATH] [--rounds N]\n");
        return 2;
    }
    const testkit::IthmbLayout& layout = testkit::ithmbLayout("4031");
    for (unsigned long long mib : sizes) {
        const std::string backup = (std::filesystem::path(dir) / ("thumbnail-bench-" + std::to_string(mib))).string();
        std::filesystem::remove_all(backup);
        {
            testkit::BackupFixture fixture(backup);
            fixture.addFile(CAMERA, CACHE, "placeholder");
            fixture.write();
            const unsigned long long frames = (mib << 20) / testkit::ithmbFrameSize(layout);
            testkit::writeSparseIthmbFile(fixture.storedPath(CAMERA, CACHE), layout, frames, 1);
            std::printf("%llu MiB cache, %llu frames\n", mib, frames);
        }
        bench::measure("stage, default limit", [&] {
            return runStage(backup, ContactsPhotosSmsStage::DEFAULT_THUMBNAIL_LIMIT);
        }, rounds);
        bench::measure("stage, every frame kept", [&] { return runStage(backup, UINT_MAX); }, rounds);
        std::filesystem::remove_all(backup);
    }
    return 0;
}
