#include "platform/trash.h"

#include "core/conversions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace songsieve {

namespace {

// Paths here may hold bytes that are no UTF-8 (see fileNameBytes): the file system is asked with the
// exact bytes, never through QFile or QFileInfo.
bool lexists(const QString& path)
{
    struct stat st;
    return ::lstat(fileNameBytes(path).constData(), &st) == 0;
}

bool removeFile(const QString& path) { return ::unlink(fileNameBytes(path).constData()) == 0; }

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

// Creates a new file (never one that exists) holding the bytes: 0, or the error (EEXIST when the name is
// taken). A file that could not be written whole is removed again.
int writeNewFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = fileNameBytes(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = writeAll(fd, bytes.constData(), size_t(bytes.size())) ? 0 : errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(name.constData());
    return error;
}

// Copies a file's content and permissions to a new file.
bool copyFile(const QString& from, const QString& to)
{
    const int in = ::open(fileNameBytes(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st;
    if (::fstat(in, &st) != 0) {
        ::close(in);
        return false;
    }
    const int out = ::open(fileNameBytes(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!writeAll(out, buffer, size_t(got))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    ok = ::close(out) == 0 && ok;
    return ok;
}

bool makeFolder(const QString& path, bool privateFolder)
{
    if (QFileInfo(path).isDir())
        return true;
    if (!QDir().mkpath(path))
        return false;
    if (privateFolder)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

QString candidateName(const QFileInfo& original, int attempt)
{
    if (attempt == 1)
        return original.fileName();
    const QString suffix = original.suffix();
    const QString base = suffix.isEmpty() ? original.fileName() : original.completeBaseName();
    if (base.isEmpty()) // a name such as ".hidden"
        return original.fileName() + QStringLiteral(".%1").arg(attempt);
    return suffix.isEmpty() ? QStringLiteral("%1.%2").arg(base).arg(attempt)
                            : QStringLiteral("%1.%2.%3").arg(base).arg(attempt).arg(suffix);
}

bool copyThenRemove(const QString& from, const QString& to, QString* reason)
{
    struct stat st;
    if (::lstat(fileNameBytes(from).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *reason = QStringLiteral("a folder on another file system");
        return false;
    }
    if (!copyFile(from, to)) {
        *reason = QStringLiteral("copy failed");
        removeFile(to);
        return false;
    }
    if (!removeFile(from)) {
        *reason = QStringLiteral("the original could not be removed");
        removeFile(to);
        return false;
    }
    return true;
}

} // namespace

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
    auto fail = [error](const QString& reason) -> std::optional<TrashedFile> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const QFileInfo original(path);
    const QString absolute = QDir::cleanPath(original.absoluteFilePath());
    if (!lexists(absolute))
        return fail(QStringLiteral("no file at %1").arg(absolute));
    if (trashFolder.isEmpty() || !QDir::isAbsolutePath(trashFolder))
        return fail(QStringLiteral("no Trash folder"));

    const QString filesFolder = trashFolder + QStringLiteral("/files");
    const QString infoFolder = trashFolder + QStringLiteral("/info");
    if (!makeFolder(trashFolder, true) || !makeFolder(filesFolder, false) || !makeFolder(infoFolder, false))
        return fail(QStringLiteral("cannot create the Trash folders in %1").arg(trashFolder));

    const QByteArray info = "[Trash Info]\nPath=" + fileNameBytes(absolute).toPercentEncoding("/") + "\nDeletionDate="
                            + deletionDate.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8()
                            + "\n";

    for (int attempt = 1; attempt < 10000; ++attempt) {
        const QString name = candidateName(original, attempt);
        const QString target = filesFolder + u'/' + name;
        const QString infoPath = infoFolder + u'/' + name + QStringLiteral(".trashinfo");
        if (lexists(target))
            continue;
        // The info file is created exclusively: it reserves the name against other deleters.
        const int written = writeNewFile(infoPath, info);
        if (written == EEXIST)
            continue;
        if (written != 0)
            return fail(QStringLiteral("cannot write %1").arg(infoPath));
        if (lexists(target)) { // taken meanwhile
            removeFile(infoPath);
            continue;
        }

        QString reason;
        bool moved = ::rename(fileNameBytes(absolute).constData(), fileNameBytes(target).constData()) == 0;
        if (!moved) {
            const int err = errno;
            if (err == EXDEV)
                moved = copyThenRemove(absolute, target, &reason);
            else
                reason = QString::fromLocal8Bit(std::strerror(err));
        }
        if (!moved || !lexists(target) || lexists(absolute)) {
            removeFile(infoPath);
            return fail(QStringLiteral("cannot move %1 to the Trash: %2").arg(absolute, reason));
        }
        return TrashedFile{target, infoPath};
    }
    return fail(QStringLiteral("no free name in the Trash for %1").arg(original.fileName()));
}

} // namespace songsieve
