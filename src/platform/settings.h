// SPDX-License-Identifier: MIT
#pragma once
// The program's settings: one QSettings file (INI format) in the standard configuration folder, or
// any file a caller names. Every key has a default. And the real Platform built from them.
//
//   [library] file              the library XML file (empty: not set)
//             folder            the music folder searched in place of a library (empty: none)
//   [web]     website           the program's web site (Help > Songsieve Website, About > Website);
//                               empty, the default: there is none, and those items are hidden
//             maker             the maker's web site (Help > Contact opens its contact page);
//                               empty, the default: hidden too
//   [host]    version           the version the iTunes stand-in reports ("9.2.1": the script reader)
//             bootVolumeName    the first component of HFS paths
//             rewriteDelayMs    how long after a deletion the library file is rewritten
//             fault             none, silent (no answers), slow (each answer after slowDelayMs), fail
//             failingScript     with fault=fail: the script that fails (version, playlistIndex,
//                               tracksCount, firstUserPlaylistNames, nonSmartUserPlaylistNames, stop,
//                               playlistTrackCount, trackChunk, locationByPersistentId, play, mute,
//                               unmute, deleteTrack, deleteFile)
//             slowDelayMs       with fault=slow
//             libraryFile       the file the stand-in answers from (empty: [library] file)
//             trashFolder       where deleted files go (empty: $XDG_DATA_HOME/Trash)
//   [deletion] backupsKept      how many copies of each library file are kept from before a
//                               deletion rewrote it, and how many of its deletions the journal keeps
//                               (default 5)
//   [folderMappings]            per library file, its folders mapped to folders here (library, from, to)
//   [sound]   maxBitErrorRate   two copies of one recording: the highest share of differing bits of
//                               their fingerprints where they line up (empty: 0.15)
//   [windows] mainGeometry      the main window's place and size (empty: sized to the screen)
//             tableColumns      the results table's column widths and order (empty: sized to content)
//             dialogPositions   each dialog's last place by its name (empty: placed by the program)
//   [marking] priorities        the auto-mark window's priorities (empty: the program's first list)

#include "platform/itunes_host.h"
#include "platform/platform.h"

#include <QByteArray>
#include <QPoint>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace songsieve {

class FolderHost;

class Settings {
public:
    // The settings file in the user's configuration folder: .../songsieve/songsieve.conf
    static QString defaultFilePath();

    explicit Settings(const QString& filePath = defaultFilePath());

    QString filePath() const;

    // The library XML file the "com.apple.iApps" preferences name on this system; empty: not set (the
    // preferences file in the home folder is read instead).
    QString libraryFile() const;
    void setLibraryFile(const QString& path);
    // The music folder chosen as the library; empty: the library file is the library.
    QString musicFolder() const;
    void setMusicFolder(const QString& path);

    // The two web sites' base addresses; empty by default (no site: its menu items are hidden).
    QString websiteAddress() const;
    void setWebsiteAddress(const QString& address);
    QString makerAddress() const;
    void setMakerAddress(const QString& address);

    // The iTunes stand-in.
    QString itunesVersion() const;  // default "12.9.5.5"
    void setItunesVersion(const QString& version);
    QString bootVolumeName() const; // default "Macintosh HD"
    void setBootVolumeName(const QString& name);
    int rewriteDelayMs() const;     // default 2000
    void setRewriteDelayMs(int ms);
    HostFault hostFault() const;    // default none ("none", "silent", "slow", "fail")
    void setHostFault(HostFault fault);
    ScriptKind failingScript() const; // default "version"; a name of ScriptKind
    void setFailingScript(ScriptKind kind);
    int slowDelayMs() const;        // default 1000
    void setSlowDelayMs(int ms);
    // The file the stand-in loads its library from; empty: the library file above.
    QString hostLibraryFileSetting() const;
    void setHostLibraryFile(const QString& path);
    QString hostLibraryFile() const; // the one in effect
    // The Trash folder the Finder stand-in moves files into; empty: $XDG_DATA_HOME/Trash, or
    // ~/.local/share/Trash.
    QString trashFolderSetting() const;
    void setTrashFolder(const QString& path);
    QString trashFolder() const;     // the one in effect

    // Copies kept of each library file, and deletions of it kept in the journal.
    int backupsKept() const; // default 5, at least 1
    void setBackupsKept(int count);
    // Listening to the files: the highest bit error rate of two fingerprints of one recording, a
    // number above 0 and below 0.5; none when not set or not such a number (the default then holds).
    std::optional<double> soundMaxBitErrorRate() const;
    void setSoundMaxBitErrorRate(std::optional<double> rate);

    // The desktop program's windows, as the window system's saved forms; empty when never saved.
    QByteArray mainWindowGeometry() const;
    void setMainWindowGeometry(const QByteArray& geometry);
    QByteArray tableColumnsState() const;
    void setTableColumnsState(const QByteArray& state);
    // A dialog's last top-left corner on the screen, by the dialog's name; none when never saved.
    std::optional<QPoint> dialogPosition(const QString& dialog) const;
    void setDialogPosition(const QString& dialog, const QPoint& position);

    // The auto-mark window's priorities in their order, an unticked one written "!name"; empty when
    // never saved.
    QStringList markPriorities() const;
    void setMarkPriorities(const QStringList& priorities);
    // The folders of a library file's own computer mapped to folders here; none when never set.
    std::vector<FolderRule> folderRules(const QString& libraryFile) const;
    // Replaces that library file's rules (none: it has no mapping any more); the other files' stay.
    void setFolderRules(const QString& libraryFile, const std::vector<FolderRule>& rules);

    // The stand-in's options from these settings (no workspace, no log).
    HostOptions hostOptions() const;

    void sync();

private:
    std::unique_ptr<QSettings> settings_;
};

// The platform of the programs: the iTunes stand-in as script runner, the user's preferences, the
// real file system, the desktop workspace, the real clock and a log (standard error by default).
struct RealPlatform {
    Platform platform;
    std::shared_ptr<ItunesHost> host; // for flush() before the program exits; none for a music folder
    std::shared_ptr<FolderHost> folderHost; // the music folder's stand-in, when the library is a folder
};

// libraryFile, when given, is this run's library in place of the settings' (for the preferences and
// the stand-in alike), so that a library can be tried before it is remembered. loadInBackground: the
// stand-in reads the library on a thread of its own (platform.libraryReadiness tells when it is done).
// `keepFileBytes`: a deletion follows (the console's delete), so the stand-in keeps the library
// file's bytes from its first reading instead of reading the file again for the deletion.
RealPlatform makeRealPlatform(const Settings& settings, std::shared_ptr<Log> log = nullptr,
                              const QString& libraryFile = QString(), bool loadInBackground = false,
                              bool keepFileBytes = false);

} // namespace songsieve
