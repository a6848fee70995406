// SPDX-License-Identifier: MIT
#pragma once
// A fake platform pointed at one library file in a temporary folder, and a runner for the XML reader.

#include "library/library_xml.h"
#include "library/rxml_parser.h"
#include "library/worker_recorder.h"
#include "support/fake_platform.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace songsieve::testing {

class ReaderTest : public ::testing::Test {
public: // the cases of a table reach them through the test object
    FakePlatform fake;
    MessageRecorder recorder;
    QTemporaryDir dir;
    std::shared_ptr<TrackList> list = std::make_shared<TrackList>();
    QString libraryPath;
    QDateTime libraryDate = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);

    WorkerContext context() const { return WorkerContext{fake.platform(), recorder.channel}; }

    // Writes the library, names it in the preferences and makes it exist for the reader.
    void useLibrary(const QByteArray& xml, const QString& name = QStringLiteral("Library.xml"))
    {
        ASSERT_TRUE(dir.isValid());
        libraryPath = dir.filePath(name);
        ASSERT_TRUE(LibraryXml::writeFile(libraryPath, xml));
        fake.preferences->setLibraryFile(libraryPath);
        fake.files->addFile(libraryPath, libraryDate);
    }
    void useLibrary(const LibraryXml& xml) { useLibrary(xml.text().toUtf8()); }

    static std::shared_ptr<const SearchParameters> playlistParams(const QString& playlist, bool ignoreDead = false)
    {
        auto p = std::make_shared<SearchParameters>();
        p->playlist = playlist;
        p->isignoredead = ignoreDead;
        p->issamename = p->issameartist = true;
        return p;
    }

    std::shared_ptr<RXMLParser> reader(std::shared_ptr<const SearchParameters> params, int trueTrackCount,
                                       std::optional<QDateTime> lastModified = std::nullopt, bool hasDelete = false)
    {
        return std::make_shared<RXMLParser>(context(), list, std::move(params), trueTrackCount, lastModified, hasDelete, 5, 10);
    }

    void run(std::shared_ptr<const SearchParameters> params, int trueTrackCount,
             std::optional<QDateTime> lastModified = std::nullopt, bool hasDelete = false)
    {
        reader(std::move(params), trueTrackCount, lastModified, hasDelete)->main();
    }

    QStringList names() const
    {
        QStringList out;
        for (const auto& r : *list)
            out << r->name;
        return out;
    }
};

} // namespace songsieve::testing
