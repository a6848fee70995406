// SPDX-License-Identifier: MIT
#include "platform/trash.h"

#include "core/conversions.h"

#include <QDir>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace songsieve {

// Paths here may hold bytes that are no UTF-8 (see fileNameBytes): the file system is asked with the
// exact bytes, never through QFile, QFileInfo or QDir.

namespace {

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
QString shown(const QByteArray& path) { return fileNameFromBytes(path); }

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Creates a new file (never one that exists) holding the bytes: 0, or the error (EEXIST when the name
// is taken). A file that could not be written whole is removed again. Not synced: the info file is
// the Trash's note of where a file came from, and losing it to a crash loses no data.
int writeNewFile(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = writeAll(fd, bytes.constData(), size_t(bytes.size())) ? 0 : errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(path.constData());
    return error;
}

QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray join(const QByteArray& folder, const char* name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

std::optional<dev_t> statDevice(const QByteArray& path)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return std::nullopt;
    return st.st_dev;
}

// Makes a Trash folder, or accepts the one there: a folder (not a link, unless `followLink`) that
// this user owns, closed to others (0700). 0, or the error.
int makePrivateFolder(const QByteArray& path, bool followLink)
{
    if (::mkdir(path.constData(), 0700) == 0)
        return 0;
    if (errno != EEXIST)
        return errno;
    struct stat st;
    if ((followLink ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st)) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return ENOTDIR;
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), st.st_mode & 0700) != 0)
        return errno;
    return 0;
}

// The highest number N of the names "BASE.N" and "BASE.N.EXT" among a Trash's info files; 0 when none.
int highestNumberIn(const QByteArray& infoFolder)
{
    DIR* dir = ::opendir(infoFolder.constData());
    if (!dir)
        return 0;
    int highest = 0;
    static const QByteArray suffix = ".trashinfo";
    while (const dirent* entry = ::readdir(dir)) {
        QByteArray name(entry->d_name);
        if (!name.endsWith(suffix))
            continue;
        name.chop(suffix.size());
        const QList<QByteArray> parts = name.split('.');
        for (qsizetype i = parts.size() - 1; i >= 1 && i >= parts.size() - 2; --i) {
            bool ok = false;
            const int n = parts[i].toInt(&ok);
            if (ok && n > highest && parts[i].front() != '+' && parts[i].front() != '-')
                highest = n;
        }
    }
    ::closedir(dir);
    return highest;
}

// "song.mp3" becomes "song.N.mp3"; a name without an extension, or one such as ".hidden", "NAME.N".
QByteArray numberedName(const QByteArray& name, int n)
{
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0)
        return name + '.' + QByteArray::number(n);
    return name.left(dot) + '.' + QByteArray::number(n) + name.mid(dot);
}

// renameat2 with RENAME_NOREPLACE: the rename never replaces what is already at `to`. 0, or the error;
// EINVAL when the file system cannot do it.
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    return errno;
}

// Copies a link as a link: its text, never what it points to.
int copyLink(const QByteArray& from, const struct stat& status, const QByteArray& to)
{
    QByteArray target(qsizetype(status.st_size > 0 ? status.st_size : PATH_MAX) + 1, Qt::Uninitialized);
    const ssize_t got = ::readlink(from.constData(), target.data(), size_t(target.size()));
    if (got < 0)
        return errno;
    if (got >= target.size())
        return ENAMETOOLONG; // changed since it was looked at
    target.truncate(got);
    return ::symlink(target.constData(), to.constData()) == 0 ? 0 : errno;
}

// Copies a regular file's content, mode and dates to a new file and syncs it. The file opened must
// still be the one `status` describes; a fifo or a device put there meanwhile is never read.
int copyRegularFile(const QByteArray& from, const struct stat& status, const QByteArray& to,
                    const CopyProgress& progress)
{
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat opened;
    if (::fstat(in, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != status.st_dev
        || opened.st_ino != status.st_ino) {
        ::close(in);
        return ESTALE;
    }
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    int error = 0;
    qint64 copied = 0;
    std::vector<char> buffer(size_t(1) << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0)
            break;
        if (!writeAll(out, buffer.data(), size_t(got))) {
            error = errno;
            break;
        }
        copied += got;
        if (progress)
            progress(copied, qint64(opened.st_size));
    }
    const struct timespec times[2] = {opened.st_atim, opened.st_mtim};
    if (error == 0 && (::fchmod(out, opened.st_mode & 0777) != 0 || ::futimens(out, times) != 0 || ::fsync(out) != 0))
        error = errno;
    ::close(in);
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(to.constData());
    return error;
}

} // namespace

// One Trash folder and what this run knows of it.
struct Trash::Folder {
    QByteArray root;          // the Trash folder
    QByteArray files, info;   // root/files, root/info
    QByteArray topdir;        // a mount's own Trash: the info's Path is relative to it; empty: absolute
    bool home = false;        // the home Trash: its folder may be a link, its parents are made
    bool ready = false;       // the three folders are known to be there
    bool noReplaceWorks = true;
    int next = 0;             // the next number for a taken name; 0 until a name is first taken
};

struct Trash::State {
    Folder home;
    DeviceOfPath deviceOf;
    std::optional<dev_t> homeDevice;
    // The Trash of each other file system; null: none is usable there (files are copied home).
    std::unordered_map<dev_t, std::unique_ptr<Folder>> mounts;
    qint64 dateSecs = LLONG_MIN;
    QByteArray dateText;

    std::optional<dev_t> device(const QByteArray& path) const { return deviceOf ? deviceOf(path) : statDevice(path); }
    bool prepare(Folder& folder, QString* error);
    Folder* folderFor(dev_t device, const QByteArray& path);
    const QByteArray& date(const QDateTime& when);
};

bool Trash::State::prepare(Folder& folder, QString* error)
{
    if (folder.ready)
        return true;
    int failed = 0;
    if (folder.home) {
        // Its parents ($XDG_DATA_HOME) are made as the base directory rules want them: 0700.
        std::vector<QByteArray> missing;
        for (QByteArray at = parentOf(folder.root); at != "/" && ::access(at.constData(), F_OK) != 0; at = parentOf(at))
            missing.push_back(at);
        for (auto it = missing.rbegin(); it != missing.rend(); ++it)
            ::mkdir(it->constData(), 0700);
        failed = makePrivateFolder(folder.root, true);
    } else {
        failed = makePrivateFolder(folder.root, false);
    }
    if (failed == 0)
        failed = makePrivateFolder(folder.files, false);
    if (failed == 0)
        failed = makePrivateFolder(folder.info, false);
    if (failed != 0) {
        *error = QStringLiteral("cannot create the Trash folders in %1: %2").arg(shown(folder.root), errorText(failed));
        return false;
    }
    folder.ready = true;
    return true;
}

Trash::Folder* Trash::State::folderFor(dev_t dev, const QByteArray& path)
{
    if (!homeDevice) {
        // The home Trash may not exist yet: the device of its nearest folder that does.
        QByteArray at = home.root;
        for (;;) {
            homeDevice = device(at);
            if (homeDevice || at == "/")
                break;
            at = parentOf(at);
        }
    }
    if (homeDevice && *homeDevice == dev)
        return &home;
    const auto known = mounts.find(dev);
    if (known != mounts.end())
        return known->second.get();

    // The mount's top folder: up from the file's real folder while the device stays the same.
    QByteArray top = parentOf(path);
    if (char* real = ::realpath(top.constData(), nullptr)) {
        top = real;
        std::free(real);
    }
    while (top != "/") {
        const QByteArray up = parentOf(top);
        if (device(up) != std::optional<dev_t>(dev))
            break;
        top = up;
    }

    const QByteArray uid = QByteArray::number(qulonglong(::getuid()));
    auto folder = std::make_unique<Folder>();
    folder->topdir = top;
    QString ignored;
    // $topdir/.Trash/$uid, when the administrator made $topdir/.Trash a sticky folder (not a link).
    struct stat shared;
    const QByteArray sharedTrash = join(top, ".Trash");
    if (::lstat(sharedTrash.constData(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
        folder->root = join(sharedTrash, uid.constData());
        folder->files = folder->root + "/files";
        folder->info = folder->root + "/info";
        if (!prepare(*folder, &ignored))
            folder->root.clear();
    }
    // Else $topdir/.Trash-$uid, our own.
    if (folder->root.isEmpty()) {
        folder->root = join(top, (".Trash-" + uid).constData());
        folder->files = folder->root + "/files";
        folder->info = folder->root + "/info";
        if (!prepare(*folder, &ignored))
            folder.reset();
    }
    Folder* found = folder.get();
    mounts.emplace(dev, std::move(folder));
    return found ? found : &home;
}

const QByteArray& Trash::State::date(const QDateTime& when)
{
    const qint64 secs = when.toSecsSinceEpoch();
    if (secs != dateSecs) {
        dateSecs = secs;
        dateText = when.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8();
    }
    return dateText;
}

Trash::Trash(QString homeFolder, DeviceOfPath deviceOf) : d_(std::make_unique<State>())
{
    d_->home.root = fileNameBytes(QDir::cleanPath(homeFolder));
    d_->home.files = d_->home.root + "/files";
    d_->home.info = d_->home.root + "/info";
    d_->home.home = true;
    d_->deviceOf = std::move(deviceOf);
}

Trash::~Trash() = default;

void Trash::forget()
{
    d_->homeDevice.reset();
    d_->mounts.clear();
    d_->home.ready = false;
    d_->home.next = 0;
}

std::optional<TrashedFile> Trash::moveToTrash(const QString& path, const QDateTime& deletionDate, QString* error,
                                              const CopyProgress& progress)
{
    const QByteArray name = fileNameBytes(QDir::isAbsolutePath(path) ? QDir::cleanPath(path)
                                                                     : QDir::cleanPath(QDir::current().absoluteFilePath(path)));
    struct stat status;
    if (::lstat(name.constData(), &status) != 0) {
        if (error)
            *error = QStringLiteral("no file at %1").arg(shown(name));
        return std::nullopt;
    }
    return moveToTrash(name, status, deletionDate, error, progress);
}

std::optional<TrashedFile> Trash::moveToTrash(const QByteArray& path, const struct stat& status,
                                              const QDateTime& deletionDate, QString* error,
                                              const CopyProgress& progress)
{
    auto fail = [&](const QString& reason) -> std::optional<TrashedFile> {
        if (error)
            *error = QStringLiteral("cannot move %1 to the Trash: %2").arg(shown(path), reason);
        return std::nullopt;
    };
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode))
        return fail(QStringLiteral("not a regular file"));
    if (d_->home.root.isEmpty() || !d_->home.root.startsWith('/'))
        return fail(QStringLiteral("no Trash folder"));

    const dev_t dev = d_->deviceOf ? d_->deviceOf(path).value_or(status.st_dev) : status.st_dev;
    Folder* folder = d_->folderFor(dev, path);
    // A file of another file system goes home only as a copy.
    bool copy = folder == &d_->home && d_->homeDevice != std::optional<dev_t>(dev);
    QString reason;
    if (!d_->prepare(*folder, &reason))
        return fail(reason);

    // The info's Path: relative to the mount's top folder for a mount's own Trash.
    QByteArray original = path;
    if (!folder->topdir.isEmpty()) {
        const QByteArray prefix = folder->topdir == "/" ? QByteArray("/") : folder->topdir + '/';
        if (!path.startsWith(prefix)) {
            if (char* real = ::realpath(parentOf(path).constData(), nullptr)) {
                original = join(QByteArray(real), path.mid(path.lastIndexOf('/') + 1).constData());
                std::free(real);
            }
        }
        if (original.startsWith(prefix))
            original = original.mid(prefix.size());
    }
    const QByteArray info = "[Trash Info]\nPath=" + original.toPercentEncoding("/") + "\nDeletionDate="
                            + d_->date(deletionDate) + "\n";

    const QByteArray plainName = path.mid(path.lastIndexOf('/') + 1);
    bool retriedFolders = false;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        QByteArray name = plainName;
        if (attempt > 0) {
            if (folder->next == 0)
                folder->next = std::max(2, highestNumberIn(folder->info) + 1);
            name = numberedName(plainName, folder->next++);
        }
        const QByteArray target = folder->files + '/' + name;
        const QByteArray infoPath = folder->info + '/' + name + ".trashinfo";

        // The exclusive create of the info file reserves the name against other deleters.
        const int written = writeNewFile(infoPath, info);
        if (written == EEXIST)
            continue;
        if (written == ENOENT && !retriedFolders) {
            // The Trash was emptied away meanwhile: make its folders again, once.
            retriedFolders = true;
            folder->ready = false;
            if (!d_->prepare(*folder, &reason))
                return fail(reason);
            --attempt;
            continue;
        }
        if (written != 0)
            return fail(QStringLiteral("cannot write %1: %2").arg(shown(infoPath), errorText(written)));

        int moved = copy ? EXDEV : 0;
        if (!copy) {
            if (folder->noReplaceWorks) {
                moved = renameNoReplace(path, target);
                if (moved == EINVAL)
                    folder->noReplaceWorks = false;
            }
            if (!folder->noReplaceWorks) {
                struct stat there;
                moved = ::lstat(target.constData(), &there) == 0                         ? EEXIST
                        : ::rename(path.constData(), target.constData()) == 0 ? 0
                                                                                     : errno;
            }
        }
        if (moved == EXDEV) {
            // Another file system: a copy, then the original goes.
            moved = S_ISLNK(status.st_mode) ? copyLink(path, status, target)
                                            : copyRegularFile(path, status, target, progress);
            if (moved == 0 && ::unlink(path.constData()) != 0) {
                const int unlinkError = errno;
                ::unlink(target.constData());
                ::unlink(infoPath.constData());
                return fail(QStringLiteral("the original could not be removed: %1").arg(errorText(unlinkError)));
            }
        }
        if (moved == 0)
            return TrashedFile{fileNameFromBytes(target), fileNameFromBytes(infoPath)};
        ::unlink(infoPath.constData());
        if (moved == EEXIST) // a file without its info in files/: left alone, another name
            continue;
        return fail(errorText(moved));
    }
    return fail(QStringLiteral("no free name"));
}

QString homeTrashFolder(const QString& xdgDataHome, const QString& home)
{
    // A relative XDG_DATA_HOME is invalid and ignored.
    const QString data = !xdgDataHome.isEmpty() && QDir::isAbsolutePath(xdgDataHome)
                             ? xdgDataHome
                             : home + QStringLiteral("/.local/share");
    return QDir::cleanPath(data + QStringLiteral("/Trash"));
}

QString homeTrashFolderFromEnvironment()
{
    return homeTrashFolder(qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath());
}

std::optional<TrashedFile> moveToTrash(const QString& path, const QString& trashFolder, const QDateTime& deletionDate,
                                       QString* error)
{
    if (trashFolder.isEmpty() || !QDir::isAbsolutePath(trashFolder)) {
        if (error)
            *error = QStringLiteral("no Trash folder");
        return std::nullopt;
    }
    Trash trash(trashFolder);
    return trash.moveToTrash(path, deletionDate, error);
}

TrashCheck checkFileForTrash(const QByteArray& path, bool links, struct stat& status, QString& reason)
{
    if (path.isEmpty() || ::lstat(path.constData(), &status) != 0)
        return TrashCheck::Missing;
    if (!S_ISREG(status.st_mode) && !(links && S_ISLNK(status.st_mode))) {
        reason = QStringLiteral("not a regular file");
        return TrashCheck::Refused;
    }
    if (status.st_uid != ::getuid()) {
        reason = QStringLiteral("owned by another user");
        return TrashCheck::Refused;
    }
    return TrashCheck::Movable;
}

} // namespace songsieve
