// SPDX-License-Identifier: MIT
// Fingerprinting real audio files, whole processes side by side: Chromaprint's own fpcalc over the
// files, and this program's fingerprinting (the decoding and fingerprint of a search by sound) on 1,
// 2, 4 and 8 threads over the same files. Makes the files first with sox and ffmpeg (tones, sweeps
// and noise, as MP3, Ogg Vorbis, AAC and FLAC).
//
//   bench_sound_fingerprint [files, default 48] [seconds each, default 60] [rounds, default 3]
//   bench_sound_fingerprint --listen THREADS FILE... (the child: fingerprints the files, prints a count)

#include "sound/audio_fingerprint.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace songsieve::sound;

namespace {

int listen(int threads, const QStringList& files)
{
    std::atomic<int> next{0}, usable{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i; (i = next.fetch_add(1)) < files.size();)
                if (fingerprintFile(QFile::encodeName(files[i])).usable())
                    usable.fetch_add(1);
        });
    for (auto& t : pool)
        t.join();
    std::printf("%d fingerprints\n", usable.load());
    return usable.load() == files.size() ? 0 : 1;
}

bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Seconds of a whole process, exec to exit; negative when it failed.
double timed(const QString& program, const QStringList& args)
{
    QElapsedTimer clock;
    clock.start();
    if (!run(program, args))
        return -1;
    return double(clock.nsecsElapsed()) / 1e9;
}

// Seconds of fpcalc over the files, one process per file as fpcalc is run (this version stops at the
// first file whose decoder warns at its end), exec to exit; negative unless each printed a fingerprint.
// Its exit status also counts that warning, which loses nothing.
double timedPeer(const QStringList& files)
{
    double total = 0;
    for (const QString& file : files) {
        QProcess p;
        p.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        p.start(QStringLiteral("fpcalc"), {QStringLiteral("-raw"), QStringLiteral("-length"), QStringLiteral("120"), file});
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit)
            return -1;
        total += double(clock.nsecsElapsed()) / 1e9;
        if (!p.readAllStandardOutput().contains("FINGERPRINT="))
            return -1;
    }
    return total;
}

// The same for this program's fingerprinting, one process and one thread per file.
double timedOursPerFile(const QString& self, const QStringList& files)
{
    double total = 0;
    for (const QString& file : files) {
        const double s = timed(self, {QStringLiteral("--listen"), QStringLiteral("1"), file});
        if (s < 0)
            return -1;
        total += s;
    }
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && std::string(argv[1]) == "--listen") {
        QStringList files;
        for (int i = 3; i < argc; ++i)
            files << QString::fromLocal8Bit(argv[i]);
        return listen(std::max(1, std::atoi(argv[2])), files);
    }
    const int count = argc > 1 ? std::max(4, std::atoi(argv[1])) : 48;
    const int seconds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 60;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    for (const char* tool : {"sox", "ffmpeg", "fpcalc"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::fprintf(stderr, "needs %s (scripts/install-deps.sh --tests installs it)\n", tool);
            return 2;
        }

    QTemporaryDir dir;
    QStringList files;
    const char* const kinds[][3] = {{".mp3", "-b:a", "128k"}, {".ogg", "-q:a", "4"}, {".m4a", "-b:a", "128k"}, {".flac", "", ""}};
    for (int i = 0; i < count; ++i) {
        const QString wav = dir.filePath(QStringLiteral("%1.wav").arg(i));
        const QString low = QString::number(110 + 37 * i), high = QString::number(440 + 53 * i);
        if (!run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                         QStringLiteral("2"), wav, QStringLiteral("synth"), QString::number(seconds),
                                         QStringLiteral("sine"), low + QLatin1Char('-') + high, QStringLiteral("pinknoise"),
                                         QStringLiteral("vol"), QStringLiteral("0.5")})) {
            std::fprintf(stderr, "sox failed\n");
            return 1;
        }
        const auto& kind = kinds[i % 4];
        const QString out = dir.filePath(QStringLiteral("%1%2").arg(i).arg(QLatin1String(kind[0])));
        QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                         QStringLiteral("-i"), wav};
        if (i % 4 == 1)
            args << QStringLiteral("-c:a") << QStringLiteral("libvorbis");
        if (i % 4 == 2)
            args << QStringLiteral("-c:a") << QStringLiteral("aac");
        if (*kind[1])
            args << QString::fromLatin1(kind[1]) << QString::fromLatin1(kind[2]);
        args << out;
        if (!run(QStringLiteral("ffmpeg"), args)) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 1;
        }
        QFile::remove(wav);
        files << out;
    }
    std::printf("%d files of %d s (MP3, Ogg Vorbis, AAC, FLAC; 44.1 kHz stereo)\n", count, seconds);

    const QString self = QCoreApplication::applicationFilePath();
    // fpcalc and this program each listening to the first 120 s, one process per file, one at a time
    // (one core); then this program alone over all the files in one process on 1 to 8 threads.
    timedPeer(files); // warm-up: the files in the page cache
    const int threadCounts[] = {1, 2, 4, 8};
    std::vector<double> peer, perFile, ours[4];
    for (int r = 0; r < rounds; ++r) {
        const double p = timedPeer(files);
        const double o = timedOursPerFile(self, files);
        if (p < 0 || o < 0) {
            std::fprintf(stderr, "%s failed\n", p < 0 ? "fpcalc" : "fingerprinting");
            return 1;
        }
        peer.push_back(p);
        perFile.push_back(o);
        std::printf("round %d: one process per file: fpcalc %.3f s, ours %.3f s; one process", r + 1, p, o);
        for (int t = 0; t < 4; ++t) {
            QStringList args{QStringLiteral("--listen"), QString::number(threadCounts[t])};
            args << files;
            const double s = timed(self, args);
            if (s < 0) {
                std::fprintf(stderr, "fingerprinting failed\n");
                return 1;
            }
            ours[t].push_back(s);
            std::printf("; %d thread%s %.3f s", threadCounts[t], threadCounts[t] > 1 ? "s" : "", s);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    const double peerBest = *std::min_element(peer.begin(), peer.end());
    const double perFileBest = *std::min_element(perFile.begin(), perFile.end());
    double best[4];
    for (int t = 0; t < 4; ++t)
        best[t] = *std::min_element(ours[t].begin(), ours[t].end());
    std::printf("files per second on one core: fpcalc %.1f, ours %.1f (one process per file)\n", count / peerBest,
                count / perFileBest);
    std::printf("files per second, one process:");
    for (int t = 0; t < 4; ++t)
        std::printf(" %d thread%s %.1f;", threadCounts[t], threadCounts[t] > 1 ? "s" : "", count / best[t]);
    std::printf("\nscaling with threads (speed-up over one): 2: %.2f, 4: %.2f, 8: %.2f\n", best[0] / best[1],
                best[0] / best[2], best[0] / best[3]);
    std::printf("fingerprint / fpcalc: %.2f\n", peerBest / perFileBest);
    return 0;
}
