// SPDX-License-Identifier: MIT
#include "platform/hfs_path.h"

#include <QStringList>

namespace songsieve {

namespace {

// Inside a name, ":" and "/" trade places between the two forms.
QString swapSeparators(QString name)
{
    for (QChar& c : name) {
        if (c == u':')
            c = u'/';
        else if (c == u'/')
            c = u':';
    }
    return name;
}

// Joins the components of one form with the other form's separator, each name converted.
QString convertComponents(QStringView path, QChar from, QChar to)
{
    QString out;
    out.reserve(path.size());
    for (QChar c : path) {
        if (c == from)
            out += to;
        else if (c == to)
            out += from;
        else
            out += c;
    }
    return out;
}

constexpr QStringView kVolumes = u"/Volumes/";

QString bootName(const QString& configured) { return configured.isEmpty() ? QStringLiteral("Macintosh HD") : configured; }

} // namespace

QString hfsPathFromPosix(const QString& posixPath, const QString& bootVolumeNameSetting)
{
    const QString bootVolumeName = bootName(bootVolumeNameSetting);
    if (posixPath.isEmpty())
        return {};
    if (!posixPath.startsWith(u'/')) // a relative path: HFS writes it with a leading ":"
        return u':' + convertComponents(posixPath, u'/', u':');
    if (posixPath.startsWith(kVolumes)) {
        const QStringView rest = QStringView(posixPath).mid(kVolumes.size());
        const qsizetype slash = rest.indexOf(u'/');
        const QString volume = swapSeparators(rest.left(slash < 0 ? rest.size() : slash).toString());
        // A volume named like the boot volume stays a path of the boot volume, so that it comes back.
        if (!volume.isEmpty() && volume != bootVolumeName) {
            if (slash < 0)
                return volume;
            return volume + u':' + convertComponents(rest.mid(slash + 1), u'/', u':');
        }
    }
    return bootVolumeName + u':' + convertComponents(QStringView(posixPath).mid(1), u'/', u':');
}

QString posixPathFromHfs(const QString& hfsPath, const QString& bootVolumeNameSetting)
{
    const QString bootVolumeName = bootName(bootVolumeNameSetting);
    if (hfsPath.isEmpty())
        return {};
    const qsizetype colon = hfsPath.indexOf(u':');
    if (colon == 0) // relative
        return convertComponents(QStringView(hfsPath).mid(1), u':', u'/');
    const QString volume = colon < 0 ? hfsPath : hfsPath.left(colon);
    const QString rest = colon < 0 ? QString() : convertComponents(QStringView(hfsPath).mid(colon + 1), u':', u'/');
    if (volume == bootVolumeName)
        return u'/' + rest;
    const QString volumePath = kVolumes.toString() + swapSeparators(volume);
    return colon < 0 ? volumePath : volumePath + u'/' + rest;
}

} // namespace songsieve
