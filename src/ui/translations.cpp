// SPDX-License-Identifier: MIT
#include "ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace songsieve::ui {

QString installTranslations(QCoreApplication& app, const QLocale& locale)
{
    auto own = std::make_unique<QTranslator>(&app);
    if (!own->load(locale, QStringLiteral("songsieve"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        return {};
    const QString language = own->language();
    QCoreApplication::installTranslator(own.release());
    // Qt's own texts (the standard buttons, the file chooser), where the system has them.
    auto qt = std::make_unique<QTranslator>(&app);
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt.release());
    return language.section(QLatin1Char('_'), 0, 0);
}

} // namespace songsieve::ui
