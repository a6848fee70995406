// SPDX-License-Identifier: MIT
// Opens the display as the desktop program would and closes it at once: exit status 0 when the
// windows could be shown. Where no display can be opened the platform plugin aborts the program,
// so scripts/run.sh runs it before choosing the desktop program.
#include <QGuiApplication>
#include <QScreen>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    return QGuiApplication::primaryScreen() ? 0 : 1;
}
