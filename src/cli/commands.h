// SPDX-License-Identifier: MIT
#pragma once
// The commands of songsieve-cli. Exit codes: 0 done, 1 failed or no result (script), 2 usage error,
// 3 iTunes does not answer. Each command declares its options as a table (cli/command_line.h) and
// takes its arguments with takeCommandLine, which also answers -h/--help and -V/--version.

#include <QString>
#include <QStringList>

namespace songsieve::cli {

QString usageText();
// "songsieve-cli 1.0.0": what --version (-V) prints, for the program and for each command.
QString versionText();
// Whether the arguments ask for the version; then it is printed on standard output. (A command on
// takeCommandLine has this already.)
bool printVersionIfAsked(const QStringList& args);
int runScriptCommand(const QStringList& args);
int runSearchCommand(const QStringList& args);
int runMarkCommand(const QStringList& args);
int runDeleteCommand(const QStringList& args);

} // namespace songsieve::cli
