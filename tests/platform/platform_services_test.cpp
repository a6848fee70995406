// SPDX-License-Identifier: MIT
// Preferences, HFS paths, settings and the real platform built from them.
#include "library_builder.h"

#include "core/conversions.h"
#include "platform/hfs_path.h"
#include "platform/preferences.h"
#include "platform/script_texts.h"
#include "platform/settings.h"
#include "platform/system_services.h"
#include "support/fake_platform.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <pwd.h>
#include <unistd.h>

using namespace songsieve;
using namespace songsieve::testing;

namespace {

// Checks path conversion, file lookups, preferences and settings on real input, then the platform
// built from them. The path test is pure string work; the others use temporary folders or made-up
// paths and share no state. The settings tests write through one Settings object, sync it, and
// read the file through another, so a value passes only if it reached the file. The last test
// hands a Settings object to makeRealPlatform and then uses the scripts, preferences, files and
// log of the result.
TEST(HfsPath, ConvertsBothWays)
{
    const QString boot = QStringLiteral("Macintosh HD");
    // Rows are checked in both directions, so no detail of the POSIX path may get lost, not even a
    // doubled or a final slash. A colon inside a name becomes a slash and the other way round:
    // folder a:b is a/b in HFS form. Below /Volumes the path starts with the volume's own name,
    // except for a volume named like the boot disk: as "Macintosh HD:x" it would come back as /x,
    // so it keeps its full path.
    const struct {
        QString posix, hfs;
    } cases[] = {
        {QStringLiteral("/Users/me/Music/a.mp3"), QStringLiteral("Macintosh HD:Users:me:Music:a.mp3")},
        {QStringLiteral("/Users/me/a:b/c.mp3"), QStringLiteral("Macintosh HD:Users:me:a/b:c.mp3")},
        {QStringLiteral("/Volumes/Backup/Music/x.m4a"), QStringLiteral("Backup:Music:x.m4a")},
        {QStringLiteral("/Volumes/Back:up/x"), QStringLiteral("Back/up:x")},
        {QStringLiteral("/Volumes/Backup"), QStringLiteral("Backup")},
        {QStringLiteral("/Volumes/Backup/"), QStringLiteral("Backup:")},
        {QStringLiteral("/Volumes/Macintosh HD/x"), QStringLiteral("Macintosh HD:Volumes:Macintosh HD:x")},
        {QStringLiteral("/Volumes//x"), QStringLiteral("Macintosh HD:Volumes::x")},
        {QStringLiteral("/Volumes"), QStringLiteral("Macintosh HD:Volumes")},
        {QStringLiteral("/"), QStringLiteral("Macintosh HD:")},
        {QStringLiteral("/a//b/"), QStringLiteral("Macintosh HD:a::b:")},
        {QStringLiteral("/Ünï \"q\" \\/\n.mp3"), QStringLiteral("Macintosh HD:Ünï \"q\" \\:\n.mp3")},
        {QStringLiteral("relative/x"), QStringLiteral(":relative:x")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hfsPathFromPosix(c.posix, boot), c.hfs) << qPrintable(c.posix);
        // The way back needs the same boot name, for only that name tells a path on the boot disk
        // from one below /Volumes.
        EXPECT_EQ(posixPathFromHfs(hfsPathFromPosix(c.posix, boot), boot), c.posix) << qPrintable(c.posix);
    }
    // The boot name is taken from the argument: the same /x starts with Disk here.
    EXPECT_EQ(hfsPathFromPosix(QStringLiteral("/x"), QStringLiteral("Disk")), QStringLiteral("Disk:x"));
    EXPECT_EQ(posixPathFromHfs(QStringLiteral("Disk:x"), QStringLiteral("Disk")), QStringLiteral("/x"));
}

// Writes a dictionary {"iTunesRecentDatabases": [urls...], "Other": 3} as an XML or binary plist.
void writePlist(const QString& path, const QStringList& urls, bool binary)
{
    // The array and the values become children of root once they are added, so the one plist_free
    // at the end releases the whole tree.
    plist_t root = plist_new_dict();
    plist_t array = plist_new_array();
    for (const QString& url : urls)
        plist_array_append_item(array, plist_new_string(url.toUtf8().constData()));
    plist_dict_set_item(root, "iTunesRecentDatabases", array);
    plist_dict_set_item(root, "Other", plist_new_uint(3));
    // The library allocates this buffer and leaves it to the caller, hence the free() after its
    // bytes are copied.
    char* data = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(root, &data, &length);
    else
        plist_to_xml(root, &data, &length);
    // The length is passed along because a binary plist may contain zero bytes, at which a plain C
    // string would end.
    ASSERT_TRUE(writeFile(path, QByteArray(data, qsizetype(length))));
    free(data);
    plist_free(root);
}

// Looked up together, on several threads when there are many: each answer in its path's place, as
// exists() gives it one by one.
TEST(SystemFileSystem, ExistsEachAnswersInOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SystemFileSystem files;
    // No paths must give an empty answer. The folder is shared by the rounds, which does no harm:
    // whether file i exists depends on i alone, so a file left by the round of 3 is also expected
    // in the round of 2000.
    for (const int count : {0, 3, 2000}) {
        SCOPED_TRACE(count);
        std::vector<QString> paths;
        // Bytes and not vector<bool>, whose packed bits cannot be written by several threads at
        // once without a lock.
        std::vector<std::uint8_t> expected;
        for (int i = 0; i < count; ++i) {
            // The space and the accented letter make the lookup depend on the right encoding of
            // file names.
            const QString path = dir.filePath(QStringLiteral("f%1 \u00e9.mp3").arg(i));
            // Files 0 and 2 are made, 1 is not, 3 and 5 are, 4 is not, and so on, so a shifted
            // answer shows up.
            const bool present = i % 3 != 1;
            if (present) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
            // Each seventh path is handed over empty and must be answered with 0. Number 6 shows
            // this best: its file is there (6 % 3 is 0), yet the empty path in its place does not
            // exist.
            paths.push_back(i % 7 == 6 ? QString() : path);
            expected.push_back(present && i % 7 != 6 ? 1 : 0);
        }
        EXPECT_EQ(files.existsEach(paths), expected);
        std::vector<std::uint8_t> oneByOne;
        for (const QString& path : paths)
            oneByOne.push_back(files.exists(path) ? 1 : 0);
        // Both ways of asking are held against the same expected list, so they also agree with
        // each other.
        EXPECT_EQ(oneByOne, expected);
    }
}

TEST(SystemPreferences, TheDomainComesFromTheLibrarySetting)
{
    // A space and a percent sign have to be escaped in a file URL. If the percent sign went in as
    // it is, decoding could not give this path back.
    const QString library = QStringLiteral("/home/me/My Music/iTunes 100% Library.xml");
    SystemPreferences prefs(library, QStringLiteral("/home/me"));
    const auto domain = prefs.persistentDomain(QStringLiteral("com.apple.iApps"));
    ASSERT_TRUE(domain);
    const QVariantList recent = domain->value(QStringLiteral("iTunesRecentDatabases")).toList();
    // The list holds just the library from the setting, as a file URL.
    ASSERT_EQ(recent.size(), 1);
    EXPECT_EQ(pathOfFileUrl(recent.first().toString()), library);
    // Other domains are answered with none, not with an empty dictionary.
    EXPECT_FALSE(prefs.persistentDomain(QStringLiteral("com.apple.other")));

    // With no library set there is no domain at all, even for the name that was answered above.
    SystemPreferences unset(QString(), QStringLiteral("/home/me"));
    EXPECT_FALSE(unset.persistentDomain(QStringLiteral("com.apple.iApps")));
    EXPECT_EQ(unset.homeFolder(), QStringLiteral("/home/me"));
    // Without a home folder argument the answer must equal the user's entry in the password
    // database.
    EXPECT_EQ(SystemPreferences(QString()).homeFolder(), QFile::decodeName(getpwuid(getuid())->pw_dir));
}

TEST(SystemPreferences, ReadsXmlAndBinaryPropertyLists)
{
    QTemporaryDir dir;
    // One URL names localhost as its host and one has no host. Both must come back as written,
    // with %20 still escaped, for reading a list does not decode its URLs.
    const QStringList urls = {QStringLiteral("file://localhost/Users/me/Music/iTunes%20Library.xml"),
                              QStringLiteral("file:///second.xml")};
    // The library setting is empty here: reading a property list file does not depend on it.
    SystemPreferences prefs(QString(), dir.path());
    for (bool binary : {false, true}) {
        const QString path = dir.filePath(binary ? QStringLiteral("bin.plist") : QStringLiteral("xml.plist"));
        writePlist(path, urls, binary);
        const auto dict = prefs.readPropertyListFile(path);
        ASSERT_TRUE(dict) << binary;
        const QVariantList recent = dict->value(QStringLiteral("iTunesRecentDatabases")).toList();
        ASSERT_EQ(recent.size(), 2) << binary;
        // The type is checked on its own because toString() would also turn a number or raw bytes
        // into text.
        EXPECT_EQ(recent[0].typeId(), QMetaType::QString);
        EXPECT_EQ(recent[0].toString(), urls[0]);
        EXPECT_EQ(dict->value(QStringLiteral("Other")).toLongLong(), 3);
    }
}

TEST(SystemPreferences, UnreadableFilesGiveNone)
{
    QTemporaryDir dir;
    // The text breaks off inside a key, so it cannot be parsed.
    const QString damaged = dir.filePath(QStringLiteral("damaged.plist"));
    ASSERT_TRUE(writeFile(damaged, "<?xml version=\"1.0\"?><plist><dict><key>iTunes"));
    // This one is a well-formed property list, but its root is an array, and the method can only
    // answer with a dictionary.
    const QString array = dir.filePath(QStringLiteral("array.plist"));
    ASSERT_TRUE(writeFile(array, "<?xml version=\"1.0\"?><plist><array><string>x</string></array></plist>"));
    SystemPreferences prefs(QString(), dir.path());
    EXPECT_FALSE(prefs.readPropertyListFile(damaged));
    EXPECT_FALSE(prefs.readPropertyListFile(array));
    EXPECT_FALSE(prefs.readPropertyListFile(dir.filePath(QStringLiteral("missing.plist"))));
}

TEST(Settings, EveryKeyHasADefaultAndValuesPersist)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("songsieve.conf"));
    {
        // The inner block ends this object before a second one opens the file, so what is read
        // later cannot come from this object's memory.
        Settings settings(file);
        EXPECT_EQ(settings.libraryFile(), QString());
        EXPECT_EQ(settings.websiteAddress(), QString()) << "no web site unless one is set";
        EXPECT_EQ(settings.makerAddress(), QString());
        EXPECT_EQ(settings.itunesVersion(), QStringLiteral("12.9.5.5"));
        EXPECT_EQ(settings.bootVolumeName(), QStringLiteral("Macintosh HD"));
        EXPECT_EQ(settings.rewriteDelayMs(), 2000);
        EXPECT_EQ(settings.hostFault(), HostFault::None);
        EXPECT_EQ(settings.slowDelayMs(), 1000);
        EXPECT_EQ(settings.hostLibraryFile(), QString());
        EXPECT_EQ(settings.backupsKept(), 5);

        settings.setBackupsKept(3);
        settings.setLibraryFile(QStringLiteral("/lib/a.xml"));
        // Until it has a value of its own, the host's library follows the general one. The next
        // line sets it apart, and from then on the two differ.
        EXPECT_EQ(settings.hostLibraryFile(), QStringLiteral("/lib/a.xml")) << "the same file by default";
        settings.setHostLibraryFile(QStringLiteral("/lib/good.xml"));
        settings.setItunesVersion(QStringLiteral("9.2.1"));
        settings.setHostFault(HostFault::FailScript);
        settings.setFailingScript(ScriptKind::TrackChunk);
        // Zero is a real value and must not be taken for an unset one, which would read as 2000.
        settings.setRewriteDelayMs(0);
        settings.setTrashFolder(QStringLiteral("/t/Trash"));
        settings.sync();
    }
    Settings again(file);
    // The options take their library from the host's setting, so good.xml is expected below and
    // not a.xml.
    const HostOptions options = again.hostOptions();
    EXPECT_EQ(again.libraryFile(), QStringLiteral("/lib/a.xml"));
    EXPECT_EQ(options.libraryFile, QStringLiteral("/lib/good.xml"));
    EXPECT_EQ(options.version, QStringLiteral("9.2.1"));
    EXPECT_EQ(options.fault, HostFault::FailScript);
    EXPECT_EQ(options.failingScript, ScriptKind::TrackChunk);
    EXPECT_EQ(options.rewriteDelayMs, 0);
    EXPECT_EQ(options.trashFolder, QStringLiteral("/t/Trash"));
    EXPECT_EQ(again.backupsKept(), 3);

    // Each key is present but unusable: a word where a number belongs, two unknown names, and a
    // count below the minimum. Each must fall back to its default. The count of 0 is not raised to
    // 1 but becomes 5.
    ASSERT_TRUE(writeFile(file, "[host]\nrewriteDelayMs=soon\nfault=sometimes\nfailingScript=nothing\n"
                                "[deletion]\nbackupsKept=0\n"));
    Settings damaged(file);
    EXPECT_EQ(damaged.rewriteDelayMs(), 2000);
    EXPECT_EQ(damaged.hostFault(), HostFault::None);
    EXPECT_EQ(damaged.failingScript(), ScriptKind::Version);
    EXPECT_EQ(damaged.backupsKept(), 5) << "at least one copy is kept";
}

TEST(Settings, TheSoundThresholdIsANumberBetweenNoneAndHalfTheBits)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("songsieve.conf"));
    // Only numbers above 0 and below 0.5 count, and both ends are excluded: 0.35 is taken, while 0
    // and 0.5 read as no threshold. The first row leaves the section without the key.
    struct Case {
        const char* text; // the [sound] section's line
        std::optional<double> rate;
    } cases[] = {
        {"", std::nullopt},
        {"maxBitErrorRate=0.1", 0.1},
        {"maxBitErrorRate=0.35", 0.35},
        {"maxBitErrorRate=0", std::nullopt},
        {"maxBitErrorRate=-0.2", std::nullopt},
        {"maxBitErrorRate=0.5", std::nullopt}, // as many bits differing as two unrelated recordings
        {"maxBitErrorRate=lots", std::nullopt},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeFile(file, QByteArray("[sound]\n") + c.text + "\n"));
        EXPECT_EQ(Settings(file).soundMaxBitErrorRate(), c.rate) << c.text;
    }
    // The file still holds the unusable word of the last row. Setting a number replaces it, and
    // setting none must make the key read as unset again instead of keeping 0.2.
    Settings settings(file);
    settings.setSoundMaxBitErrorRate(0.2);
    settings.sync();
    EXPECT_EQ(Settings(file).soundMaxBitErrorRate(), 0.2);
    settings.setSoundMaxBitErrorRate(std::nullopt);
    settings.sync();
    EXPECT_EQ(Settings(file).soundMaxBitErrorRate(), std::nullopt);
}

TEST(Settings, TheRealPlatformAnswersFromTheHostsFile)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("songsieve.conf")));
    // The two library settings point to different files, one of them missing, so the checks below
    // show which part uses which: the scripts answer from the host's file, the preferences name
    // the general one.
    settings.setLibraryFile(dir.filePath(QStringLiteral("missing.xml")));
    settings.setHostLibraryFile(fixturePath(QStringLiteral("mac-itunes10-library.xml")));
    settings.setBootVolumeName(QStringLiteral("Disk"));
    auto log = std::make_shared<RecordingLog>();
    RealPlatform real = makeRealPlatform(settings, log);
    ASSERT_TRUE(real.host);
    // Both pointers hold the same object, so a script run through the platform reaches the very
    // host that the caller can inspect.
    EXPECT_EQ(real.platform.scripts.get(), real.host.get());
    // The fixture has 55 tracks, which a host over the missing file could not report.
    EXPECT_EQ(real.platform.scripts->run(scripts::tracksCount())->int32Value(), 55);
    const auto domain = real.platform.preferences->persistentDomain(QStringLiteral("com.apple.iApps"));
    ASSERT_TRUE(domain);
    // The domain names the library as it is set, though no file is there: it does not check that
    // the file exists.
    EXPECT_EQ(pathOfFileUrl(domain->value(QStringLiteral("iTunesRecentDatabases")).toList().value(0).toString()),
              settings.libraryFile());
    EXPECT_EQ(real.platform.bootVolumeName, QStringLiteral("Disk"));
    real.platform.logLine(QStringLiteral("hello"));
    EXPECT_TRUE(log->contains(QStringLiteral("hello")));
    EXPECT_TRUE(real.platform.files->exists(settings.hostLibraryFile()));
    // A missing file has no attributes at all, rather than a set of empty ones.
    EXPECT_FALSE(real.platform.files->attributes(settings.libraryFile()));
    const auto attributes = real.platform.files->attributes(settings.hostLibraryFile());
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->modificationDate, QFileInfo(settings.hostLibraryFile()).lastModified());
}

} // namespace
