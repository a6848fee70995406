// SPDX-License-Identifier: MIT
// The widget tests' main: a widget application on the main thread. Without a display of their own
// the tests draw off screen.
#include <QApplication>
#include <QByteArray>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("songsieve-test"));
    QApplication::setApplicationDisplayName(QStringLiteral("Songsieve"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
