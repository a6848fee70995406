// SPDX-License-Identifier: MIT
#pragma once
// Every script text the system sends, built in one place. Values are escaped as string literals.

#include <QString>

namespace songsieve::scripts {

QString version();
QString playlistIndex(const QString& playlistName);
QString tracksCount();
QString firstUserPlaylistNames();
QString nonSmartUserPlaylistNames();
QString stop();
QString playlistTrackCount(int playlistIndex);
QString trackChunk(int playlistIndex, int first, int last);
QString locationByPersistentId(const QString& pid);
QString play(const QString& hfsPath);
QString mute();
QString unmute();
QString deleteTrack(const QString& pid);
QString deleteFile(const QString& hfsPath);

} // namespace songsieve::scripts
