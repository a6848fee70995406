// SPDX-License-Identifier: MIT
// A library from another computer: the bar that says its files are not where it says, the choice of
// the folder here that holds them, and the warning before marking or deleting a library whose files
// are mostly missing.
#include "app/app_controller.h"

#include "core/conversions.h"

namespace songsieve {

QString AppController::libraryMusicFolder() const
{
    const QString own = platform.libraryFiles ? platform.libraryFiles->musicFolder() : QString();
    if (!own.isEmpty() && !platform.libraryFiles->mappedPath(own))
        return own;
    // The Music Folder is mapped (or there is none) and files are still missing: a library often
    // keeps tracks outside its Music Folder. The folder that the missing files no rule maps share.
    if (platform.libraryFiles) {
        const QString missing = platform.libraryFiles->unmappedMissingFolder();
        if (!missing.isEmpty())
            return missing;
    }
    SharedFolder unmapped, all;
    if (tableDataSource)
        for (const TrackRef& row : *tableDataSource) {
            const QString& path = row->libraryLocation.isEmpty() ? row->location : row->libraryLocation;
            if (!path.startsWith(QLatin1Char('/')))
                continue;
            all.add(path);
            if (row->isdead && row->libraryLocation.isEmpty())
                unmapped.add(path);
        }
    if (!unmapped.isEmpty())
        return unmapped.folder();
    return own.isEmpty() ? all.folder() : own;
}

void AppController::tellWhereFilesAre()
{
    if (!filesBarLabel)
        return;
    const bool elsewhere = platform.libraryFiles && platform.libraryFiles->filesNotWhereItSays();
    if (elsewhere) {
        log(QStringLiteral("Files missing: %1 of %2 searched tracks; music folder %3")
                .arg(platform.libraryFiles->missingCount())
                .arg(platform.libraryFiles->searchedCount())
                .arg(platform.libraryFiles->musicFolder()));
        filesBarLabel->setText(ownText(filesNotWhereItSaysSource));
        const QString folder = libraryMusicFolder();
        filesBarLabel->setToolTip(folder.isEmpty() ? QString()
                                                   : ownText(QT_TRANSLATE_NOOP("AppController", "The library's music folder: %1"))
                                                         .arg(displayFileName(folder)));
    }
    filesBarLabel->setHidden(!elsewhere);
}

void AppController::mapFolder(const FolderRule& rule)
{
    if (!platform.libraryFiles)
        return;
    std::vector<FolderRule> rules = platform.libraryFiles->rules();
    std::erase_if(rules, [&](const FolderRule& r) { return r.from.compare(rule.from, Qt::CaseInsensitive) == 0; });
    rules.push_back(rule);
    platform.libraryFiles->setRules(rules);
    log(QStringLiteral("Music folder %1 mapped to %2").arg(rule.from, rule.to));
    if (folderRulesChanged)
        folderRulesChanged(rules);
}

void AppController::filesBarChooseClick()
{
    if (!openPanel || !platform.libraryFiles)
        return;
    const QString from = libraryMusicFolder();
    if (from.isEmpty()) {
        alerts->runModal(
            ownText(QT_TRANSLATE_NOOP("AppController", "This library names no music folder, and its tracks share none.")));
        return;
    }
    const std::optional<QStringList> chosen = openPanel->chooseFolder(
        ownText(QT_TRANSLATE_NOOP("AppController", "Where is %1 on this computer?")).arg(displayFileName(from)),
        ownText(QT_TRANSLATE_NOOP("AppController", "Choose")));
    if (!chosen || chosen->isEmpty())
        return;
    QString error;
    const std::optional<FolderRule> rule = FolderRule::parse(from, chosen->first(), &error);
    if (!rule) {
        alerts->runModal(error);
        return;
    }
    mapFolder(*rule);
    filesBarLabel->setHidden(true);
    // The same search again, now that the files can be found.
    if (params)
        paramOkButtonClick();
}

void AppController::filesBarIgnoreClick()
{
    if (filesBarLabel)
        filesBarLabel->setHidden(true);
}

std::optional<QString> AppController::mostFilesMissingWarning() const
{
    if (!platform.libraryFiles || !platform.libraryFiles->mayWipeByMistake())
        return std::nullopt;
    return ownText(mostFilesMissingSource) + QLatin1Char('\n') + environment.mapFolderHint;
}

} // namespace songsieve
