// SPDX-License-Identifier: MIT
// songsieve-cli script with a library file the stand-in cannot read: what it says is what it does.
#include "cli/cli_run.h"

#include "platform/script_texts.h"

#include <QFile>
#include <gtest/gtest.h>

namespace songsieve::testing {
namespace {

// Each of three scripts runs against one library file that cannot be parsed. Those meant for
// iTunes must end with code 1 and no output, while the Finder's mute script still answers "msng"
// with code 0. All three must put the same warning on standard error.
TEST(ScriptCommand, AnUnreadLibraryLeavesITunesSilentAndTheFinderAnswering)
{
    CliHome home;
    const QString library = home.path() + QStringLiteral("/broken.xml");
    {
        // The inner block destroys the QFile before the first run, which flushes and closes it, so
        // the program sees the cut text and not an empty file.
        QFile file(library);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<plist><dict><key>Tracks</key>"); // cut short
    }
    // Ends at the colon on purpose: the reason that follows is not pinned down here, only the
    // sentence before it and the file's path.
    const QString said = QStringLiteral("songsieve-cli script: The library file %1 could not be read: ").arg(library);
    const struct {
        const char* what;
        QString script;
        int exitCode;
        QByteArray out;
    } cases[] = {
        {"iTunes", scripts::version(), 1, QByteArray()},
        {"iTunes", scripts::tracksCount(), 1, QByteArray()},
        {"the Finder", scripts::mute(), 0, QByteArrayLiteral("msng\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult r = home.run({QStringLiteral("script"), QStringLiteral("--library"), library}, c.script.toUtf8());
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(r.err.startsWith(said)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("; iTunes does not answer, only the Finder's scripts do\n"))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("empty library")));
    }
}

} // namespace
} // namespace songsieve::testing
