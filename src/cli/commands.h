// SPDX-License-Identifier: MIT
#pragma once
// The commands of songsieve-cli. Exit codes: 0 done, 1 no result (script), 2 usage error,
// 3 iTunes does not answer; undo: 4 nothing to undo, 5 refused.

#include <QString>
#include <QStringList>

namespace songsieve::cli {

QString usageText();
// "songsieve-cli 1.0.0": what --version (-V) prints, for the program and for each command.
QString versionText();
// Whether the arguments ask for the version; then it is printed on standard output.
bool printVersionIfAsked(const QStringList& args);
int runScriptCommand(const QStringList& args);
int runSearchCommand(const QStringList& args);
int runMarkCommand(const QStringList& args);
int runDeleteCommand(const QStringList& args);
int runUndoCommand(const QStringList& args);

} // namespace songsieve::cli
