// SPDX-License-Identifier: MIT
#pragma once
// Runs songsieve-cli in a home of its own (a temporary folder for the settings, the data folder and
// Documents), and reads its table back.

#include <QByteArray>
#include <QMap>
#include <QProcessEnvironment>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <set>
#include <vector>

namespace songsieve::testing {

struct CliResult {
    int exitCode = -1;
    QByteArray out;
    QString err;
    bool finished = false;
};

// One row of the tab-separated output, by header key.
using CliRow = QMap<QString, QString>;

class CliHome {
public:
    CliHome();
    QString path() const { return dir_.path(); }
    QString documents() const { return path() + QStringLiteral("/Documents"); }
    QString dataFolder() const { return path() + QStringLiteral("/data/songsieve"); }
    QString stateFolder() const { return path() + QStringLiteral("/state/songsieve"); }
    QString settingsFile() const { return path() + QStringLiteral("/config/songsieve/songsieve.conf"); }
    QString logFile() const { return documents() + QStringLiteral("/songsieve-log.txt"); }
    QString demoLibrary() const { return dataFolder() + QStringLiteral("/demo/iTunes Music Library.xml"); }

    // Writes keys into the settings file the program reads.
    void setSetting(const QString& key, const QVariant& value);
    // Copies a fixture into this home and gives its path.
    QString copyFixture(const QString& name);
    // Copies a fixture whose locations start with file:///MUSICROOT/, points them into this home
    // and makes an empty file at each of them.
    QString copyFixtureWithFiles(const QString& name);
    // A library text whose locations start with file:///MUSICROOT/, pointed into this home's "m"
    // folder, with an empty file made at each of them (their paths appended to `paths`).
    QString withFilesInHome(QString text, QStringList* paths = nullptr) const;

    CliResult run(const QStringList& args, int timeoutMs = 120000) const;
    // The environment a run gets ("KEY=value"): the system's, with this home's folders.
    QStringList environment() const;
    // The same, with these bytes on standard input, which is then closed.
    CliResult run(const QStringList& args, const QByteArray& input, int timeoutMs = 120000) const;
    // The same on a terminal (a pseudo-terminal its standard input, output and error all are), as a
    // user at a prompt runs it: `input` is typed once the program has written its first bytes; `out`
    // holds everything it wrote, `err` the same as text.
    CliResult runOnTerminal(const QStringList& args, const QByteArray& input, int timeoutMs = 60000) const;
    // Runs another copy of the program from here on (run() only).
    void setProgram(const QString& program) { program_ = program; }

private:
    CliResult start(const QStringList& args, const QByteArray* input, int timeoutMs) const;
    QTemporaryDir dir_;
    QString program_ = QStringLiteral(SONGSIEVE_CLI);
};

std::vector<CliRow> parseTsv(const QByteArray& out, QStringList* header = nullptr);
// The groups of a result: each the set of its tracks' persistent IDs.
std::set<std::set<QString>> groupsOf(const std::vector<CliRow>& rows);

} // namespace songsieve::testing
