// SPDX-License-Identifier: MIT
// The scan of a music folder of many small real files (MP3, FLAC and Ogg, each tagged differently),
// first with an empty scan cache, then again with the cache the first scan left, each scan a whole
// process from exec to exit. Last line: "rescan / first scan: R".
//
//   bench_folder_rescan [FILES] [--folder DIR] [--threads N]
//   bench_folder_rescan --scan DIR CACHE [THREADS]     (one scan; what the two timed runs execute)
#include "folder/folder_scan.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace songsieve;

namespace {

// Measures what a filled scan cache saves when the same folder is scanned a second time. main
// makes the folder of generated files, or reuses one, and calls timedScan twice with the same
// cache path; each call starts this program again with "--scan", which leads to scanOnce and its
// one line of figures. makeFolder fills the folder from seeds that makeSeed has ffmpeg encode,
// with four threads writing and tagging the copies. main searches the second line of figures for
// the number of files read, so the wording printed in scanOnce and that check must change
// together.
int scanOnce(const QString& folder, const QString& cache, int threads)
{
    ScanOptions options;
    options.cacheFile = cache;
    options.threads = threads;
    const ScanResult r = scanMusicFolder(QFile::encodeName(folder), options);
    std::printf("%zu tracks, %d read, %d from the cache, %lld problems\n", r.tracks.size(), r.filesRead, r.cacheHits,
                static_cast<long long>(r.problems.size()));
    return r.folderMissing ? 1 : 0;
}

// Has ffmpeg encode one second of a 440 Hz tone, mono at 8000 Hz to keep the file small; the
// extension of `path` picks the format. A missing ffmpeg gives false too, because waitForFinished
// fails for a process that never started.
bool makeSeed(const QString& path, const QStringList& codecArgs)
{
    QProcess ffmpeg;
    QStringList args{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                     QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=1"),
                     QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("8000")};
    args << codecArgs << path;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 && QFileInfo::exists(path);
}

// FILES copies of three seeds, 1,000 to a folder; nine in ten tagged with a title and artist of their own.
bool makeFolder(const QString& folder, int files)
{
    QTemporaryDir seeds;
    const QStringList kinds{QStringLiteral("mp3"), QStringLiteral("flac"), QStringLiteral("ogg")};
    std::vector<QByteArray> seedBytes;
    for (const QString& kind : kinds) {
        const QString path = seeds.filePath(QStringLiteral("seed.") + kind);
        const QStringList codec = kind == QLatin1String("mp3") ? QStringList{QStringLiteral("-b:a"), QStringLiteral("16k")}
                                                               : QStringList{};
        if (!makeSeed(path, codec)) {
            std::fprintf(stderr, "bench_folder_rescan: ffmpeg could not make a %s file\n", qPrintable(kind));
            return false;
        }
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        // Kept in the order of `kinds`, since one index picks both the bytes and the extension
        // below.
        seedBytes.push_back(f.readAll());
    }
    // 2,500 files need folders 000, 001 and 002. They are made before the threads start, because
    // open() creates files but no folders.
    for (int d = 0; d * 1000 < files; ++d)
        QDir().mkpath(QStringLiteral("%1/%2").arg(folder).arg(d, 3, 10, QLatin1Char('0')));
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        // fetch_add hands each number to one thread alone, so no two threads write the same file.
        // After a failure the others stop at their next number; the gaps this leaves don't matter,
        // as the whole making then counts as failed.
        for (int i; (i = next.fetch_add(1)) < files && !failed;) {
            const size_t kind = size_t(i % 3);
            // File 1234 becomes "001/track 1234.flac": 1234 / 1000 is 1, and 1234 % 3 is 1, the
            // second kind.
            const QByteArray path = QFile::encodeName(QStringLiteral("%1/%2/track %3.%4")
                                                          .arg(folder)
                                                          .arg(i / 1000, 3, 10, QLatin1Char('0'))
                                                          .arg(i)
                                                          .arg(kinds[qsizetype(kind)]));
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const QByteArray& bytes = seedBytes[kind];
            // A short write counts as a failure as well, so no truncated file is left to pass for
            // a whole one.
            if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size()) {
                failed = true;
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            ::close(fd);
            if (i % 10 == 9)
                continue; // untagged
            // `false` skips reading the audio properties, which setting tags doesn't need.
            TagLib::FileRef ref(path.constData(), false);
            if (ref.isNull() || !ref.tag()) {
                failed = true;
                return;
            }
            // Neighbours share a title but not an artist: files 4 and 5 are both "Song 2", by
            // "Artist 4" and "Artist 5". Artists repeat after 997 files and albums after 3001.
            ref.tag()->setTitle(TagLib::String(QStringLiteral("Song %1").arg(i / 2).toStdString()));
            ref.tag()->setArtist(TagLib::String(QStringLiteral("Artist %1").arg(i % 997).toStdString()));
            ref.tag()->setAlbum(TagLib::String(QStringLiteral("Album %1").arg(i % 3001).toStdString()));
            if (!ref.save()) {
                failed = true;
                return;
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t)
        pool.emplace_back(work);
    // The threads use this function's locals by reference, so they must all have ended before it
    // reads `failed` or returns.
    for (auto& t : pool)
        t.join();
    if (failed) {
        std::fprintf(stderr, "bench_folder_rescan: could not write the files under %s\n", qPrintable(folder));
        return false;
    }
    // Written last, so a making that broke off leaves no marker and main builds the folder again
    // instead of reusing half of it.
    QFile marker(folder + QStringLiteral("/.complete"));
    return marker.open(QIODevice::WriteOnly);
}

// Runs one scan in a process of its own; its time in seconds, and what it printed.
double timedScan(const QString& self, const QString& folder, const QString& cache, int threads, QString* said)
{
    QProcess child;
    // Errors go straight to the terminal, which leaves standard output holding just the line of
    // figures.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(self, {QStringLiteral("--scan"), folder, cache, QString::number(threads)});
    // Waits without a time limit, since a large folder may take long. A failed start or a nonzero
    // exit, such as scanOnce's 1 for a missing folder, gives -1.
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return -1;
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    *said = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() >= 3 && args[0] == QLatin1String("--scan"))
        return scanOnce(args[1], args[2], args.size() > 3 ? args[3].toInt() : 0);

    int files = 100000;
    int threads = 0;
    QString folder;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--folder") && i + 1 < args.size())
            folder = args[++i];
        else if (args[i] == QLatin1String("--threads") && i + 1 < args.size())
            threads = args[++i].toInt();
        else if (args[i].toInt() > 0)
            files = args[i].toInt();
        else {
            std::fprintf(stderr, "usage: bench_folder_rescan [FILES] [--folder DIR] [--threads N]\n");
            return 2;
        }
    }
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/songsieve-bench-folder-%1").arg(files);
    if (!QFileInfo::exists(folder + QStringLiteral("/.complete"))) {
        QDir(folder).removeRecursively();
        QElapsedTimer making;
        making.start();
        if (!makeFolder(folder, files))
            return 1;
        std::printf("made %d files under %s in %.1f s\n", files, qPrintable(folder), double(making.elapsed()) / 1000);
    } else {
        std::printf("the %d files under %s, made before\n", files, qPrintable(folder));
    }

    // Each scan from exec to exit; the files' bytes are in the page cache for both (the first scan
    // reads them, the second does not). A rescan takes a few hundredths of a second, where one run
    // can be a tenth off: the medians of three first scans (each with an empty cache) and of five
    // rescans of the cache the last one left.
    const QString self = QCoreApplication::applicationFilePath();
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    QString said;
    std::vector<double> firsts, rescans;
    std::unique_ptr<QTemporaryDir> cacheFolder;
    QString cache;
    for (int run = 0; run < 3; ++run) {
        cacheFolder = std::make_unique<QTemporaryDir>();
        cache = cacheFolder->filePath(QStringLiteral("songsieve/folder-scan.sqlite"));
        const double seconds = timedScan(self, folder, cache, threads, &said);
        if (seconds < 0)
            return 1;
        std::printf("first scan: %.3f s (%s)\n", seconds, qPrintable(said));
        firsts.push_back(seconds);
    }
    for (int run = 0; run < 5; ++run) {
        const double seconds = timedScan(self, folder, cache, threads, &said);
        if (seconds < 0)
            return 1;
        std::printf("rescan: %.3f s (%s)\n", seconds, qPrintable(said));
        if (!said.contains(QStringLiteral(" 0 read,"))) {
            std::fprintf(stderr, "bench_folder_rescan: the rescan read files again\n");
            return 1;
        }
        rescans.push_back(seconds);
    }
    const double first = median(firsts), rescan = median(rescans);
    std::printf("median first scan: %.3f s, median rescan: %.3f s\n", first, rescan);
    std::printf("rescan / first scan: %.3f\n", rescan / first);
    return 0;
}
