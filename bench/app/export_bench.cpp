// Export benchmarks: the photo copy against cp -r of the same files; a gallery page of 21 photos
// decoded at the cell's size against decoding them whole (time, peak memory); the WeChat export
// of growing numbers of chat pages without the fixed pauses (0.1 s per page and 1 s at the end),
// which are added to the printed total.
//
//   export_bench [PHOTO_COUNTS] [PAGE_COUNTS]     e.g. export_bench 100,1000,10000 10,100,2000

#include "BenchChild.h"

#include "images/GalleryImage.h"
#include "export/PhotoExport.h"
#include "export/WchatHtmlExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <cstring>
#include <random>

namespace {

// `count` files of `bytes` random bytes each under `dir`, in two-hex-digit folders as a backup.
PhotoNameMap makePhotos(const QString& dir, int count, int bytes) {
    PhotoNameMap map;
    std::mt19937 random(7);
    QByteArray data(bytes, '\0');
    for (int i = 0; i < count; ++i) {
        for (int b = 0; b < bytes; b += 4) {
            const quint32 v = random();
            std::memcpy(data.data() + b, &v, static_cast<std::size_t>(std::min(4, bytes - b)));
        }
        const QString name = QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0'));
        const QString folder = dir + QLatin1Char('/') + name.right(2);
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(data);
        map[path] = QStringLiteral(".jpg");
    }
    return map;
}

// A JPEG photo of `width` × `height` with some detail, so that it does not compress to nothing.
void makeJpeg(const QString& path, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(static_cast<unsigned>(width));
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    for (int i = 0; i < 400; ++i)
        painter.fillRect(static_cast<int>(random() % width), static_cast<int>(random() % height), width / 10, height / 10,
                         QColor(static_cast<int>(random() % 256), static_cast<int>(random() % 256), 128));
    painter.end();
    image.save(path, "JPEG", 90);
}

// Runs a command without a shell and waits; its exit status.
int runCommand(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<unsigned long long> photoCounts{100, 1000, 10000};
    std::vector<unsigned long long> pageCounts{10, 100, 2000};
    if (argc > 1) photoCounts = bench::parseList(argv[1]);
    if (argc > 2) pageCounts = bench::parseList(argv[2]);
    if (photoCounts.empty() || pageCounts.empty()) {
        std::fprintf(stderr, "usage: export_bench [PHOTO_COUNTS] [PAGE_COUNTS]\n");
        return 2;
    }
    QTemporaryDir work;

    std::printf("Photo export (files of 100 KiB), best of 3:\n");
    for (unsigned long long count : photoCounts) {
        const QString source = work.path() + QStringLiteral("/backup");
        QDir(source).removeRecursively();
        const PhotoNameMap map = makePhotos(source, static_cast<int>(count), 100 * 1024);
        std::vector<QString> paths;
        for (const auto& entry : map) paths.push_back(entry.first);
        const std::vector<PhotoExport::Job> jobs = PhotoExport::allJobs(paths, map);
        int round = 0;
        bench::measure("PhotoExport::copyPhotos, " + std::to_string(count) + " files", [&] {
            const QString out = work.path() + QStringLiteral("/out%1").arg(round++);
            QDir().mkpath(out);
            const std::atomic<bool> stop{false};
            const PhotoExport::Summary s = PhotoExport::copyPhotos(out, jobs, stop);
            QDir(out).removeRecursively();
            return std::to_string(s.written) + " written";
        });
        const std::string target = (work.path() + QStringLiteral("/cp")).toStdString();
        bench::measure("cp -r, " + std::to_string(count) + " files", [&] {
            QDir(QString::fromStdString(target)).removeRecursively();
            return std::to_string(runCommand({"cp", "-r", source.toStdString(), target}));
        });
        QDir(QString::fromStdString(target)).removeRecursively();
        QDir(source).removeRecursively();
    }

    std::printf("Gallery page of 21 photos (JPEG), best of 3:\n");
    const struct {
        const char* name;
        int width;
        int height;
    } sizes[] = {{"0.3 MP", 640, 480}, {"3 MP", 2048, 1536}, {"12 MP", 4000, 3000}};
    for (const auto& size : sizes) {
        std::vector<QString> paths;
        for (int i = 0; i < 21; ++i) {
            paths.push_back(work.path() + QStringLiteral("/%1-%2.jpg").arg(size.width).arg(i));
            makeJpeg(paths.back(), size.width, size.height);
        }
        bench::measure(std::string("decoded at the cell size, ") + size.name, [&] {
            std::vector<QImage> page;  // a page holds its 21 pictures at once
            for (const QString& p : paths) page.push_back(GalleryImage::load(p, QSize(90, 120), GalleryImage::Fit::Within));
            return std::to_string(page.front().width()) + "x" + std::to_string(page.front().height());
        });
        bench::measure(std::string("decoded whole, ") + size.name, [&] {
            std::vector<QImage> page;
            for (const QString& p : paths) page.push_back(QImageReader(p).read());
            return std::to_string(page.front().width()) + "x" + std::to_string(page.front().height());
        });
    }

    std::printf("WeChat export (pages of 50 chats with a picture each), pauses excluded, best of 3:\n");
    for (unsigned long long pages : pageCounts) {
        WchatExportSource source;
        source.backupDir = work.path() + QStringLiteral("/wbackup");
        source.audioDir = work.path() + QStringLiteral("/Audio");
        source.accountFolder = QStringLiteral("0123456789abcdef0123456789abcdef");
        std::vector<WchatExportItem> items;
        for (unsigned long long i = 1; i <= pages; ++i) {
            WchatFriendRow row;
            row.rcFriendId = static_cast<int>(i);
            row.usrName = "wxid_" + std::to_string(i);
            row.nickName = "friend " + std::to_string(i);
            source.friendsById[row.rcFriendId] = row;
            items.push_back({false, row.rcFriendId});
        }
        source.chatsOf = [](int id) {
            std::vector<WchatChatRow> chats;
            for (int m = 0; m < 50; ++m) {
                WchatChatRow chat;
                chat.obtainWay = m % 5 ? 1 : 2;
                chat.mesLocalId = m;
                chat.createTime = 1500000000 + m;
                chat.type = m % 10 ? 1 : 3;
                chat.des = m % 2;
                chat.message = "message " + std::to_string(id) + "/" + std::to_string(m) + " 你好";
                chats.push_back(chat);
            }
            return chats;
        };
        int round = 0;
        const double ms = bench::measure("WchatHtmlExport::run, " + std::to_string(pages) + " pages", [&] {
            const QString out = work.path() + QStringLiteral("/wout%1").arg(round++);
            QDir().mkpath(out);
            const std::atomic<bool> stop{false};
            const WchatHtmlExport::Summary s = WchatHtmlExport::run(source, items, out, stop, WchatHtmlExport::Pacing(), {});
            QDir(out).removeRecursively();
            return std::to_string(s.written) + " pages";
        });
        std::printf("  %-44s %9.1f ms\n", ("  with the fixed pauses, " + std::to_string(pages) + " pages").c_str(),
                    ms + 100.0 * static_cast<double>(pages) + 1000.0);
    }
    return 0;
}
