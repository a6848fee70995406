// SPDX-License-Identifier: MIT
// Quitting songsieve-cli at any moment: SIGINT and SIGTERM during the walk and the grouping, and
// SIGHUP too during a deletion, end the program promptly with the library file whole and up to date; SIGKILL while the
// iTunes stand-in rewrites the file leaves the old file or the new one, whole.

#include "support/fake_platform.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <set>
#include <thread>

namespace songsieve::testing {
namespace {

// Generous bounds against hanging; none of them measures speed.
constexpr int kExitBoundMs = 10000;
constexpr int kPhaseBoundMs = 60000;

// The Persistent IDs of the tracks of a library file, or nothing when the file is not a whole,
// well-formed document.
std::optional<std::set<QString>> tracksOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QXmlStreamReader xml(&file);
    std::set<QString> pids;
    bool plistClosed = false;
    QString lastKey;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"key") {
            lastKey = xml.readElementText();
        } else if (xml.isStartElement() && xml.name() == u"string") {
            const QString text = xml.readElementText();
            if (lastKey == u"Persistent ID")
                pids.insert(text);
            lastKey.clear();
        } else if (xml.isStartElement()) {
            lastKey.clear();
        } else if (xml.isEndElement() && xml.name() == u"plist") {
            plistClosed = true;
        }
    }
    if (xml.hasError() || !plistClosed)
        return std::nullopt;
    return pids;
}

// The original path a .trashinfo file names.
QString trashedFrom(const QString& infoFile)
{
    QFile file(infoFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("Path="))
            return QUrl::fromPercentEncoding(line.mid(5));
    return {};
}

// One generated library for every test here, large enough that each phase is still under way when
// a signal comes: its file, its tracks' files, and the Persistent ID of each track's file.
class QuitSignals : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        library_ = new QTemporaryDir;
        ASSERT_TRUE(library_->isValid());
        QProcess gen;
        gen.start(QStringLiteral("python3"),
                  {QStringLiteral(SONGSIEVE_SOURCE_DIR "/tests/fixtures/genlib.py"), QStringLiteral("--tracks"),
                   QStringLiteral("30000"), QStringLiteral("--dup-rate"), QStringLiteral("0.4"),
                   // every file there: each deleted track then has its file in the Trash to count
                   QStringLiteral("--dead"), QStringLiteral("0"), QStringLiteral("--make-files"), QStringLiteral("--root"), library_->filePath(QStringLiteral("files")),
                   QStringLiteral("--out"), library_->filePath(QStringLiteral("lib.xml"))});
        ASSERT_TRUE(gen.waitForFinished(120000));
        ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
        const auto tracks = tracksOf(library_->filePath(QStringLiteral("lib.xml")));
        ASSERT_TRUE(tracks.has_value());
        allTracks_ = new std::set<QString>(*tracks);
    }
    static void TearDownTestSuite()
    {
        delete allTracks_;
        delete library_;
        allTracks_ = nullptr;
        library_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(library_ && allTracks_);
        ASSERT_TRUE(home_.isValid());
        QDir().mkpath(home_.filePath(QStringLiteral("Documents")));
        libraryFile_ = home_.filePath(QStringLiteral("iTunes Music Library.xml"));
        ASSERT_TRUE(QFile::copy(library_->filePath(QStringLiteral("lib.xml")), libraryFile_));
        QFile::setPermissions(libraryFile_, QFile::ReadOwner | QFile::WriteOwner);
        tracks_ = *allTracks_;
        trash_ = home_.filePath(QStringLiteral("Trash"));
        setSetting(QStringLiteral("host/trashFolder"), trash_);
    }

    void TearDown() override
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(kExitBoundMs);
        }
        // The deleted tracks' files went to this test's Trash; put them back for the next test.
        QDirIterator trashed(trash_ + QStringLiteral("/info"), {QStringLiteral("*.trashinfo")}, QDir::Files);
        while (trashed.hasNext()) {
            const QString info = trashed.next();
            const QString original = trashedFrom(info);
            const QString stored = trash_ + QStringLiteral("/files/") + QFileInfo(info).completeBaseName();
            QFile::rename(stored, original);
        }
    }

    void setSetting(const QString& key, const QVariant& value)
    {
        const QString file = home_.filePath(QStringLiteral("config/songsieve/songsieve.conf"));
        QDir().mkpath(QFileInfo(file).absolutePath());
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(key, value);
    }

    void start(const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
        env.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral(SONGSIEVE_CLI), QStringList{args} << QStringLiteral("--library") << libraryFile_);
        ASSERT_TRUE(process_.waitForStarted(kExitBoundMs));
    }

    // Waits until the program's messages hold the text; false if it ended or the bound passed first.
    bool waitForMessage(const QString& text)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!err_.contains(text)) {
            if (process_.state() == QProcess::NotRunning || elapsed.elapsed() > kPhaseBoundMs)
                return false;
            process_.waitForReadyRead(20);
            err_ += QString::fromUtf8(process_.readAllStandardError());
        }
        return true;
    }

    bool waitFor(const std::function<bool()>& done)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!done()) {
            if (process_.state() == QProcess::NotRunning || elapsed.elapsed() > kPhaseBoundMs)
                return false;
            process_.waitForReadyRead(5);
            err_ += QString::fromUtf8(process_.readAllStandardError());
        }
        return true;
    }

    // Sends the signal and waits (within the bound) for the program to end.
    bool signalAndWait(int signal)
    {
        ::kill(pid_t(process_.processId()), signal);
        const bool ended = process_.waitForFinished(kExitBoundMs);
        err_ += QString::fromUtf8(process_.readAllStandardError());
        return ended;
    }

    int trashedCount() const
    {
        return int(QDir(trash_ + QStringLiteral("/files")).entryList(QDir::Files | QDir::NoDotAndDotDot).size());
    }

    // The tracks the library file has lost since the start; checks that it is whole and lost nothing
    // else.
    std::set<QString> lostTracks()
    {
        const auto now = tracksOf(libraryFile_);
        EXPECT_TRUE(now.has_value()) << "the library file is not whole";
        if (!now)
            return {};
        std::set<QString> lost;
        for (const QString& pid : tracks_)
            if (!now->count(pid))
                lost.insert(pid);
        for (const QString& pid : *now)
            EXPECT_TRUE(tracks_.count(pid)) << "a track that was never there: " << pid.toStdString();
        return lost;
    }

    static QTemporaryDir* library_;
    static std::set<QString>* allTracks_;

    QTemporaryDir home_;
    QString libraryFile_;
    std::set<QString> tracks_; // the tracks of the library file as the test's last run left it
    QString trash_;
    QProcess process_;
    QString err_;
};

QTemporaryDir* QuitSignals::library_ = nullptr;
std::set<QString>* QuitSignals::allTracks_ = nullptr;

struct SearchPhase {
    const char* phase;   // the phase's text, on the program's error stream
    int signal;
};

TEST_F(QuitSignals, SearchPhasesEndAtOnceOnSigintAndSigterm)
{
    const SearchPhase cases[] = {
        {"Searching...", SIGTERM},
        {"Searching...", SIGINT},
        {"Processing...", SIGTERM},
        {"Processing...", SIGINT},
    };
    const QByteArray original = [&] {
        QFile f(libraryFile_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    for (const auto& c : cases) {
        const std::string what = std::string(c.phase) + " / signal " + std::to_string(c.signal);
        err_.clear();
        start({QStringLiteral("search")});
        ASSERT_TRUE(waitForMessage(QString::fromLatin1(c.phase))) << what << ": " << err_.toStdString();
        ASSERT_TRUE(signalAndWait(c.signal)) << what << ": the program did not end";
        EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit) << what;
        EXPECT_EQ(process_.exitCode(), 128 + c.signal) << what << ": " << err_.toStdString();
        QFile f(libraryFile_);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll() == original) << what << ": a search must leave the library file as it was";
    }
}

// A deletion stopped by a signal: the tracks deleted so far are gone from iTunes, so they are gone
// from the library file as well, though the stand-in's own rewrite was not due yet.
TEST_F(QuitSignals, ADeletionStoppedBySignalLeavesTheFileWithoutExactlyTheDeletedTracks)
{
    setSetting(QStringLiteral("host/rewriteDelayMs"), 600000);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const std::string what = "signal " + std::to_string(signal);
        err_.clear();
        const int trashedBefore = trashedCount();
        start({QStringLiteral("delete"), QStringLiteral("--rule"), QStringLiteral("bitrate-highest"),
               QStringLiteral("--delete-files"), QStringLiteral("--yes")});
        ASSERT_TRUE(waitFor([&] { return trashedCount() >= trashedBefore + 3; })) << what << ": " << err_.toStdString();
        ASSERT_TRUE(signalAndWait(signal)) << what << ": the program did not end";
        EXPECT_EQ(process_.exitCode(), 128 + signal) << what << ": " << err_.toStdString();

        // Each track goes from iTunes before its file goes to the Trash.
        const size_t trashed = size_t(trashedCount() - trashedBefore);
        const std::set<QString> lost = lostTracks();
        EXPECT_FALSE(lost.empty()) << what << ": the deleted tracks are still in the library file";
        EXPECT_GE(lost.size(), trashed) << what << ": a track whose file is in the Trash is still in the file";
        EXPECT_LE(lost.size(), trashed + 1) << what << ": at most the track whose file was about to go";
        // The next run starts from the file as it is now.
        tracks_ = tracksOf(libraryFile_).value_or(tracks_);
    }
}

// SIGKILL while the stand-in rewrites the file (here after every deleted track): the file is the old
// version or the new one, whole, and has lost only deleted tracks.
TEST_F(QuitSignals, KilledDuringTheRewriteTheFileIsTheOldOrTheNewVersion)
{
    setSetting(QStringLiteral("host/rewriteDelayMs"), 0);
    for (int round = 0; round < 2; ++round) {
        const std::string what = "round " + std::to_string(round);
        err_.clear();
        const int trashedBefore = trashedCount();
        const QDateTime before = QFileInfo(libraryFile_).lastModified();
        start({QStringLiteral("delete"), QStringLiteral("--rule"), QStringLiteral("bitrate-highest"),
               QStringLiteral("--delete-files"), QStringLiteral("--yes")});
        // Rewrites follow each other once the deletion is under way.
        ASSERT_TRUE(waitFor([&] { return QFileInfo(libraryFile_).lastModified() != before; })) << what;
        std::this_thread::sleep_for(std::chrono::milliseconds(37 * round));
        ASSERT_TRUE(signalAndWait(SIGKILL)) << what;
        EXPECT_EQ(process_.exitStatus(), QProcess::CrashExit) << what;

        // The file is rewritten within each track's deletion, before its file goes to the Trash.
        const size_t trashed = size_t(trashedCount() - trashedBefore);
        const std::set<QString> lost = lostTracks();
        EXPECT_FALSE(lost.empty()) << what;
        EXPECT_GE(lost.size(), trashed) << what;
        EXPECT_LE(lost.size(), trashed + 1) << what << ": only deleted tracks are lost";
        tracks_ = tracksOf(libraryFile_).value_or(tracks_);
    }
}

} // namespace
} // namespace songsieve::testing
