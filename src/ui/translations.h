// SPDX-License-Identifier: MIT
#pragma once
// The desktop's texts in the user's language: the program's own translation and Qt's, chosen by the
// locale (the system's unless a test sets another). English needs none.

#include <QLocale>
#include <QString>

class QCoreApplication;

namespace songsieve::ui {

// Installs the translators for the locale on the application; the language installed ("de"), or
// empty when the program has no translation for it.
QString installTranslations(QCoreApplication& app, const QLocale& locale = QLocale());

} // namespace songsieve::ui
