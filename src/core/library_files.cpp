// SPDX-License-Identifier: MIT
#include "core/library_files.h"

#include "core/conversions.h"

#include <QFile>
#include <QSet>
#include <QXmlStreamReader>

#include <dirent.h>
#include <sys/stat.h>

namespace songsieve {

namespace {

// A name as Windows and Mac disks compare names: composed Unicode, letter case folded.
QString folded(const QString& name)
{
    // Most names are plain ASCII: already composed, folded by lowering their letters.
    bool ascii = true;
    for (const QChar c : name)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return name.toLower();
    // Composing comes first so that both spellings of an accented letter give one key: "e" plus a
    // combining accent and the single character "é" end up equal.
    return name.normalized(QString::NormalizationForm_C).toCaseFolded();
}

// The components of a path after its leading '/', without empty ones (a doubled or trailing '/').
QStringList components(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

bool isDriveLetterPath(const QString& text)
{
    // Backslashes must already be turned into '/': "C:" and "C:/Music" pass, while "C:Music" and
    // "C:\Music" do not. The size test comes first because it guards the indexing after it.
    return text.size() >= 2 && text[1] == QLatin1Char(':') && text[0].isLetter() && text[0].unicode() < 0x80 &&
        (text.size() == 2 || text[2] == QLatin1Char('/'));
}

QString withTrailingSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

bool existsOnDisk(const QString& path)
{
    const QByteArray name = fileNameBytes(path);
    struct stat st;
    // lstat does not follow a symbolic link, so a link whose target is gone still counts as
    // present.
    return ::lstat(name.constData(), &st) == 0;
}

bool isFolderOnDisk(const QString& path)
{
    const QByteArray name = fileNameBytes(path);
    struct stat st;
    // Unlike existsOnDisk, this follows symbolic links, so a link to a folder counts as a folder.
    return ::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::optional<FolderRule> FolderRule::parse(const QString& fromText, const QString& toText, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<FolderRule> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QString from = fromText.trimmed();
    if (from.isEmpty())
        return fail(QStringLiteral("the library's folder is empty"));
    // Unlike FROM, TO is not trimmed: spaces at its ends stay part of the folder's name.
    if (toText.isEmpty())
        return fail(QStringLiteral("the folder on this computer is empty"));
    if (from.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const std::optional<QString> path = pathOfLocation(from);
        if (!path || path->isEmpty())
            return fail(QStringLiteral("'%1' is no file URL").arg(fromText));
        from = *path;
    } else {
        // Runs before the drive test, which accepts only '/' after the colon. "C:\Users\x" becomes
        // "C:/Users/x", then "/C:/Users/x", and leaves as "/C:/Users/x/".
        from.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (isDriveLetterPath(from))
            from.prepend(QLatin1Char('/'));
        else if (!from.startsWith(QLatin1Char('/')))
            return fail(QStringLiteral("'%1' is no full path (such as C:/Users/you/Music/iTunes/iTunes Media/ or "
                                       "/Users/you/Music/)").arg(fromText));
    }
    // The closing '/' is relied on later: mappedPath appends the remaining components straight to
    // TO, and lookUpLoosely tests TO with startsWith, where "/mnt/a/" must not match "/mnt/ab/x".
    return FolderRule{withTrailingSlash(from), withTrailingSlash(toText)};
}

std::optional<FolderRule> FolderRule::parseArgument(const QString& text, QString* error)
{
    // FROM therefore cannot contain a plain '=', but TO can: "C:/A=/mnt/x=y" gives the folder
    // "/mnt/x=y".
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 0) {
        if (error)
            *error = QStringLiteral("'%1' is not FROM=TO").arg(text);
        return std::nullopt;
    }
    return parse(text.left(equals), text.mid(equals + 1), error);
}

struct LibraryFiles::Folder {
    QSet<QString> names;
    QHash<QString, QString> byFolded; // the first name in byte order of each folded form
};

QString LibraryFiles::libraryFile() const
{
    std::lock_guard lock(mutex_);
    return libraryFile_;
}

QString LibraryFiles::musicFolder() const
{
    std::lock_guard lock(mutex_);
    return musicFolder_;
}

void LibraryFiles::setLibrary(const QString& libraryFile, const QString& musicFolder)
{
    std::lock_guard lock(mutex_);
    libraryFile_ = libraryFile;
    musicFolder_ = musicFolder;
}

std::vector<FolderRule> LibraryFiles::rules() const
{
    std::lock_guard lock(mutex_);
    return rules_;
}

void LibraryFiles::setRules(std::vector<FolderRule> rules)
{
    std::lock_guard lock(mutex_);
    rules_ = std::move(rules);
    listings_.clear();
}

bool LibraryFiles::hasRules() const
{
    std::lock_guard lock(mutex_);
    return !rules_.empty();
}

void LibraryFiles::forgetListings()
{
    std::lock_guard lock(mutex_);
    listings_.clear();
}

// Compares whole components, so a FROM of "/Users/x/Mus" does not match "/Users/x/Music/a.mp3".
// The mutex is not recursive, so the caller locks it and this must not. *matched receives the
// number of components FROM covers and is left untouched when no rule applies.
std::optional<FolderRule> LibraryFiles::ruleFor(const QString& libraryPath, qsizetype* matched) const
{
    if (rules_.empty() || !libraryPath.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QStringList parts = components(libraryPath);
    std::optional<FolderRule> best;
    // Below zero so that a FROM of "/", which has no components, can still win when nothing longer
    // matches.
    qsizetype bestLength = -1;
    for (const FolderRule& rule : rules_) {
        const QStringList prefix = components(rule.from);
        // A rule must be strictly longer to replace the best so far, so of two equally long
        // matches the earlier in the list stays.
        if (prefix.size() > parts.size() || prefix.size() <= bestLength)
            continue;
        bool same = true;
        for (qsizetype i = 0; i < prefix.size() && same; ++i)
            same = parts[i] == prefix[i] || folded(parts[i]) == folded(prefix[i]);
        if (same) {
            best = rule;
            bestLength = prefix.size();
        }
    }
    if (best)
        *matched = bestLength;
    return best;
}

std::optional<QString> LibraryFiles::mappedPath(const QString& libraryPath) const
{
    std::lock_guard lock(mutex_);
    qsizetype matched = 0;
    const std::optional<FolderRule> rule = ruleFor(libraryPath, &matched);
    if (!rule)
        return std::nullopt;
    // With FROM "/C:/Users/x/Music/" four components match, so "/C:/Users/x/Music/a/b.mp3" keeps
    // "a/b.mp3" and becomes TO + "a/b.mp3".
    QString path = rule->to + components(libraryPath).mid(matched).join(QLatin1Char('/'));
    // When the path is FROM itself without its last '/', nothing follows TO and its '/' would
    // remain: "/mnt/old/" is cut to "/mnt/old". A bare "/" is kept.
    if (!libraryPath.endsWith(QLatin1Char('/')) && path.endsWith(QLatin1Char('/')) && path.size() > 1)
        path.chop(1);
    return path;
}

// The reference points to a Folder on the heap, so later insertions into the hash do not move it.
// Clearing listings_ may free it, which is why the caller keeps the mutex for as long as it uses
// the result.
const LibraryFiles::Folder& LibraryFiles::listing(const QByteArray& folder) const
{
    auto found = listings_.constFind(folder);
    if (found != listings_.constEnd())
        return **found;
    auto listed = std::make_shared<Folder>();
    // A folder that cannot be opened gets an empty listing, and that is kept like any other until
    // the listings are cleared.
    if (DIR* dir = ::opendir(folder.constData())) {
        QList<QByteArray> entries;
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                entries << name;
        }
        ::closedir(dir);
        // readdir promises no order. Sorting makes the choice between names that fold alike
        // repeatable: of "Song.mp3" and "song.mp3" the first wins, since 'S' sorts before 's'.
        std::sort(entries.begin(), entries.end());
        for (const QByteArray& bytes : entries) {
            const QString name = fileNameFromBytes(bytes);
            listed->names.insert(name);
            const QString key = folded(name);
            if (!listed->byFolded.contains(key))
                listed->byFolded.insert(key, name);
        }
    }
    return **listings_.insert(folder, std::move(listed));
}

std::optional<LocalFile> LibraryFiles::lookUpLoosely(const QString& mappedPath) const
{
    std::lock_guard lock(mutex_);
    // The rule whose folder here begins the path: below it, names may differ.
    const FolderRule* rule = nullptr;
    // The comparison is exact because mappedPath copies TO unchanged to the start of its result.
    // With nested folders the longest TO wins. The pointer into rules_ holds only while the mutex
    // is locked.
    for (const FolderRule& r : rules_)
        if (mappedPath.startsWith(r.to) && (!rule || r.to.size() > rule->to.size()))
            rule = &r;
    if (!rule)
        return std::nullopt;
    const QStringList rest = components(mappedPath.mid(rule->to.size()));
    if (rest.isEmpty())
        return std::nullopt;
    QString current = rule->to;
    current.chop(1); // "/" below
    LocalFile found{QString(), true, false};
    for (const QString& part : rest) {
        // current is built from the names found on disk, not those asked for, so each step opens
        // the folder under its real spelling. If a component is a plain file, its listing is empty
        // and any further component fails.
        const Folder& folder = listing(fileNameBytes(current.isEmpty() ? QStringLiteral("/") : current));
        QString name;
        // The exact spelling goes first, so where a folder holds both "Song.mp3" and "song.mp3"
        // each is found under its own name.
        if (folder.names.contains(part)) {
            name = part;
        } else {
            const auto match = folder.byFolded.constFind(folded(part));
            if (match == folder.byFolded.constEnd())
                return std::nullopt;
            name = *match;
            // A name that differs only in its Unicode form is the same name to the library's disk.
            if (name.normalized(QString::NormalizationForm_C) != part.normalized(QString::NormalizationForm_C))
                found.caseDiffered = true;
        }
        current += QLatin1Char('/') + name;
    }
    found.path = current;
    return found;
}

LocalFile LibraryFiles::localFile(const QString& libraryPath) const
{
    // mappedPath and lookUpLoosely each take the mutex themselves, so it must not be held here.
    const std::optional<QString> mapped = mappedPath(libraryPath);
    if (!mapped)
        return LocalFile{libraryPath, false, false};
    // One lstat settles the usual case; folders are listed only when the exact path is absent.
    if (existsOnDisk(*mapped))
        return LocalFile{*mapped, true, false};
    if (std::optional<LocalFile> loose = lookUpLoosely(*mapped))
        return *loose;
    return LocalFile{*mapped, true, false};
}

void LibraryFiles::setSearchTally(int searched, int missing, const QString& unmappedMissingFolder, int missingInMusicFolder)
{
    missingInMusicFolder_.store(missingInMusicFolder < 0 ? missing : missingInMusicFolder);
    {
        // The counts are atomics; only the string needs the mutex.
        std::lock_guard lock(mutex_);
        unmappedMissingFolder_ = unmappedMissingFolder;
    }
    searched_.store(searched);
    missing_.store(missing);
}

QString LibraryFiles::unmappedMissingFolder() const
{
    std::lock_guard lock(mutex_);
    return unmappedMissingFolder_;
}

void SharedFolder::add(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QStringView pathFolder = QStringView(path).left(slash + 1);
    if (!folder_) {
        // A file directly under the root, or a path without '/', sets an empty folder. The value
        // is set all the same, so isEmpty() turns false, and later paths cannot lengthen it.
        folder_ = slash > 0 ? pathFolder.toString() : QString();
        return;
    }
    // The longest run of whole components that both begin with.
    const QString& folder = *folder_;
    // end moves only past a '/', so a partly equal name does not count: "/a/b/" and "/a/bc/" agree
    // up to "/a/b", but the result is "/a/".
    qsizetype end = 0;
    for (qsizetype i = 0; i < std::min(folder.size(), pathFolder.size()) && folder[i] == pathFolder[i]; ++i)
        if (folder[i] == QLatin1Char('/'))
            end = i + 1;
    folder_ = end <= 1 ? QString() : folder.left(end);
}

bool LibraryFiles::mostFilesMissing() const
{
    const int searched = searched_.load();
    // Exactly half is not enough: of 10 searched, 5 missing gives false and 6 gives true. The
    // 64-bit product cannot overflow.
    return searched > 0 && 2 * qint64(missing_.load()) > searched;
}

bool LibraryFiles::musicFolderMissing() const
{
    // Takes a copy and lets go of the mutex, which localPath locks again.
    const QString folder = musicFolder();
    if (folder.isEmpty())
        return false;
    return !isFolderOnDisk(localPath(folder));
}

bool LibraryFiles::filesNotWhereItSays() const
{
    // With a folder mapped the library is known to come from elsewhere: any missing file counts.
    const bool telling = missingInMusicFolder_.load() > 0 || (hasRules() && missing_.load() > 0);
    // The disk is looked at only when the counts alone do not decide and some missing file is
    // telling.
    return mostFilesMissing() || (telling && musicFolderMissing());
}

std::optional<QString> readMusicFolder(const QString& libraryFile)
{
    QFile file(libraryFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QXmlStreamReader xml(&file);
    int depth = 0; // plist 1, its dictionary 2, the dictionary's keys and values 3
    QString lastKey;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        if (depth != 3)
            continue;
        if (xml.name() == QLatin1String("key")) {
            lastKey = xml.readElementText();
            // readElementText has already consumed the key's end tag, so the loop will not see it.
            // Without this step depth would stay one too high and the value after the key would be
            // skipped.
            --depth;
            if (lastKey == QLatin1String("Tracks"))
                return std::nullopt; // the header has ended
        } else if (lastKey == QLatin1String("Music Folder") && xml.name() == QLatin1String("string")) {
            return pathOfLocation(xml.readElementText().trimmed());
        }
    }
    // Also reached on malformed XML, since atEnd() turns true after a parse error.
    return std::nullopt;
}

// QT_TRANSLATE_NOOP only marks the text for extraction and leaves it untranslated; a look-up must
// use the same "AppController" context. The header's extern declaration gives these constants
// external linkage, which a namespace-scope const otherwise lacks.
const char* const filesNotWhereItSaysSource = QT_TRANSLATE_NOOP(
    "AppController", "The files of this library are not where it says. Where is its music folder on this computer?");
const char* const mostFilesMissingSource =
    QT_TRANSLATE_NOOP("AppController", "Most files of this library are missing — is it from another computer?");

QString filesNotWhereItSaysText() { return QString::fromUtf8(filesNotWhereItSaysSource); }

// The text holds a dash outside ASCII, so its bytes must be decoded as UTF-8.
QString mostFilesMissingText() { return QString::fromUtf8(mostFilesMissingSource); }

} // namespace songsieve
