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

// Carrying a removed copy's history over to the copy that stays. The date is the local calendar
// date and the seconds since its midnight, set field by field so that no date text depends on the
// Mac's language.
QString setPlayedCount(const QString& pid, int count);
QString setRating(const QString& pid, int rating);
QString setDateAdded(const QString& pid, int year, int month, int day, int secondsOfDay);
// The playlists (not smart, no folder or special playlist) that hold the removed track and not the
// kept one, each as {name, {positions of the removed track}}.
QString playlistPlaces(const QString& removedPid, const QString& keptPid);
// Puts the track into the playlist before the track now at `position`.
QString duplicateToPlaylist(const QString& pid, const QString& playlistName, int position);

} // namespace songsieve::scripts
