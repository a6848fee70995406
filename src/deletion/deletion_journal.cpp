// SPDX-License-Identifier: MIT
#include "deletion/deletion_journal.h"
#include "core/digest.h"

#include "core/conversions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace songsieve {

namespace {

// Keeps a log of deletions, one compact JSON object per line, from which a deletion can be rebuilt
// for undoing. The recording methods put lines in kept_, and appendKept writes them under a file
// lock and syncs them to disk when asked; lines from record() wait there until the next append.
// Reading goes through readLines and replays the lines in file order, so a later line corrects an
// earlier one. beginDeletion comes first, as it gives the id and remembers the library that
// record() writes; finish forgets it. prune puts a shorter file in place of the old one, which
// writers notice and reopen.
const QString kFileName = QStringLiteral("deletions.jsonl");
// Written as "v" in every line; readLines ignores lines with another number. Its quick test spells
// the 1 out as text, so the two have to change together.
constexpr int kFormat = 1;

// Joins the given text to the system's words for errno as it stands at the moment of the call.
QString systemError(const QString& what)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

QString isoTime(const QDateTime& time)
{
    // The milliseconds let deletions() put two deletions of the same second in order, and UTC
    // keeps the times comparable when the user's time zone changes.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// A path as two members: `key` a readable UTF-8 text (bytes that do not decode become U+FFFD) and
// `key`Bytes the exact bytes in base64.
void putPath(QJsonObject& object, const QString& key, const QString& path)
{
    const QByteArray bytes = fileNameBytes(path);
    object.insert(key, QString::fromUtf8(bytes));
    object.insert(key + QStringLiteral("Bytes"), QString::fromLatin1(bytes.toBase64()));
}

QString getPath(const QJsonObject& object, const QString& key)
{
    // The exact bytes win; the readable text serves only when there is no bytes member. When
    // neither is there the path is empty, which entries() takes as "no file known".
    const QJsonValue bytes = object.value(key + QStringLiteral("Bytes"));
    if (bytes.isString())
        return fileNameFromBytes(QByteArray::fromBase64(bytes.toString().toLatin1()));
    return object.value(key).toString();
}

QByteArray getBytes(const QJsonObject& object, const QString& key)
{
    // A missing member gives an empty array, just as empty bytes do.
    return QByteArray::fromBase64(object.value(key).toString().toLatin1());
}

// Makes the folder and its parents; the folder itself is private to the user (0700).
bool makePrivateFolder(const QString& folder, QString* error)
{
    const QByteArray path = fileNameBytes(folder);
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link in this place is seen as a link and
    // refused by the folder test below instead of being followed.
    if (::lstat(path.constData(), &st) != 0) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (!QDir().mkpath(parent)) {
            if (error)
                *error = QStringLiteral("Cannot make the folder %1").arg(parent);
            return false;
        }
        // EEXIST is no failure: another program may have made the folder since the lstat above.
        // What is there now is looked at again before it is accepted.
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
            if (error)
                *error = systemError(QStringLiteral("Cannot make the folder %1").arg(folder));
            return false;
        }
        if (::lstat(path.constData(), &st) != 0) {
            if (error)
                *error = systemError(QStringLiteral("Cannot read the folder %1").arg(folder));
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        if (error)
            *error = QStringLiteral("%1 is not a folder").arg(folder);
        return false;
    }
    // A folder that was there before may be open to others, for instance 0755; it is narrowed, but
    // only when it belongs to this user, since no one else's folder can be changed.
    if ((st.st_mode & 07777) != 0700 && st.st_uid == ::getuid())
        ::chmod(path.constData(), 0700);
    return true;
}

// Writes all of the data or returns false with errno set; on failure a part may already be in the
// file. write may take less than it is given: of 1000 bytes it may take 600, and the next round
// goes on with the 400 left.
bool writeAll(int fd, const QByteArray& data)
{
    const char* at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0) {
            // A signal came before anything was written, so the same bytes are tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        at += n;
        left -= n;
    }
    return true;
}

QByteArray lineOf(const QJsonObject& object)
{
    // JSON escapes line breaks inside strings, so an object never spans two lines and the newline
    // is a sure separator. The compact form matters too: memberText searches for keys and values
    // with no space between them.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

// What readLines gives for one line. The kind and the id are always filled; a caller that needs
// any other member must have its filter ask for the object.
struct DeletionJournal::Line {
    QString kind;
    DeletionId id;
    QJsonObject object; // empty when the reading did not need it
    QByteArrayView text; // the line as written, in lastRead_ (until the next reading)
    QDateTime time;
};

DeletionJournal::DeletionJournal(QString folder, std::function<QDateTime()> clock)
    : folder_(std::move(folder)), clock_(std::move(clock))
{
}

DeletionJournal::~DeletionJournal()
{
    // Last chance for lines that were recorded but never flushed. The test also keeps a journal
    // that recorded nothing from making its folder and file on the way out.
    if (!kept_.isEmpty())
        appendKept(true, nullptr);
    if (fd_ >= 0)
        ::close(fd_);
}

QString DeletionJournal::folderFor(const QString& xdgStateHome, const QString& home)
{
    // A relative XDG_STATE_HOME is invalid and is ignored, as the base directory rules say.
    if (!xdgStateHome.isEmpty() && QDir::isAbsolutePath(xdgStateHome))
        return QDir::cleanPath(xdgStateHome) + QStringLiteral("/songsieve");
    return QDir::cleanPath(home) + QStringLiteral("/.local/state/songsieve");
}

QString DeletionJournal::folderFromEnvironment()
{
    // Both variables hold paths, so their bytes go through the file name conversion. An unset
    // XDG_STATE_HOME comes as empty and leads to the folder under the home.
    return folderFor(fileNameFromBytes(qgetenv("XDG_STATE_HOME")), fileNameFromBytes(qgetenv("HOME")));
}

QString DeletionJournal::journalFile() const
{
    return folder_ + QLatin1Char('/') + kFileName;
}

QDateTime DeletionJournal::now() const
{
    // A clock given to the constructor replaces the system's. The change to UTC is needed because
    // the ids end their time with a literal Z.
    return (clock_ ? clock_() : QDateTime::currentDateTimeUtc()).toUTC();
}

// Writes nothing to the file: the deletion shows up in the journal with its first line. The random
// part is padded to eight hex digits, so a1b2 becomes 0000a1b2 and ids keep an even shape.
DeletionId DeletionJournal::beginDeletion(const QString& libraryFile, bool musicFolder)
{
    // The time makes the ids sort and read well; the random part and the counter keep two
    // deletions begun in the same second, in this program or another, apart.
    const DeletionId id = now().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")) + QLatin1Char('-')
        + QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, QLatin1Char('0'))
        + QLatin1Char('-') + QString::number(++counter_);
    // Made absolute so that lastUndoable can compare paths as texts, whatever folder the program
    // runs in. The entry also tells prune that this deletion is still being written.
    libraries_.insert(id, QFileInfo(libraryFile).absoluteFilePath());
    if (musicFolder)
        folders_.insert(id);
    return id;
}

// Only adds the line to kept_; it is on disk once flush has returned true, so flush has to come
// before the track is deleted. Call it between beginDeletion and finish, because the library and
// the folder mark are looked up by the id.
void DeletionJournal::record(const DeletionId& id, const TrackJournalEntry& entry)
{
    QJsonObject line{{QStringLiteral("v"), kFormat},
                     {QStringLiteral("deletion"), id},
                     {QStringLiteral("kind"), QStringLiteral("track")},
                     {QStringLiteral("time"), isoTime(now())},
                     {QStringLiteral("pid"), entry.persistentId},
                     {QStringLiteral("entry"), QString::fromLatin1(entry.entryBytes.toBase64())}};
    putPath(line, QStringLiteral("library"), libraries_.value(id));
    if (folders_.contains(id))
        line.insert(QStringLiteral("folder"), true);
    QJsonArray playlists;
    for (const PlaylistPlacement& p : entry.playlists) {
        QJsonObject placement{{QStringLiteral("name"), p.playlistName},
                              {QStringLiteral("index"), p.playlistIndex},
                              {QStringLiteral("position"), p.position},
                              {QStringLiteral("item"), QString::fromLatin1(p.itemBytes.toBase64())}};
        // A playlist without a persistent ID gets no member at all, and entries() reads the
        // missing member back as an empty text.
        if (!p.playlistPersistentId.isEmpty())
            placement.insert(QStringLiteral("ppid"), p.playlistPersistentId);
        playlists.append(placement);
    }
    line.insert(QStringLiteral("playlists"), playlists);
    // A track without a known file has no "file" member; a later "trashed" line can still supply
    // the path when entries() replays the lines.
    if (!entry.filePath.isEmpty())
        putPath(line, QStringLiteral("file"), entry.filePath);
    kept_ += lineOf(line);
}

// Does nothing when the file is open, so appendKept and prune can call it freely and force a new
// opening by setting fd_ to -1. fd_ is set only after every check has passed, so a failure leaves
// the journal closed.
bool DeletionJournal::openFile(QString* error)
{
    if (fd_ >= 0)
        return true;
    if (!makePrivateFolder(folder_, error))
        return false;
    const QByteArray path = fileNameBytes(journalFile());
    // O_APPEND puts each write at the current end, even when another program has added lines
    // meanwhile. Reading is needed as well, for looking at the last byte, and O_NOFOLLOW makes the
    // opening fail when the name is a symbolic link.
    const int fd = ::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = systemError(QStringLiteral("Cannot open the journal %1").arg(journalFile()));
        return false;
    }
    struct stat st {};
    // The last byte is read by position and the file is replaced by renaming, which make sense for
    // a regular file only.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error)
            *error = QStringLiteral("The journal %1 is not a regular file").arg(journalFile());
        return false;
    }
    if ((st.st_mode & 07777) != 0600 && st.st_uid == ::getuid())
        ::fchmod(fd, 0600);
    // A line cut short by a stopped program would swallow the next line written after it: end it.
    if (st.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n' && !writeAll(fd, QByteArray("\n"))) {
            ::close(fd);
            if (error)
                *error = systemError(QStringLiteral("Cannot write the journal %1").arg(journalFile()));
            return false;
        }
    }
    fd_ = fd;
    return true;
}

namespace {

// Whether the open file is still the one the path names (a prune renames a new file over it).
bool sameFile(int fd, const QByteArray& path)
{
    struct stat open {};
    struct stat named {};
    // Both numbers are compared because an inode number is unique only within its device. When the
    // name is gone, stat fails and the answer is false, so the caller opens again and makes a new
    // file.
    return ::fstat(fd, &open) == 0 && ::stat(path.constData(), &named) == 0 && open.st_dev == named.st_dev
        && open.st_ino == named.st_ino;
}

void lockFile(int fd)
{
    // Waits for as long as another holder has the lock; a wait broken off by a signal is taken up
    // again.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

} // namespace

// Writes the waiting lines, and clears them only when all were written, so after a failure they
// are still there for the next call. With nothing waiting it can still sync, which takes lines
// written earlier without a sync to disk.
bool DeletionJournal::appendKept(bool sync, QString* error)
{
    if (!openFile(error))
        return false;
    if (!kept_.isEmpty()) {
        // Under the journal's lock, and to the file its name has now: a prune by another program
        // may have put a new file in the old one's place.
        const QByteArray path = fileNameBytes(journalFile());
        // The check has to come after the lock is held, since the file may be replaced while this
        // waits. Once the lock is held on the file that has the name, prune in another program
        // cannot replace it, because it takes the same lock.
        for (;;) {
            lockFile(fd_);
            if (sameFile(fd_, path))
                break;
            ::close(fd_); // the lock goes with it
            fd_ = -1;
            if (!openFile(error))
                return false;
        }
        // A line another program left cut short would swallow this one: end it first.
        struct stat st {};
        char last = '\n';
        // When the byte cannot be read, last keeps its newline and no extra line end is written.
        if (::fstat(fd_, &st) == 0 && st.st_size > 0)
            (void)::pread(fd_, &last, 1, st.st_size - 1);
        // The line end and the new lines are written under one lock, so no other program that
        // takes it can put a line between them.
        const bool written = (last == '\n' || writeAll(fd_, QByteArray("\n"))) && writeAll(fd_, kept_);
        ::flock(fd_, LOCK_UN);
        if (!written) {
            if (error)
                *error = systemError(QStringLiteral("Cannot write the journal %1").arg(journalFile()));
            return false;
        }
        kept_.clear();
    }
    // Without the sync the lines are with the system and outlive a crash of this program, but not
    // surely a loss of power. The lock is already released, so others need not wait for the disk.
    if (sync && ::fsync(fd_) != 0) {
        if (error)
            *error = systemError(QStringLiteral("Cannot write the journal %1 to disk").arg(journalFile()));
        return false;
    }
    return true;
}

// True means that everything recorded so far is on disk, which is what allows the recorded tracks
// to be deleted.
bool DeletionJournal::flush(QString* error)
{
    return appendKept(true, error);
}

// To be called after the file was moved, because its device and inode are read at the new place.
// The line is written without a sync, to spare one per file; the next flush or finish takes it to
// disk.
bool DeletionJournal::recordFileTrashed(const DeletionId& id, const QString& persistentId,
                                        const QString& originalPath, const QString& trashedPath,
                                        const QString& infoPath, QString* error)
{
    QJsonObject line{{QStringLiteral("v"), kFormat},
                     {QStringLiteral("deletion"), id},
                     {QStringLiteral("kind"), QStringLiteral("trashed")},
                     {QStringLiteral("time"), isoTime(now())},
                     {QStringLiteral("pid"), persistentId}};
    putPath(line, QStringLiteral("file"), originalPath);
    putPath(line, QStringLiteral("trashed"), trashedPath);
    putPath(line, QStringLiteral("info"), infoPath);
    struct stat st {};
    // When the file cannot be looked at, the two numbers are left out, and entries() leaves its
    // fields as they were.
    if (::lstat(fileNameBytes(trashedPath).constData(), &st) == 0) {
        // As texts: JSON numbers do not hold 64 bits exactly.
        line.insert(QStringLiteral("dev"), QString::number(quint64(st.st_dev)));
        line.insert(QStringLiteral("ino"), QString::number(quint64(st.st_ino)));
    }
    kept_ += lineOf(line);
    return appendKept(false, error);
}

// Takes back an earlier "track" line: the file is only added to, so a track that stayed in the
// library is marked by a new line. entries() then drops that track, and deletions() counts one
// less.
bool DeletionJournal::recordKept(const DeletionId& id, const QString& persistentId, QString* error)
{
    kept_ += lineOf(QJsonObject{{QStringLiteral("v"), kFormat},
                                {QStringLiteral("deletion"), id},
                                {QStringLiteral("kind"), QStringLiteral("kept")},
                                {QStringLiteral("time"), isoTime(now())},
                                {QStringLiteral("pid"), persistentId}});
    return appendKept(false, error);
}

namespace {

QJsonValue optionalText(const std::optional<QByteArray>& text)
{
    // A missing value becomes null, which stays distinct from an empty text: null is read back as
    // no value, "" as a value of no bytes.
    return text ? QJsonValue(QString::fromUtf8(*text)) : QJsonValue(QJsonValue::Null);
}

std::optional<QByteArray> optionalTextOf(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString().toUtf8();
}

} // namespace

// The play counts are written as texts so that merges() gets all 64 bits back, and an invalid date
// becomes null. The line is synced before this returns, along with any lines still waiting.
bool DeletionJournal::recordMerge(const DeletionId& id, const MergeJournalEntry& merge, QString* error)
{
    QJsonArray items;
    for (const MergeJournalEntry::Item& item : merge.items)
        items.append(QJsonObject{{QStringLiteral("playlist"), item.playlist}, {QStringLiteral("position"), item.position}});
    kept_ += lineOf(QJsonObject{{QStringLiteral("v"), kFormat},
                                {QStringLiteral("deletion"), id},
                                {QStringLiteral("kind"), QStringLiteral("merged")},
                                {QStringLiteral("time"), isoTime(now())},
                                {QStringLiteral("pid"), merge.removedPid},
                                {QStringLiteral("kept"), merge.keptPid},
                                {QStringLiteral("playCount"), optionalText(merge.playCount)},
                                {QStringLiteral("rating"), optionalText(merge.rating)},
                                {QStringLiteral("dateAdded"), optionalText(merge.dateAdded)},
                                {QStringLiteral("leftPlayCount"), QString::number(merge.leftPlayCount)},
                                {QStringLiteral("leftRatingStars"), merge.leftRatingStars},
                                {QStringLiteral("leftDateAdded"), merge.leftDateAdded.isValid()
                                     ? QJsonValue(isoTime(merge.leftDateAdded)) : QJsonValue(QJsonValue::Null)},
                                {QStringLiteral("playsTaken"), QString::number(merge.playsTaken)},
                                {QStringLiteral("items"), items}});
    return appendKept(true, error);
}

// Only the digest of the bytes is kept, not the bytes. A deletion may have several of these lines;
// deletions() reports the digest of the last.
bool DeletionJournal::recordLibraryWritten(const DeletionId& id, const QByteArray& fileBytes, QString* error)
{
    const QByteArray digest = sha256(fileBytes);
    kept_ += lineOf(QJsonObject{{QStringLiteral("v"), kFormat},
                                {QStringLiteral("deletion"), id},
                                {QStringLiteral("kind"), QStringLiteral("written")},
                                {QStringLiteral("time"), isoTime(now())},
                                {QStringLiteral("sha256"), QString::fromLatin1(digest.toHex())}});
    return appendKept(true, error);
}

bool DeletionJournal::finish(const DeletionId& id, QString* error)
{
    kept_ += lineOf(QJsonObject{{QStringLiteral("v"), kFormat},
                                {QStringLiteral("deletion"), id},
                                {QStringLiteral("kind"), QStringLiteral("finished")},
                                {QStringLiteral("time"), isoTime(now())}});
    // Forgotten whether or not the append works. From here on prune treats the deletion like any
    // other and may drop it once enough newer ones of its library exist.
    libraries_.remove(id);
    folders_.remove(id);
    return appendKept(true, error);
}

// Adds an "undone" line only for a deletion that the file knows and that has none yet, so a second
// call for the same id fails with a reason.
bool DeletionJournal::markUndone(const DeletionId& id, QString* error)
{
    bool found = false;
    bool undone = false;
    // The filter asks for no objects, since the id and the kind are enough here. Only the file is
    // read: lines still waiting in kept_ are not seen.
    for (const Line& line : readLines([](QByteArrayView, QByteArrayView) { return false; })) {
        if (line.id == id) {
            found = true;
            undone = undone || line.kind == QLatin1String("undone");
        }
    }
    if (!found || undone) {
        if (error)
            *error = !found ? QStringLiteral("No deletion %1 in the journal").arg(id)
                            : QStringLiteral("The deletion %1 is already undone").arg(id);
        return false;
    }
    kept_ += lineOf(QJsonObject{{QStringLiteral("v"), kFormat},
                                {QStringLiteral("deletion"), id},
                                {QStringLiteral("kind"), QStringLiteral("undone")},
                                {QStringLiteral("time"), isoTime(now())}});
    return appendKept(true, error);
}

bool DeletionJournal::prune(int keep, QString* error)
{
    // The counting and copying below read the file alone, so waiting lines have to be in it first.
    if (!kept_.isEmpty() && !appendKept(true, error))
        return false;
    if (!openFile(error))
        return false;
    const QByteArray path = fileNameBytes(journalFile());
    // The lock is held from the counting to the renaming; a line that another program added
    // between the two would be lost with the old file.
    for (;;) {
        lockFile(fd_);
        if (sameFile(fd_, path))
            break;
        ::close(fd_);
        fd_ = -1;
        if (!openFile(error))
            return false;
    }
    // For the ways out that keep the file open. The successful end closes the file instead, which
    // releases the lock as well.
    const auto unlockAnd = [&](bool result) {
        ::flock(fd_, LOCK_UN);
        return result;
    };
    // The deletions kept: the newest of each library, and those this object is still writing. The
    // file is written anew only once a library has twice as many, not at every deletion.
    keep = std::max(1, keep);
    QSet<DeletionId> keptIds;
    QHash<QString, int> perLibrary;
    const std::vector<DeletionSummary> all = deletions(); // newest first
    bool tooMany = false;
    for (const DeletionSummary& d : all) {
        // n is the number of newer deletions of the same library. With keep 10, those with n from
        // 0 to 9 stay, but nothing is rewritten until n reaches 20, at the 21st deletion; the file
        // then goes back to 10 and has room for 10 more.
        const int n = perLibrary[d.libraryFile]++;
        // A deletion in progress is kept however many newer ones there are, since its later lines
        // would mean nothing without its track lines.
        if (libraries_.contains(d.id) || n < keep)
            keptIds.insert(d.id);
        tooMany = tooMany || n >= 2 * keep;
    }
    if (!tooMany)
        return unlockAnd(true);
    QByteArray text;
    for (const Line& line : readLines([](QByteArrayView, QByteArrayView) { return false; })) {
        // The lines are copied byte for byte and in order, so the replay gives the same result as
        // before. The text is a view into the last reading and has to be copied before the file is
        // read again. Lines that readLines ignores are not carried over.
        if (keptIds.contains(line.id))
            text += line.text.toByteArray() + '\n';
    }
    // The new file is made in the same folder because a rename replaces a file in one step only
    // within one file system. mkostemp fills in the X's with a free name and makes the file
    // private to the user.
    QByteArray temp = path + ".XXXXXX";
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        if (error)
            *error = systemError(QStringLiteral("Cannot write in %1").arg(folder_));
        return unlockAnd(false);
    }
    // Synced before the rename: otherwise a loss of power could leave the journal's name on a file
    // whose contents never reached the disk. Until the rename the old journal is untouched, so any
    // failure here loses nothing.
    const bool written = writeAll(out, text) && ::fsync(out) == 0;
    if (::close(out) != 0 || !written || ::rename(temp.constData(), path.constData()) != 0) {
        if (error)
            *error = systemError(QStringLiteral("Cannot write the journal %1").arg(journalFile()));
        ::unlink(temp.constData());
        return unlockAnd(false);
    }
    // The rename is a change to the folder, so the folder is synced too, to make the new name
    // last.
    const int dir = ::open(fileNameBytes(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    // The next line goes to the new file; the lock on the old one ends with it.
    ::close(fd_);
    // Makes the next append open the new file. Another program that still has the old one open
    // finds out through sameFile.
    fd_ = -1;
    return true;
}

namespace {

// The text of a string member as the journal writes its lines (compact JSON; ids, kinds and times
// hold no escapes); empty when it is not there.
QByteArrayView memberText(QByteArrayView line, QByteArrayView key)
{
    // For the key kind the pattern is "kind":" with its quotes, and the text up to the next quote
    // is the value, such as track. A value cannot imitate the pattern, because quotes inside JSON
    // strings are written with a backslash before them.
    const QByteArray pattern = '"' + key.toByteArray() + "\":\"";
    const qsizetype at = line.indexOf(pattern);
    if (at < 0)
        return {};
    const qsizetype from = at + pattern.size();
    const qsizetype to = line.indexOf('"', from);
    return to < 0 ? QByteArrayView() : line.sliced(from, to - from);
}

bool knownKind(QStringView kind)
{
    // A new kind of line has to be added here as well, or readLines ignores its lines and prune
    // drops them.
    return kind == QLatin1String("track") || kind == QLatin1String("trashed") || kind == QLatin1String("kept")
        || kind == QLatin1String("merged") || kind == QLatin1String("written") || kind == QLatin1String("finished") || kind == QLatin1String("undone");
}

} // namespace

// Gives the lines in file order, and none when the file cannot be opened. The filter does not
// choose which lines are returned, only which are parsed whole; without a filter all of them are.
// Callers therefore still test the id and the kind themselves.
std::vector<DeletionJournal::Line> DeletionJournal::readLines(const LineFilter& parse) const
{
    std::vector<Line> lines;
    // Counts for this reading alone.
    ignoredLines_ = 0;
    QFile file(journalFile());
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    lastRead_ = file.readAll();
    const QByteArray& all = lastRead_;
    qsizetype from = 0;
    while (from < all.size()) {
        qsizetype end = all.indexOf('\n', from);
        // The last line may lack its newline when a program was stopped while writing. It is still
        // looked at: a complete object counts, a cut one fails the tests below and is ignored.
        if (end < 0)
            end = all.size();
        const QByteArrayView text = QByteArrayView(all).sliced(from, end - from).trimmed();
        from = end + 1;
        if (text.isEmpty())
            continue;
        // Most lines need only their kind and deletion: read from the text, as the journal writes
        // it; the whole object only where the caller asks for it.
        const QByteArrayView kindText = memberText(text, "kind");
        const QByteArrayView idText = memberText(text, "deletion");
        // The braces show a line that was cut short. The version is matched together with the
        // character after it, so that "v":12 does not pass for "v":1. A line that fails here is
        // not lost but goes to the full parser, which decides.
        const bool wellShaped = text.startsWith('{') && text.endsWith('}')
            && (text.endsWith("\"v\":1}") || text.contains("\"v\":1,")) && !kindText.isEmpty() && !idText.isEmpty();
        if (wellShaped && parse && !parse(kindText, idText)) {
            const QString kind = QString::fromUtf8(kindText);
            if (!knownKind(kind)) {
                ++ignoredLines_;
                continue;
            }
            Line line{kind, QString::fromUtf8(idText), QJsonObject(), text};
            line.time = QDateTime::fromString(QString::fromUtf8(memberText(text, "time")), Qt::ISODateWithMs);
            lines.push_back(std::move(line));
            continue;
        }
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(text.toByteArray(), &parseError);
        const QJsonObject object = document.object();
        const QString kind = object.value(QStringLiteral("kind")).toString();
        const QString id = object.value(QStringLiteral("deletion")).toString();
        // A missing version reads as 0 and so fails the comparison, like any other format.
        if (parseError.error != QJsonParseError::NoError || !document.isObject()
            || object.value(QStringLiteral("v")).toInt() != kFormat || id.isEmpty() || !knownKind(kind)) {
            ++ignoredLines_;
            continue;
        }
        Line line{kind, id, object, text};
        line.time = QDateTime::fromString(object.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
        lines.push_back(std::move(line));
    }
    return lines;
}

// Folds the lines into one summary per deletion in a single pass, adding to its counts and marks
// as the lines come.
std::vector<DeletionSummary> DeletionJournal::deletions() const
{
    std::vector<DeletionSummary> out;
    QHash<DeletionId, size_t> at;
    // Only the first track line of a deletion (its library) and the "written" lines are read whole.
    QSet<QByteArray> withLibrary;
    // The filter remembers the ids it has seen, so with thousands of tracks in a deletion only one
    // entry is decoded to learn the library; the other track lines are merely counted.
    const auto parse = [&](QByteArrayView kind, QByteArrayView id) {
        if (kind == "written")
            return true;
        if (kind != "track" || withLibrary.contains(id.toByteArray()))
            return false;
        withLibrary.insert(id.toByteArray());
        return true;
    };
    for (const Line& line : readLines(parse)) {
        auto found = at.constFind(line.id);
        // The first line of an id, whatever its kind, makes the summary and gives its time. The
        // map holds positions instead of pointers, because the vector may move its elements as it
        // grows.
        if (found == at.constEnd()) {
            DeletionSummary summary;
            summary.id = line.id;
            summary.time = line.time;
            found = at.insert(line.id, out.size());
            out.push_back(summary);
        }
        DeletionSummary& summary = out[*found];
        if (line.kind == QLatin1String("track")) {
            ++summary.trackCount;
            // The object is empty for track lines the filter passed over; the first one read whole
            // gives the library and the folder mark for all.
            if (summary.libraryFile.isEmpty() && !line.object.isEmpty()) {
                summary.libraryFile = getPath(line.object, QStringLiteral("library"));
                summary.musicFolder = line.object.value(QStringLiteral("folder")).toBool();
            }
        } else if (line.kind == QLatin1String("trashed")) {
            ++summary.filesTrashed;
        } else if (line.kind == QLatin1String("kept")) {
            // A "kept" line takes back one counted track; the floor keeps the count from going
            // negative when its track line is not there.
            summary.trackCount = std::max(0, summary.trackCount - 1);
        } else if (line.kind == QLatin1String("written")) {
            // A later "written" line replaces the digest of an earlier one, so the result
            // describes the library as last written.
            summary.libraryDigest = QByteArray::fromHex(line.object.value(QStringLiteral("sha256")).toString().toLatin1());
        } else if (line.kind == QLatin1String("finished")) {
            summary.finished = true;
        } else if (line.kind == QLatin1String("undone")) {
            summary.undone = true;
        }
    }
    // Newest first; the file is in the order things happened, which breaks ties of equal times.
    std::reverse(out.begin(), out.end());
    // The sort has to be stable to keep the reversed order for equal times: A and B written in
    // that order with the same time come out as B, A.
    std::stable_sort(out.begin(), out.end(),
                     [](const DeletionSummary& a, const DeletionSummary& b) { return a.time > b.time; });
    return out;
}

std::optional<DeletionSummary> DeletionJournal::lastUndoable(const QString& libraryFile) const
{
    // Brought to the same absolute form that beginDeletion stored. An empty path stays empty and
    // matches every library.
    const QString wanted = libraryFile.isEmpty() ? QString() : QFileInfo(libraryFile).absoluteFilePath();
    for (const DeletionSummary& d : deletions()) {
        // A deletion whose tracks all stayed has a count of 0 and is passed over. An unfinished
        // one is accepted, so a deletion broken off halfway can be undone too.
        if (!d.undone && d.trackCount > 0 && (wanted.isEmpty() || d.libraryFile == wanted))
            return d;
    }
    return std::nullopt;
}

// Rebuilds the tracks that really went by replaying the lines: "track" adds one, "kept" drops one,
// and "trashed" adds where its file went.
std::vector<TrackJournalEntry> DeletionJournal::entries(const DeletionId& id) const
{
    std::vector<TrackJournalEntry> out;
    // Runs parallel to out. Tracks are marked here and not erased at once, because erasing would
    // shift the positions held in byPid.
    std::vector<bool> dropped;                  // by a "kept" line
    QHash<QString, std::vector<size_t>> byPid;  // the tracks of each persistent ID, in order
    const QByteArray wanted = id.toUtf8();
    for (const Line& line : readLines([&](QByteArrayView, QByteArrayView lineId) { return lineId == wanted; })) {
        // Lines of other deletions come back too, with an empty object, and have to be skipped.
        if (line.id != id)
            continue;
        const QJsonObject& o = line.object;
        if (line.kind == QLatin1String("track")) {
            TrackJournalEntry entry;
            entry.persistentId = o.value(QStringLiteral("pid")).toString();
            entry.entryBytes = getBytes(o, QStringLiteral("entry"));
            entry.time = line.time;
            entry.filePath = getPath(o, QStringLiteral("file"));
            for (const QJsonValue& value : o.value(QStringLiteral("playlists")).toArray()) {
                const QJsonObject p = value.toObject();
                PlaylistPlacement placement;
                placement.playlistPersistentId = p.value(QStringLiteral("ppid")).toString();
                placement.playlistName = p.value(QStringLiteral("name")).toString();
                // A missing number becomes -1, so that it is not mistaken for position 0.
                placement.playlistIndex = p.value(QStringLiteral("index")).toInt(-1);
                placement.position = p.value(QStringLiteral("position")).toInt(-1);
                placement.itemBytes = getBytes(p, QStringLiteral("item"));
                entry.playlists.push_back(placement);
            }
            byPid[entry.persistentId].push_back(out.size());
            out.push_back(entry);
            dropped.push_back(false);
        } else if (line.kind == QLatin1String("kept")) {
            // The latest track of that persistent ID stayed in the library.
            const QString pid = o.value(QStringLiteral("pid")).toString();
            // Goes from the newest back and skips those already dropped, so each "kept" line drops
            // one track. With tracks 0 and 3 of the same ID, the first line drops 3 and the second
            // drops 0.
            const std::vector<size_t>& same = byPid.value(pid);
            for (auto k = same.rbegin(); k != same.rend(); ++k) {
                if (!dropped[*k]) {
                    dropped[*k] = true;
                    break;
                }
            }
        } else if (line.kind == QLatin1String("trashed")) {
            // The file of the latest track of that persistent ID that has not gone yet.
            const QString pid = o.value(QStringLiteral("pid")).toString();
            const QString original = getPath(o, QStringLiteral("file"));
            const auto same = byPid.constFind(pid);
            if (same == byPid.constEnd())
                continue;
            // The path decides between tracks that share an ID: with files a and b recorded in
            // that order, a "trashed" line for a passes over b. A track that already has its place
            // in the Trash is passed over as well, so one line fills one track.
            for (auto k = same->rbegin(); k != same->rend(); ++k) {
                TrackJournalEntry* it = &out[*k];
                if (!dropped[*k] && it->trashedPath.isEmpty()
                    && (it->filePath.isEmpty() || it->filePath == original)) {
                    it->filePath = original;
                    it->trashedPath = getPath(o, QStringLiteral("trashed"));
                    it->infoPath = getPath(o, QStringLiteral("info"));
                    // The numbers are absent when the file could not be looked at. An empty text
                    // does not convert, ok is false, and the field keeps its initial state instead
                    // of becoming 0.
                    bool ok = false;
                    const quint64 dev = o.value(QStringLiteral("dev")).toString().toULongLong(&ok);
                    if (ok)
                        it->trashedDevice = dev;
                    const quint64 ino = o.value(QStringLiteral("ino")).toString().toULongLong(&ok);
                    if (ok)
                        it->trashedInode = ino;
                    break;
                }
            }
        }
    }
    std::vector<TrackJournalEntry> left;
    left.reserve(out.size());
    // The tracks keep the order in which they were recorded.
    for (size_t k = 0; k < out.size(); ++k) {
        if (!dropped[k])
            left.push_back(std::move(out[k]));
    }
    return left;
}

// Gives the merges of one deletion in the order they were recorded, undoing the conversions of
// recordMerge member by member.
std::vector<MergeJournalEntry> DeletionJournal::merges(const DeletionId& id) const
{
    std::vector<MergeJournalEntry> out;
    const QByteArray wanted = id.toUtf8();
    for (const Line& line : readLines([&](QByteArrayView kind, QByteArrayView lineId) {
             return lineId == wanted && kind == "merged";
         })) {
        // Lines that the filter turned down are returned without their object; taking one in would
        // add an empty merge.
        if (line.id != id || line.kind != QLatin1String("merged"))
            continue;
        const QJsonObject& o = line.object;
        MergeJournalEntry merge;
        merge.removedPid = o.value(QStringLiteral("pid")).toString();
        merge.keptPid = o.value(QStringLiteral("kept")).toString();
        merge.playCount = optionalTextOf(o, QStringLiteral("playCount"));
        merge.rating = optionalTextOf(o, QStringLiteral("rating"));
        merge.dateAdded = optionalTextOf(o, QStringLiteral("dateAdded"));
        // The counts were written as texts; a missing one reads as 0.
        merge.leftPlayCount = o.value(QStringLiteral("leftPlayCount")).toString().toLongLong();
        merge.playsTaken = o.value(QStringLiteral("playsTaken")).toString().toLongLong();
        merge.leftRatingStars = o.value(QStringLiteral("leftRatingStars")).toInt();
        // A null reads as an empty text and so gives an invalid date, the same state that
        // recordMerge wrote as null.
        merge.leftDateAdded = QDateTime::fromString(o.value(QStringLiteral("leftDateAdded")).toString(), Qt::ISODate);
        for (const QJsonValue& value : o.value(QStringLiteral("items")).toArray()) {
            const QJsonObject item = value.toObject();
            merge.items.push_back({item.value(QStringLiteral("playlist")).toString(),
                                   item.value(QStringLiteral("position")).toInt()});
        }
        out.push_back(std::move(merge));
    }
    return out;
}

} // namespace songsieve
