// SPDX-License-Identifier: MIT
// The tests' main: a Qt application object on the main thread, so that the message channel and the
// timers have an event loop to run in.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
