#pragma once
// The desktop Trash in the freedesktop layout: TRASH/files/NAME holds the file, and
// TRASH/info/NAME.trashinfo its original path and the deletion date.

#include <QDateTime>
#include <QString>
#include <optional>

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

// Moves a file (or a folder, on the same file system) into the Trash folder: creates the folders,
// reserves a free name, writes the trash info, then renames the file, or copies and removes it when
// it lies on another file system. Never erases anything: on failure the file stays where it was.
std::optional<TrashedFile> moveToTrash(const QString& path, const QString& trashFolder, const QDateTime& deletionDate,
                                       QString* error = nullptr);

} // namespace songsieve
