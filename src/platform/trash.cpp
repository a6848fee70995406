#include "platform/trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace songsieve {

namespace {

bool lexists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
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
    if (QFileInfo(from).isDir() && !QFileInfo(from).isSymLink()) {
        *reason = QStringLiteral("a folder on another file system");
        return false;
    }
    if (!QFile::copy(from, to)) {
        *reason = QStringLiteral("copy failed");
        QFile::remove(to);
        return false;
    }
    if (!QFile::remove(from)) {
        *reason = QStringLiteral("the original could not be removed");
        QFile::remove(to);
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

    const QByteArray info = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(absolute, "/") + "\nDeletionDate="
                            + deletionDate.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8()
                            + "\n";

    for (int attempt = 1; attempt < 10000; ++attempt) {
        const QString name = candidateName(original, attempt);
        const QString target = filesFolder + u'/' + name;
        const QString infoPath = infoFolder + u'/' + name + QStringLiteral(".trashinfo");
        if (lexists(target))
            continue;
        // The info file is created exclusively: it reserves the name against other deleters.
        QFile infoFile(infoPath);
        if (!infoFile.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (lexists(infoPath))
                continue;
            return fail(QStringLiteral("cannot write %1").arg(infoPath));
        }
        if (infoFile.write(info) != info.size() || !infoFile.flush()) {
            infoFile.close();
            QFile::remove(infoPath);
            return fail(QStringLiteral("cannot write %1").arg(infoPath));
        }
        infoFile.close();
        if (lexists(target)) { // taken meanwhile
            QFile::remove(infoPath);
            continue;
        }

        QString reason;
        bool moved = ::rename(QFile::encodeName(absolute).constData(), QFile::encodeName(target).constData()) == 0;
        if (!moved) {
            const int err = errno;
            if (err == EXDEV)
                moved = copyThenRemove(absolute, target, &reason);
            else
                reason = QString::fromLocal8Bit(std::strerror(err));
        }
        if (!moved || !lexists(target) || lexists(absolute)) {
            QFile::remove(infoPath);
            return fail(QStringLiteral("cannot move %1 to the Trash: %2").arg(absolute, reason));
        }
        return TrashedFile{target, infoPath};
    }
    return fail(QStringLiteral("no free name in the Trash for %1").arg(original.fileName()));
}

} // namespace songsieve
