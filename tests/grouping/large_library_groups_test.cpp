// SPDX-License-Identifier: MIT
// The groups a whole search finds in a large generated library, checked against checksums taken from
// a known-good build: a faster reader or grouping must find exactly the same groups, in the same order,
// with the same values.

#include "grouping/build_result_proc.h"
#include "library/rxml_parser.h"
#include "library/worker_recorder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace songsieve::testing {
namespace {

// Every track file is there; the library file has its real attributes.
class EveryFileExists : public FileSystem {
public:
    bool exists(const QString&) override { return true; }
    std::optional<FileAttributes> attributes(const QString& path) override
    {
        const QFileInfo info(path);
        if (!info.exists())
            return std::nullopt;
        return FileAttributes{info.lastModified().toUTC(), info.size()};
    }
};

QString genlibPath()
{
    const QByteArray env = qgetenv("SONGSIEVE_GENLIB");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QStringLiteral(SONGSIEVE_SOURCE_DIR "/tests/fixtures/genlib.py");
}

// Runs a program to its end, its output going to the test's. The child is made with fork(), which the
// thread checker follows: a QProcess child shares this process's memory until it executes, and the
// checker then loses track of the main thread's synchronisation, reporting races that are not there.
bool runToCompletion(const QStringList& arguments)
{
    std::vector<QByteArray> bytes;
    for (const QString& a : arguments)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Checksums {
    int rows = 0;
    QByteArray groups; // "gid pid" of every row, in the order the rows arrived
    QByteArray values; // the values the readers' conversions made, row by row
};

class LargeLibraryGroups : public ::testing::Test {
protected:
    static constexpr int kTracks = 100000;
    static inline QTemporaryDir* dir = nullptr;
    static inline QString libraryPath;
    static inline QString failure;

    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        const QString genlib = genlibPath();
        if (!QFileInfo::exists(genlib)) {
            failure = QStringLiteral("library generator not found: ") + genlib;
            return;
        }
        libraryPath = dir->filePath(QStringLiteral("Library.xml"));
        if (!runToCompletion({QStringLiteral("python3"), genlib, QStringLiteral("--tracks"), QString::number(kTracks),
                              QStringLiteral("--seed"), QStringLiteral("7"), QStringLiteral("--out"), libraryPath}))
            failure = QStringLiteral("the library generator failed (its messages are above)");
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    Checksums search(const SearchParameters& criteria)
    {
        FakePlatform fake;
        fake.preferences->setLibraryFile(libraryPath);
        Platform platform = fake.platform();
        platform.files = std::make_shared<EveryFileExists>();
        MessageRecorder recorder;
        auto list = std::make_shared<TrackList>();
        auto params = std::make_shared<SearchParameters>(criteria);
        params->playlist = QStringLiteral("Music");
        const WorkerContext context{platform, recorder.channel};

        // On the test's thread every post is dispatched at once.
        RXMLParser(context, list, params, kTracks, std::nullopt, false, 0, 0).main();
        EXPECT_EQ(recorder.names().last(), QStringLiteral("addFinish"));
        BuildResultProc(context, list, params).main();
        EXPECT_EQ(recorder.names().last(), QStringLiteral("buildFinish"));

        QCryptographicHash groups(QCryptographicHash::Sha1);
        QCryptographicHash values(QCryptographicHash::Sha1);
        Checksums out;
        for (const RecordedMessage& m : recorder.messages) {
            if (m.name != QLatin1String("step2"))
                continue;
            const TrackRecord& r = *m.record;
            ++out.rows;
            groups.addData((m.gidWhenPosted + u' ' + r.pid + u'\n').toUtf8());
            const QStringList fields = {r.name, r.artist, r.album, r.time, QString::number(r.timev), r.bitrate, r.size,
                                        r.sizestring, QString::number(r.rating), r.playcount, r.location,
                                        QString::number(r.dateaddedv.toSecsSinceEpoch()),
                                        r.dateaddedv.isValid() && !r.dateadded.isEmpty() ? QStringLiteral("1") : QStringLiteral("0"),
                                        r.hasartwork ? QStringLiteral("1") : QStringLiteral("0"), r.isdead ? QStringLiteral("1") : QStringLiteral("0")};
            values.addData((fields.join(u'\t') + u'\n').toUtf8());
        }
        out.groups = groups.result().toHex();
        out.values = values.result().toHex();
        return out;
    }
};

TEST_F(LargeLibraryGroups, FindsTheKnownGroups)
{
    if (!failure.isEmpty())
        GTEST_SKIP() << qPrintable(failure);

    struct Case {
        const char* criteria;
        int rows;
        const char* groups;
        const char* values;
    };
    const Case cases[] = {
        {"name artist", 51374, "57ecf60d205c01484fd9572fdfb0b3940d33cd9f", "1760fe6477200b9e4168c7f1dbd379d3813c7b28"},
        {"name artist album time", 33327, "e9cf1ac89bda074869413f004591d5ba3f814e28",
         "9e29bfb6ffc5ecc89a5f8cd17741043a19d63885"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.criteria);
        const QString which = QString::fromLatin1(c.criteria);
        SearchParameters p;
        p.issamename = which.contains(u"name");
        p.issameartist = which.contains(u"artist");
        p.issamealbum = which.contains(u"album");
        p.issametime = which.contains(u"time");
        const Checksums got = search(p);
        EXPECT_EQ(got.rows, c.rows);
        EXPECT_EQ(got.groups.toStdString(), c.groups);
        EXPECT_EQ(got.values.toStdString(), c.values);
    }
}

} // namespace
} // namespace songsieve::testing
