// SPDX-License-Identifier: MIT
// The results table with 100,000 rows: how long the model takes to show them, a scroll through the
// whole table page by page, and Select All, drawn for real into an offscreen window.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_ui_table_rows [rows]
#include "app/app_controller.h"
#include "ui/desktop_windows.h"
#include "ui/rb_table_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QScrollBar>
#include <cstdio>

using namespace songsieve;

namespace {

// Rows come in threes that share name, artist, album and gid: i = 0, 1, 2 give group 1, i = 3, 4,
// 5 give group 2. The last group is short when count is no multiple of three. Nothing is random,
// so equal counts give equal tables.
std::shared_ptr<TrackList> makeRows(int count)
{
    auto rows = std::make_shared<TrackList>();
    rows->reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        TrackRecord r = TrackRecord::scriptInitial();
        const int group = i / 3 + 1;
        r.name = QStringLiteral("Song %1").arg(group);
        r.artist = QStringLiteral("Artist %1").arg(group % 500);
        r.album = QStringLiteral("Album %1").arg(group % 900);
        r.time = QStringLiteral("3:25");
        r.timev = 205;
        // Differs inside a group: 128, 160, 192.
        r.bitrate = QString::number(128 + 32 * (i % 3));
        r.size = QString::number(4000000 + i);
        r.sizestring = QStringLiteral("3.9 MB");
        r.rating = i % 6;
        r.playcount = QString::number(i % 40);
        // The row number as 16 zero-padded hex digits, so each row's pid is unique: 255 becomes
        // 00000000000000ff.
        r.pid = QStringLiteral("%1").arg(i, 16, 16, QLatin1Char('0'));
        r.gid = QString::number(group);
        r.location = QStringLiteral("/music/%1.mp3").arg(i);
        r.isdead = i % 17 == 0;
        r.hasartwork = i % 2 == 0;
        rows->push_back(makeTrack(std::move(r)));
    }
    return rows;
}

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, whose constructor loads the platform plugin. A value already
    // set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi turns text that is no number into 0, which becomes one row.
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;

    AppController controller(Platform{}, AppEnvironment{});
    ui::DesktopWindows windows(controller);
    controller.awakeFromNib(false);
    windows.mainWindow()->resize(1100, 700);
    windows.mainWindow()->show();
    // Handles the events of showing the window before the clock starts.
    QApplication::processEvents();

    controller.tableDataSource = makeRows(count);
    QElapsedTimer t;
    t.start();
    // The same order of calls as the controller's handling of buildFinish.
    controller.realignShowID();
    controller.tableviewContainer->setHidden(false);
    controller.tableview->reloadData();
    controller.setStatusLabel();
    // repaint() draws at once; update() would leave the drawing to the event loop, outside the
    // measured time.
    windows.tableview()->repaint();
    const double loadMs = ms(t);

    QScrollBar* bar = windows.tableview()->verticalScrollBar();
    const int pages = 200;
    // A maximum of 1000 gives steps of 5, the last page at 995. Below 200 the step is 1, and
    // setValue clamps what goes past the end.
    const int step = std::max(1, bar->maximum() / pages);
    double worstMs = 0;
    t.start();
    for (int page = 0; page < pages; ++page) {
        QElapsedTimer one;
        one.start();
        bar->setValue(page * step);
        windows.tableview()->repaint();
        worstMs = std::max(worstMs, ms(one));
    }
    const double scrollMs = ms(t);

    // The view is still where the scroll left it.
    t.start();
    windows.tableview()->selectAll();
    windows.tableview()->repaint();
    const double selectMs = ms(t);

    std::printf("rows: %d\n", count);
    std::printf("load and first draw: %.1f ms\n", loadMs);
    std::printf("select all and draw: %.1f ms\n", selectMs);
    std::printf("scroll: %d pages drawn in %.1f ms (%.2f ms a page on average)\n", pages, scrollMs, scrollMs / pages);
    std::printf("worst page drawn in: %.2f ms\n", worstMs);
    return 0;
}
