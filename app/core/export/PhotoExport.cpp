#include "export/PhotoExport.h"

#include "pages/PageFiles.h"
#include "pages/SafeText.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unordered_set>
#include <vector>

#include <unistd.h>

namespace {

// Opens `dir` + "/" + a free name made from `name` for writing, never replacing a file; the
// name taken goes to `taken`.
bool openNew(const QString& dir, const QString& name, QFile& file, QString& taken) {
    for (int attempt = 0; attempt < 10000; ++attempt) {
        taken = attempt == 0 ? name : PageFiles::freeName(dir, name);
        file.setFileName(dir + QLatin1Char('/') + taken);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) return true;
        if (!QFileInfo::exists(file.fileName()) && !QFileInfo(file.fileName()).isSymLink()) return false;
    }
    return false;
}

bool writeAll(QFile& file, const QByteArray& bytes) {
    return file.write(bytes) == bytes.size() && file.flush();
}

// Copies `source` into the new file `target`: in the kernel where it can (copy_file_range),
// else through a buffer.
bool copyInto(const QString& source, QFile& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
    const int from = in.handle();
    const int to = target.handle();
    bool kernel = from >= 0 && to >= 0;
    while (kernel) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (n == 0) return true;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        // Not supported between these files: the buffer, from where the kernel stopped.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
        kernel = false;
    }
    static thread_local std::vector<char> block(1 << 20);
    for (;;) {
        const ssize_t n = ::read(from, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, block.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
}

} // namespace

QString PhotoExport::extensionOf(const PhotoNameMap& extensions, const QString& path) {
    const auto found = extensions.find(path);
    return found == extensions.end() ? QString() : SafeText::safeExtension(found->second);
}

std::vector<PhotoExport::Job> PhotoExport::allJobs(const std::vector<QString>& paths, const PhotoNameMap& extensions) {
    std::vector<Job> jobs;
    jobs.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const int index = static_cast<int>(i);
        jobs.push_back({paths[i], index, QString::number(index) + extensionOf(extensions, paths[i])});
    }
    return jobs;
}

std::vector<PhotoExport::Job> PhotoExport::tickedJobs(const std::vector<int>& ticked, const std::vector<QString>& paths,
                                                      const PhotoNameMap& extensions) {
    std::unordered_set<int> seen;
    std::vector<int> indexes;
    for (int index : ticked) {
        if (index < 0 || static_cast<std::size_t>(index) >= paths.size()) continue;
        if (seen.insert(index).second) indexes.push_back(index);
    }
    if (!paths.empty() && indexes.size() == paths.size()) return allJobs(paths, extensions);
    std::vector<Job> jobs;
    jobs.reserve(indexes.size());
    for (int index : indexes) {
        const QString& path = paths[static_cast<std::size_t>(index)];
        jobs.push_back({path, index, QString::number(index) + extensionOf(extensions, path)});
    }
    return jobs;
}

std::vector<PhotoExport::Job> PhotoExport::thumbnailJobs(int count, const std::vector<int>* ticked) {
    std::vector<Job> jobs;
    const auto add = [&jobs](int index) { jobs.push_back({QString(), index, QString::number(index) + QLatin1String(".png")}); };
    if (!ticked) {
        for (int i = 0; i < count; ++i) add(i);
        return jobs;
    }
    std::unordered_set<int> seen;
    for (int index : *ticked)
        if (index >= 0 && index < count && seen.insert(index).second) add(index);
    return jobs;
}

PhotoExport::Summary PhotoExport::copyPhotos(const QString& dir, const std::vector<Job>& jobs,
                                             const std::atomic<bool>& stop, const std::function<void(int)>& progress) {
    Summary summary;
    int done = 0;
    for (const Job& job : jobs) {
        if (stop.load()) {
            summary.stopped = true;
            break;
        }
        QFile target;
        QString taken;
        bool ok = false;
        if (QFileInfo(job.source).isFile() && openNew(dir, job.name, target, taken)) {
            ok = copyInto(job.source, target);
            target.close();
            if (!ok) target.remove();
        }
        if (ok) {
            ++summary.written;
            if (taken != job.name) ++summary.renamed;
        } else {
            ++summary.failed;
        }
        ++done;
        if (progress) progress(done);
    }
    return summary;
}

PhotoExport::Summary PhotoExport::saveThumbnails(const QString& dir, const std::vector<Job>& jobs,
                                                 const std::function<QImage(int)>& imageOf) {
    Summary summary;
    for (const Job& job : jobs) {
        const QImage image = imageOf(job.index);
        QByteArray bytes;
        bool ok = false;
        if (!image.isNull()) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            ok = image.save(&buffer, "PNG");
        }
        QFile target;
        QString taken;
        if (ok && openNew(dir, job.name, target, taken)) {
            ok = writeAll(target, bytes);
            target.close();
            if (!ok) target.remove();
        } else {
            ok = false;
        }
        if (ok) {
            ++summary.written;
            if (taken != job.name) ++summary.renamed;
        } else {
            ++summary.failed;
        }
    }
    return summary;
}
