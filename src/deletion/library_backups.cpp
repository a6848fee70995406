// SPDX-License-Identifier: MIT
#include "deletion/library_backups.h"
#include "core/digest.h"

#include "core/conversions.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace songsieve {

namespace {

// Keeps dated copies of a library file in a private folder inside the state folder. ensureBackup
// drives the work: it makes the folders, builds a name from prefixOf and the clock, has
// copyDurably write the copy, notes it in made_ and then calls prune. list finds a library's
// copies again from their names alone, so prefixOf, the time format in ensureBackup and the
// pattern in list have to change together.
QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// True only when the folder stands as a real directory. Missing parents get the usual permissions
// and only the last folder 0700, so ensureBackup calls this for the state folder first and then
// for the folder inside it.
bool makePrivateFolder(const QString& folder)
{
    if (!QDir().mkpath(QFileInfo(folder).absolutePath()))
        return false;
    const QByteArray path = fileNameBytes(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // lstat rather than stat: mkdir also gives EEXIST for a file or a symbolic link of that name,
    // and both are refused here because they are not directories themselves.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if ((st.st_mode & 07777) != 0700 && st.st_uid == ::getuid())
        ::chmod(path.constData(), 0700);
    return true;
}

// Copies `from` to a new file `to` (0600) through a temporary file beside it that is flushed to
// disk and then renamed, never over an existing file. Empty, or the reason it failed.
QString copyDurably(const QString& from, const QString& to)
{
    const int in = ::open(fileNameBytes(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return QStringLiteral("Cannot read %1: %2").arg(from, errnoText());
    QByteArray temp = fileNameBytes(to) + ".XXXXXX";
    const int out = ::mkostemp(temp.data(), O_CLOEXEC); // made 0600
    if (out < 0) {
        // The text is made before close, which could change errno.
        const QString reason = QStringLiteral("Cannot write in %1: %2").arg(QFileInfo(to).absolutePath(), errnoText());
        ::close(in);
        return reason;
    }
    QString reason;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = QStringLiteral("Cannot read %1: %2").arg(from, errnoText());
            break;
        }
        if (n == 0)
            break;
        // write may take fewer bytes than asked: if it takes 40000 of 65536, the next turn writes
        // the other 25536 from buffer + 40000.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                reason = QStringLiteral("Cannot write %1: %2").arg(to, errnoText());
                break;
            }
            done += w;
        }
        if (!reason.isEmpty())
            break;
    }
    ::close(in);
    if (reason.isEmpty() && ::fsync(out) != 0)
        reason = QStringLiteral("Cannot write %1 to disk: %2").arg(to, errnoText());
    // Some file systems report a failed write only at close, so its result counts too; an earlier
    // reason is kept.
    if (::close(out) != 0 && reason.isEmpty())
        reason = QStringLiteral("Cannot write %1: %2").arg(to, errnoText());
    if (reason.isEmpty() && ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, fileNameBytes(to).constData(), RENAME_NOREPLACE) != 0)
        reason = QStringLiteral("Cannot name the copy %1: %2").arg(to, errnoText());
    if (!reason.isEmpty()) {
        ::unlink(temp.constData());
        return reason;
    }
    // The new name on disk too.
    const int dir = ::open(fileNameBytes(QFileInfo(to).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The copy already has its name here, so a folder that cannot be opened or flushed does not
    // make the call fail.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

// "<name>-<tag>": the file's name without its extension, then a tag of its whole path, so that two
// libraries of the same name in different folders keep their copies apart.
QString prefixOf(const QString& libraryFile)
{
    const QString absolute = QFileInfo(libraryFile).absoluteFilePath();
    // The path is absolute, but symbolic links in it are not resolved: one file reached by two
    // paths gets two tags, and so two sets of copies.
    const QByteArray tag = sha256(fileNameBytes(absolute)).toHex().left(12);
    return QFileInfo(absolute).completeBaseName() + QLatin1Char('-') + QString::fromLatin1(tag);
}

} // namespace

// A `keep` below 1 counts as 1, so prune is never told to remove every copy.
LibraryBackups::LibraryBackups(QString stateFolder, int keep, std::function<QDateTime()> clock)
    : stateFolder_(std::move(stateFolder)), keep_(std::max(1, keep)), clock_(std::move(clock))
{
}

QString LibraryBackups::folder() const
{
    return stateFolder_ + QStringLiteral("/backups");
}

std::optional<QString> LibraryBackups::ensureBackup(const QString& libraryFile, QString* error)
{
    const QString library = QFileInfo(libraryFile).absoluteFilePath();
    if (const auto made = made_.constFind(library); made != made_.constEnd())
        return *made;
    if (!makePrivateFolder(stateFolder_) || !makePrivateFolder(folder())) {
        if (error)
            *error = QStringLiteral("Cannot make the folder %1").arg(folder());
        return std::nullopt;
    }
    const QDateTime time = (clock_ ? clock_() : QDateTime::currentDateTimeUtc()).toUTC();
    const QString name = prefixOf(library) + QLatin1Char('-')
        + time.toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'")) + QStringLiteral(".xml");
    const QString copy = folder() + QLatin1Char('/') + name;
    const QString reason = copyDurably(library, copy);
    if (!reason.isEmpty()) {
        if (error)
            *error = reason;
        return std::nullopt;
    }
    // Noted only once the copy stands, so after a failure the next call tries again.
    made_.insert(library, copy);
    prune(library);
    return copy;
}

QStringList LibraryBackups::list(const QString& libraryFile) const
{
    const QString base = prefixOf(libraryFile);
    // The base is escaped because a library's name may hold characters such as "(" or "+". The end
    // anchor keeps out copyDurably's temporary files, whose names go on after ".xml".
    const QRegularExpression pattern(QStringLiteral("^%1-\\d{8}T\\d{6}\\.\\d{3}Z\\.xml$")
                                         .arg(QRegularExpression::escape(base)));
    QStringList names = QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    QStringList out;
    // The names sort by their time; newest first.
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        if (pattern.match(*it).hasMatch())
            out << folder() + QLatin1Char('/') + *it;
    }
    return out;
}

void LibraryBackups::prune(const QString& libraryFile) const
{
    const QStringList copies = list(libraryFile);
    // The list is newest first: with keep_ 3 and five copies, those at 3 and 4 are removed.
    for (qsizetype i = keep_; i < copies.size(); ++i)
        ::unlink(fileNameBytes(copies[i]).constData());
}

} // namespace songsieve
