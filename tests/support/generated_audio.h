// SPDX-License-Identifier: MIT
#pragma once
// Real audio for the tests, made on the spot by the tools a test machine has: espeak-ng speaking a
// sentence, sox making tones, noise and silence, ffmpeg encoding and trimming. Each is run with a
// fixed argument list (no shell). A test without one of the tools skips, saying which.

#include <QString>
#include <QStringList>

namespace songsieve::testing {

// The tools of this list that are not installed, by name; empty when all are.
QStringList missingAudioTools(const QStringList& tools = {QStringLiteral("espeak-ng"), QStringLiteral("sox"),
                                                         QStringLiteral("ffmpeg")});
// "needs espeak-ng, sox (not installed)" for GTEST_SKIP.
QString audioToolsSkipReason(const QStringList& missing);

// A WAV file of espeak-ng speaking the sentence.
bool speak(const QString& sentence, const QString& wavPath);
// A WAV file (44.1 kHz, one channel) from sox's synth effect with these arguments, as in
// synth({"8", "sine", "440"}); {"-R"} makes noise repeatable.
bool synthesize(const QStringList& synthArguments, const QString& wavPath);
// The input encoded by ffmpeg with these codec arguments (as {"-b:a", "64k"}; the codec follows
// the output's extension otherwise), its first trimSeconds left out.
bool encode(const QString& input, const QString& output, const QStringList& codecArguments = {},
            double trimSeconds = 0);

} // namespace songsieve::testing
