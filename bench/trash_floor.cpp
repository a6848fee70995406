// SPDX-License-Identifier: MIT
// Moving many files to the Trash, against the least the file system must do for it.
//
//   bench_trash_floor [files, default 34000] [rounds, default 3] [folder, default the temporary folder]
//
// Each round makes N fresh files in a temporary folder (125 folders of N/125 files, every folder
// holding the same names, as albums hold "01 Track.mp3": a name is taken up to 125 times) and a
// fresh Trash on the same file system, then times
//   (a) Trash::moveToTrash over every file, one Trash for the run as the Finder stand-in keeps, and
//   (b) the floor: for each file one exclusive create of its .trashinfo with one write of the same
//       info text, and one rename(2) into files/, each under a name known to be free.
// Making and removing the files is not timed. The best round of each is compared; the last line is
// "trash / floor: R".

#include "core/conversions.h"
#include "platform/trash.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace songsieve;

namespace {

constexpr int kFolders = 125;

bool writeSmallFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    static const char content[] = "not really music";
    const bool ok = ::write(fd, content, sizeof content - 1) == ssize_t(sizeof content - 1);
    return ::close(fd) == 0 && ok;
}

// Makes the files under `root`/music: folder f holds "NNNNN Track.mp3" for its share of N.
std::vector<QByteArray> makeFiles(const QByteArray& root, int count)
{
    std::vector<QByteArray> paths;
    paths.reserve(size_t(count));
    const QByteArray music = root + "/music";
    ::mkdir(music.constData(), 0755);
    for (int f = 0; f < kFolders; ++f)
        ::mkdir((music + "/album " + QByteArray::number(f)).constData(), 0755);
    for (int i = 0; i < count; ++i) {
        const QByteArray path = music + "/album " + QByteArray::number(i % kFolders) + '/'
                                + QByteArray::number(i / kFolders).rightJustified(5, '0') + " Track.mp3";
        if (!writeSmallFile(path)) {
            std::fprintf(stderr, "cannot make %s: %s\n", path.constData(), std::strerror(errno));
            std::exit(2);
        }
        paths.push_back(path);
    }
    return paths;
}

void removeTree(const QByteArray& path) { QDir(QString::fromLocal8Bit(path)).removeRecursively(); }

QByteArray infoText(const QByteArray& path, const QDateTime& date)
{
    return "[Trash Info]\nPath=" + path.toPercentEncoding("/") + "\nDeletionDate="
           + date.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8() + "\n";
}

double timeTrash(const QByteArray& root, const std::vector<QByteArray>& paths)
{
    Trash trash(QString::fromLocal8Bit(root + "/Trash"));
    const QDateTime now = QDateTime::currentDateTime();
    QElapsedTimer timer;
    timer.start();
    int failed = 0;
    for (const QByteArray& path : paths) {
        QString error;
        if (!trash.moveToTrash(QString::fromLocal8Bit(path), now, &error) && ++failed == 1)
            std::fprintf(stderr, "moveToTrash: %s\n", qPrintable(error));
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (failed) {
        std::fprintf(stderr, "%d files were not moved\n", failed);
        std::exit(1);
    }
    return seconds;
}

double timeFloor(const QByteArray& root, const std::vector<QByteArray>& paths)
{
    const QByteArray trash = root + "/Trash";
    ::mkdir(trash.constData(), 0700);
    ::mkdir((trash + "/files").constData(), 0700);
    ::mkdir((trash + "/info").constData(), 0700);
    const QDateTime now = QDateTime::currentDateTime();
    QElapsedTimer timer;
    timer.start();
    int i = 0;
    for (const QByteArray& path : paths) {
        // The same text as the Trash writes, made per file as it is there.
        const QByteArray info = infoText(path, now);
        const QByteArray name = QByteArray::number(i++) + ".mp3";
        const int fd = ::open((trash + "/info/" + name + ".trashinfo").constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, info.constData(), size_t(info.size())) != info.size() || ::close(fd) != 0
            || ::rename(path.constData(), (trash + "/files/" + name).constData()) != 0) {
            std::fprintf(stderr, "floor: %s: %s\n", path.constData(), std::strerror(errno));
            std::exit(1);
        }
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 34000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const QString parent = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QDir::tempPath();

    double bestTrash = 1e99, bestFloor = 1e99;
    for (int round = 1; round <= rounds; ++round) {
        QTemporaryDir dir(parent + QStringLiteral("/trash-floor-XXXXXX"));
        if (!dir.isValid()) {
            std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(parent));
            return 2;
        }
        const QByteArray root = QFile::encodeName(dir.path());

        std::vector<QByteArray> paths = makeFiles(root, count);
        const double trash = timeTrash(root, paths);
        removeTree(root + "/Trash");
        removeTree(root + "/music");

        paths = makeFiles(root, count);
        const double floor = timeFloor(root, paths);
        std::printf("round %d: %d files, trash %.3f s, floor %.3f s\n", round, count, trash, floor);
        std::fflush(stdout);
        bestTrash = std::min(bestTrash, trash);
        bestFloor = std::min(bestFloor, floor);
    }
    std::printf("best of %d rounds: trash %.3f s, floor %.3f s\n", rounds, bestTrash, bestFloor);
    std::printf("trash / floor: %.2f\n", bestTrash / bestFloor);
    return 0;
}
