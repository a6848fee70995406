// SPDX-License-Identifier: MIT
#pragma once
// The shared media preferences on this system. Where a Mac keeps the "com.apple.iApps" domain, this
// system has the library-file setting: when it is set, the domain names that file; otherwise there
// is no domain and readers look for the preferences file in the home folder.

#include "platform/platform.h"

namespace songsieve {

class SystemPreferences : public Preferences {
public:
    // `home` replaces the user database's home folder (for tests); empty: getpwuid(getuid()).
    explicit SystemPreferences(QString libraryFile, QString home = {});

    std::optional<QVariantMap> persistentDomain(const QString& domainName) override;
    std::optional<QVariantMap> readPropertyListFile(const QString& path) override;
    QString homeFolder() override;

private:
    QString libraryFile_;
    QString home_;
};

// The home folder of the current user from the user database; empty when there is none.
QString userDatabaseHome();

// A property-list file (XML or binary) as a dictionary: arrays become QVariantList, strings QString,
// integers qint64 (unsigned ones quint64), reals double, booleans bool, dates QDateTime (UTC) and
// data QByteArray. None when the file cannot be read or its root is no dictionary.
std::optional<QVariantMap> readPropertyListDictionary(const QString& path);

} // namespace songsieve
