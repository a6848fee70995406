// SPDX-License-Identifier: MIT
// Peak memory of a process that runs one whole search of a generated library.
//
//   bench_peak_memory [tracks, default 100000] [library file]
//
// The search runs in a child process (this program, started again with "--child"); the child prints
// its peak resident memory (VmHWM), before and after the search, and the parent reports it.

#include "search_run.h"

using namespace songsieve;
using namespace songsieve::bench;

namespace {

int runChild(const QString& path, int tracks)
{
    const long long before = peakResidentBytes();
    const SearchOutcome outcome = runSearch(path, tracks, QStringLiteral("Music"), false, true);
    if (!checkOutcome(outcome, tracks))
        return 1;
    const long long peak = peakResidentBytes();
    std::printf("child: %lld %lld %zu %.3f %lld %lld\n", before, peak, outcome.rows, outcome.seconds,
                outcome.peakAtWalkEnd, outcome.peakAtCandidatesEnd);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return runChild(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));

    const int tracks = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
    std::unique_ptr<GeneratedLibrary> generated;
    const QString path = benchmarkLibrary(tracks, argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString(), generated);
    if (path.isEmpty())
        return 1;

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), path, QString::number(tracks)});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "the search process failed\n");
        return 1;
    }
    long long before = 0, peak = 0, walkPeak = 0, candidatesPeak = 0;
    size_t rows = 0;
    double seconds = 0;
    const QByteArray out = child.readAllStandardOutput();
    if (std::sscanf(out.constData(), "child: %lld %lld %zu %lf %lld %lld", &before, &peak, &rows, &seconds, &walkPeak,
                    &candidatesPeak) != 6 ||
        peak <= 0) {
        std::fprintf(stderr, "no figures from the search process: %s\n", out.constData());
        return 1;
    }
    std::printf("search: %.3f s, %zu grouped rows\n", seconds, rows);
    std::printf("peak resident memory: %.1f MB before the search, %.1f MB at its peak (%.1f MB for the search)\n",
                double(before) / 1e6, double(peak) / 1e6, double(peak - before) / 1e6);
    std::printf("peak so far when the walk ended: %.1f MB; when the candidates were made: %.1f MB\n",
                double(walkPeak) / 1e6, double(candidatesPeak) / 1e6);
    std::printf("peak MB at %dk tracks: %.1f (%.0f bytes per track)\n", tracks / 1000, double(peak) / 1e6,
                double(peak) / double(tracks));
    return 0;
}
