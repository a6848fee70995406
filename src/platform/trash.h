// SPDX-License-Identifier: MIT
#pragma once
// The desktop Trash in the freedesktop layout: TRASH/files/NAME holds the file, and
// TRASH/info/NAME.trashinfo its original path and the deletion date. A file goes to the Trash of its
// own file system: the home Trash for files beside it, else the mount's $topdir/.Trash/$uid or
// $topdir/.Trash-$uid; only when the mount has no usable Trash is it copied into the home Trash.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace songsieve {

// The home Trash: $XDG_DATA_HOME/Trash, or HOME/.local/share/Trash when XDG_DATA_HOME is not set.
// `xdgDataHome` and `home` are the values of those variables (the callers read the environment).
QString homeTrashFolder(const QString& xdgDataHome, const QString& home);
// The same from this process's environment.
QString homeTrashFolderFromEnvironment();

struct TrashedFile {
    QString trashedPath; // TRASH/files/NAME
    QString infoPath;    // TRASH/info/NAME.trashinfo
};

// The file system (device) a path lies on, links followed; none when nothing is there. The real one
// asks stat(2); tests give another to stand for a second mount.
using DeviceOfPath = std::function<std::optional<dev_t>(const QByteArray& path)>;
// A copy into the home Trash tells how far it got: bytes copied so far, of `total`.
using CopyProgress = std::function<void(qint64 copied, qint64 total)>;

// One user's Trash for a run of deletions. It learns once which Trash folder serves each file system
// and makes sure, once, that the folders exist (0700); forget() makes it look again. Not for use
// from several threads at once.
class Trash {
public:
    explicit Trash(QString homeFolder, DeviceOfPath deviceOf = {});
    ~Trash();
    Trash(const Trash&) = delete;
    Trash& operator=(const Trash&) = delete;

    // Moves a regular file, or a symbolic link as the link itself (never what it points to), into
    // the Trash of its file system: writes the trash info under a free name (0600), then renames the
    // file into files/; a file that must go to another file system is copied and then removed.
    // Anything else (a folder, a device, a fifo, a socket) is refused: "not a regular file". Never
    // erases anything: on failure the file stays where it was, as it was.
    std::optional<TrashedFile> moveToTrash(const QString& path, const QDateTime& deletionDate, QString* error = nullptr,
                                           const CopyProgress& progress = {});
    // The same for a file whose lstat(2) the caller has made: `path` is absolute, in its exact bytes.
    std::optional<TrashedFile> moveToTrash(const QByteArray& path, const struct stat& status,
                                           const QDateTime& deletionDate, QString* error = nullptr,
                                           const CopyProgress& progress = {});

    // Forgets the file systems' Trash folders and what is known of them.
    void forget();

private:
    struct Folder;
    struct State;
    std::unique_ptr<State> d_;
};

// Whether the stand-ins may move the file at `path` (absolute, in its exact bytes) to the Trash:
// only a file that this user owns, and a regular one (with `links`, also a symbolic link, moved as
// itself); never a folder, a device, a fifo or a socket, whatever path a library names. Its mode is
// not looked at: moving a file needs the right to write its folder, not the file. `status` gets its
// lstat(2); `reason` why it may not be moved ("not a regular file", "owned by another user").
enum class TrashCheck { Movable, Missing, Refused };
TrashCheck checkFileForTrash(const QByteArray& path, bool links, struct stat& status, QString& reason);

// One file into the Trash whose home folder is `trashFolder` (a Trash made for this one call).
std::optional<TrashedFile> moveToTrash(const QString& path, const QString& trashFolder, const QDateTime& deletionDate,
                                       QString* error = nullptr);

} // namespace songsieve
