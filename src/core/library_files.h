// SPDX-License-Identifier: MIT
#pragma once
// Where a library's files are on this computer. A library brought from another computer names its
// files as that computer had them ("/C:/Users/x/Music/iTunes/iTunes Media/..." from a Windows PC,
// "/Users/x/Music/..." from a Mac); the user says where those folders are here, and every place that
// turns a track's location into a file here asks localFile(). The library file itself is never told:
// its locations stay as the library wrote them.
//
//   LibraryFiles files;
//   files.setRules({*FolderRule::parse("C:/Users/x/Music/iTunes/iTunes Media/", "/mnt/old/iTunes Media")});
//   files.localFile("/C:/Users/x/Music/iTunes/iTunes Media/a/b.mp3").path  // "/mnt/old/iTunes Media/a/b.mp3"
//
// One object serves the readers' threads and the main thread at once.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace songsieve {

// One folder of the library's computer and the folder here that holds what it held. Both end with '/'.
struct FolderRule {
    QString from; // as the reader decodes a location: "/C:/Users/x/Music/" or "/Users/x/Music/"
    QString to;   // a folder here

    // A rule from the user's words. FROM is a prefix as the library writes it: a file URL (its
    // %-escapes decoded), a Windows path ("C:/Users/x/Music/", "C:\Users\x\Music\") or a path. TO is a
    // folder here (not checked). None, with the reason, when either is empty or FROM names no folder.
    static std::optional<FolderRule> parse(const QString& from, const QString& to, QString* error = nullptr);
    // "FROM=TO", split at the first '='.
    static std::optional<FolderRule> parseArgument(const QString& text, QString* error = nullptr);

    bool operator==(const FolderRule&) const = default;
};

// A track's file here.
struct LocalFile {
    QString path;              // the file here (the library's own path when no rule applies)
    bool mapped = false;       // a rule gave the path
    bool caseDiffered = false; // found only by ignoring letter case: the disk names it otherwise
};

class LibraryFiles {
public:
    LibraryFiles() = default;
    LibraryFiles(const LibraryFiles&) = delete;
    LibraryFiles& operator=(const LibraryFiles&) = delete;

    // The library file these facts are about, and its "Music Folder" as a path (empty when it names
    // none).
    QString libraryFile() const;
    QString musicFolder() const;
    void setLibrary(const QString& libraryFile, const QString& musicFolder);

    std::vector<FolderRule> rules() const;
    void setRules(std::vector<FolderRule> rules); // forgets the folder listings
    bool hasRules() const;

    // The path a rule gives a location's path, without looking at the disk; none when no rule applies.
    // The longest FROM that begins the path wins; FROM matches whatever the letter case and the
    // Unicode form (composed or decomposed), as Windows and Mac disks match names.
    std::optional<QString> mappedPath(const QString& libraryPath) const;
    // The file a mapped path names when the disk spells a name under the rule's folder otherwise (in
    // another letter case, or composed where the library decomposed or the other way round). Each
    // folder is listed once and the listing kept until forgetListings.
    std::optional<LocalFile> lookUpLoosely(const QString& mappedPath) const;
    // The whole mapping of one location's path: the mapped path when a file is there, else the one
    // the loose look-up finds, else the mapped path; the library's own path when no rule applies.
    LocalFile localFile(const QString& libraryPath) const;
    QString localPath(const QString& libraryPath) const { return localFile(libraryPath).path; }
    // The folder listings are read anew from here on (a new search: files may have moved).
    void forgetListings();

    // What the last search found: how many tracks it searched and how many of their files are
    // missing, the folder that the missing files no rule maps share (empty: none), and how many of
    // the missing files the library places in its Music Folder (-1: not known, taken as all).
    void setSearchTally(int searched, int missing, const QString& unmappedMissingFolder = QString(),
                        int missingInMusicFolder = -1);
    int searchedCount() const { return searched_.load(); }
    int missingCount() const { return missing_.load(); }
    QString unmappedMissingFolder() const;
    // More than half of the searched tracks are missing.
    bool mostFilesMissing() const;
    // The library's Music Folder, mapped, is no folder here.
    bool musicFolderMissing() const;
    // The library looks as if its files were on another computer: most files are missing, or its
    // Music Folder is not here and some of the files it places there are missing (any missing
    // file, once a folder is mapped).
    bool filesNotWhereItSays() const;
    // The deletion guard: most files missing and no folder mapped.
    bool mayWipeByMistake() const { return !hasRules() && mostFilesMissing(); }

private:
    struct Folder; // one listing: the names by their folded form
    const Folder& listing(const QByteArray& folder) const; // with mutex_ held
    std::optional<FolderRule> ruleFor(const QString& libraryPath, qsizetype* matched) const; // with mutex_ held

    mutable std::mutex mutex_;
    QString libraryFile_;
    QString musicFolder_;
    std::vector<FolderRule> rules_;
    mutable QHash<QByteArray, std::shared_ptr<Folder>> listings_;
    QString unmappedMissingFolder_;
    std::atomic<int> searched_{0};
    std::atomic<int> missing_{0};
    std::atomic<int> missingInMusicFolder_{0};
};

// The folder (ending with '/') that holds all the paths added: their shared leading components.
class SharedFolder {
public:
    void add(const QString& path);
    // Empty when no path was added or they share nothing but the root.
    QString folder() const { return folder_.value_or(QString()); }
    bool isEmpty() const { return !folder_; }
private:
    std::optional<QString> folder_;
};

// The "Music Folder" a library file names, as a path (its %-escapes decoded); none when the file
// cannot be read or names none before its tracks.
std::optional<QString> readMusicFolder(const QString& libraryFile);

// "The files of this library are not where it says. Where is its music folder on this computer?"
QString filesNotWhereItSaysText();
// Those two texts as their sources for a translation (the desktop shows them in the user's language).
extern const char* const filesNotWhereItSaysSource;
extern const char* const mostFilesMissingSource;
// "Most files of this library are missing — is it from another computer?"
QString mostFilesMissingText();

} // namespace songsieve
