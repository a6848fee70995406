// SPDX-License-Identifier: MIT
#include "support/generated_audio.h"

#include <QProcess>
#include <QStandardPaths>

namespace songsieve::testing {

namespace {

// Makes audio files for tests by running command line tools: espeak-ng for speech, sox for
// synthesized sound and ffmpeg for encoding. Each function only builds an argument list; runTool()
// starts the program, waits, and turns the outcome into a bool. A test can ask for missing tools
// first and skip with the reason text.
bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // A program that outlives the minute is killed when the QProcess is destroyed on return.
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000))
        return false;
    // The exit code means nothing after a crash, so the exit status is checked first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

QStringList missingAudioTools(const QStringList& tools)
{
    QStringList missing;
    for (const QString& tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing << tool;
    return missing;
}

QString audioToolsSkipReason(const QStringList& missing)
{
    return QStringLiteral("needs %1 (not installed; scripts/install-deps.sh --tests installs it)")
        .arg(missing.join(QStringLiteral(", ")));
}

bool speak(const QString& sentence, const QString& wavPath)
{
    return runTool(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wavPath, sentence});
}

bool synthesize(const QStringList& synthArguments, const QString& wavPath)
{
    QStringList args;
    // For sox -R is a global option, not part of the synth effect, so it moves to the front and is
    // left out below: "-R 3 sine 440" becomes "-R -n ... synth 3 sine 440".
    if (synthArguments.value(0) == QLatin1String("-R"))
        args << QStringLiteral("-R");
    args << QStringLiteral("-n") << QStringLiteral("-r") << QStringLiteral("44100") << QStringLiteral("-c")
         << QStringLiteral("1") << QStringLiteral("-b") << QStringLiteral("16") << wavPath << QStringLiteral("synth");
    for (const QString& a : synthArguments)
        if (a != QLatin1String("-R"))
            args << a;
    return runTool(QStringLiteral("sox"), args);
}

bool encode(const QString& input, const QString& output, const QStringList& codecArguments, double trimSeconds)
{
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")};
    // Placed before -i, the option seeks in the input, so the output lacks that many seconds from
    // the start.
    if (trimSeconds > 0)
        args << QStringLiteral("-ss") << QString::number(trimSeconds);
    args << QStringLiteral("-i") << input << QStringLiteral("-vn") << codecArguments << output;
    return runTool(QStringLiteral("ffmpeg"), args);
}

} // namespace songsieve::testing
