// SPDX-License-Identifier: MIT
#pragma once
// The real platform services of this system: files, the desktop workspace, the clock and the log.

#include "platform/platform.h"

namespace songsieve {

// Paths as a track's location holds them: the bytes that fileNameBytes gives are the file's name.
// Whether something is at the path (a link followed).
bool fileExistsAt(const QString& path);
// The path made absolute against the working folder, with "." and ".." resolved as text.
QString absolutePathOf(const QString& path);
// The file URL of a path, its bytes percent-encoded: "file:///caf%E9.mp3" for the byte 0xE9.
QString fileUrlOfPath(const QString& path);

class SystemFileSystem : public FileSystem {
public:
    bool exists(const QString& path) override;
    // Looked up on a few threads at once: a look-up waits on the file system, not on the processor.
    std::vector<std::uint8_t> existsEach(const std::vector<QString>& paths) override;
    std::optional<FileAttributes> attributes(const QString& path) override;
};

// Reveals files through the file manager's D-Bus interface (org.freedesktop.FileManager1), else by
// opening their folder; opens web addresses and plays files with the desktop's default programs
// (xdg-open, started with an argument list, never through a shell).
class DesktopWorkspace : public Workspace {
public:
    // The opener: a program name looked up on PATH, or a path.
    explicit DesktopWorkspace(QString opener = QStringLiteral("xdg-open")) : opener_(std::move(opener)) {}
    bool revealFile(const QString& path) override;
    bool openUrl(const QString& address) override;
    bool playFile(const QString& path) override;
    void setOpenerFailureHandler(OpenerFailureHandler handler) override;

private:
    // Starts the opener with one argument. On the main thread it is watched for a while: a failure
    // it reports then (a nonzero status) reaches the handler, as does an opener that is missing.
    bool launch(std::optional<OpenerFailure::Task> task, const QString& path, const QString& argument);
    QString opener_;
    std::shared_ptr<OpenerFailureHandler> handler_ = std::make_shared<OpenerFailureHandler>();
};

class SystemClock : public Clock {
public:
    QDateTime now() override;
    void sleepSeconds(int seconds) override;
};

// Each line with one write() to descriptor 2, so lines of several threads never interleave.
class StderrLog : public Log {
public:
    void line(const QString& text) override;
};

} // namespace songsieve
