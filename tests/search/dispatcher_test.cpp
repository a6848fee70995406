// SPDX-License-Identifier: MIT
// The dispatcher: every message name reaches its reaction, and nothing else does.
#include "support/controller_harness.h"

#include <gtest/gtest.h>

using namespace songsieve;
using namespace songsieve::testing;

// Sends messages by name through the controller harness and checks what each changes: progress
// counter, log, row list, progress sheet, buttons and started workers. Tables of cases pair a name
// and an optional payload with the expected state, using a new harness for each case. Names that
// are unknown, or differ just in case, must leave all of this untouched, though the observer still
// hears them. The later tests follow the messages that append a record, prune groups and toggle
// marks.
TEST(Dispatcher, CountersAndLogLines)
{
    struct Case {
        QStringView name;
        std::optional<int> prg; // a payload with this "prg"
        bool payload;           // a payload at all
        double prc;             // prc after the message, from 10
        bool logsHandler;
    };
    // From 10, progressx adds the payload's number (10 + 7 = 17), or nothing if there is none,
    // while progress and deleteAddCount add 1 with or without a payload. The four messages that
    // end a stage set the counter to 0; xmlModifiedDate is logged too but leaves it at 10.
    const Case cases[] = {
        {msg::progressx, 7, true, 17, false},
        {msg::progressx, 0, true, 10, false},
        {msg::progressx, std::nullopt, true, 10, false}, // no "prg": adds 0
        {msg::progressx, std::nullopt, false, 10, false},
        {msg::progress, std::nullopt, true, 11, false},
        {msg::progress, std::nullopt, false, 11, false},
        {msg::deleteAddCount, std::nullopt, false, 11, false},
        {u"Progress", 3, true, 10, false},          // names are case-sensitive
        {u"somethingElse", 3, true, 10, false},     // unknown: ignored
        {u"", std::nullopt, false, 10, false},
        {msg::xmlDoneParsing, std::nullopt, false, 0, true},
        {msg::xmlErrorParsing, std::nullopt, false, 0, true},
        {msg::xmlErrorProcessing, std::nullopt, false, 0, true},
        {msg::addFinish, std::nullopt, false, 0, true},
        {msg::xmlModifiedDate, std::nullopt, false, 10, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name.toString().toStdString());
        ControllerHarness h;
        // Values other than zero, so that a reset can be told from a counter that was left alone.
        h.c().prc = 10;
        h.c().progressBase = 5;
        h.c().progressSpan = 6;
        MessagePayload p;
        p.prg = tc.prg;
        QStringList observed;
        h.c().messageObserver = [&](QStringView n) { observed << n.toString(); };
        // Without a payload a null pointer is passed, which the handlers have to accept; this
        // differs from a payload whose number is not set.
        h.deliver(tc.name, tc.payload ? &p : nullptr);
        EXPECT_DOUBLE_EQ(h.c().prc, tc.prc);
        EXPECT_EQ(h.fake.log->contains(QStringLiteral("Handler : ") + tc.name.toString()), tc.logsHandler);
        EXPECT_EQ(h.fake.log->lines().size(), tc.logsHandler ? 1 : 0);
        EXPECT_EQ(observed, QStringList{tc.name.toString()}); // the observer hears every message
        // The logged messages are left out, so for them this test makes no statement about the
        // progress range or the workers.
        if (!tc.logsHandler) {
            EXPECT_EQ(h.c().progressBase, 5);
            EXPECT_EQ(h.c().progressSpan, 6);
            EXPECT_TRUE(h.workers.started().empty());
        }
    }
}

TEST(Dispatcher, UnknownNameChangesNothing)
{
    ControllerHarness h;
    h.c().tableDataSource->push_back(makeTrack(TrackRecord::xmlInitial()));
    // The payload carries a record and a number, so a name wrongly taken for step2 or progressx
    // would show as a second row or a changed counter.
    MessagePayload p;
    p.record = makeTrack(TrackRecord::xmlInitial());
    p.prg = 4;
    h.deliver(u"step3", &p);
    h.deliver(u"STEP2", &p);
    EXPECT_EQ(h.c().tableDataSource->size(), 1u);
    EXPECT_EQ(h.c().prc, 0);
    EXPECT_EQ(h.outlets.tableview->reloadCount, 0);
    EXPECT_TRUE(h.outlets.alerts->modals.isEmpty());
    EXPECT_TRUE(h.workers.started().empty());
}

TEST(Dispatcher, StepTwoAppendsTheRecordItself)
{
    ControllerHarness h;
    MessagePayload p;
    p.record = makeTrack(TrackRecord::xmlInitial());
    p.record->gid = QStringLiteral("4");
    h.deliver(msg::step2, &p);
    h.deliver(msg::step2); // no record: nothing to append
    ASSERT_EQ(h.c().tableDataSource->size(), 1u);
    // Compares addresses: the list shares the sender's record instead of holding a copy, so a
    // later change through either is seen by both.
    EXPECT_EQ(h.c().tableDataSource->front().get(), p.record.get());
    EXPECT_EQ(h.c().prc, 0);
}

TEST(Dispatcher, DeletionMessagesPruneAndCloseTheSheet)
{
    // A group of two where one row was deleted: pruning leaves no row.
    struct Case {
        QStringView name;
        bool sheetClosed;
        bool statusUpdated;
    };
    // All three prune the list, but deleteFinish alone closes the sheet, and deleteValidity
    // neither closes it nor updates the status.
    const Case cases[] = {
        {msg::deleteValidity, false, false},
        {msg::deleteFinish, true, true},
        {msg::deleteCancel, false, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name.toString().toStdString());
        ControllerHarness h;
        auto lone = makeTrack(TrackRecord::xmlInitial());
        lone->gid = QStringLiteral("1");
        h.c().tableDataSource->push_back(lone);
        // The sheet has to be open beforehand, as its progress timer is expected to live on unless
        // the message closes it.
        h.c().showProgressWindow(ProgressBar::Sheet);
        // Enabled by hand, so that finding it disabled later proves that the status update ran.
        h.outlets.deleteButton->setEnabled(true);
        h.deliver(tc.name);
        EXPECT_TRUE(h.c().tableDataSource->empty()); // a group left with one row goes
        EXPECT_EQ(h.outlets.progressWindow->sheetEndCount, tc.sheetClosed ? 1 : 0);
        EXPECT_EQ(bool(h.c().progressTimer), !tc.sheetClosed);
        if (tc.statusUpdated) { // an empty table: Delete is disabled by the status update
            EXPECT_FALSE(h.outlets.deleteButton->isEnabled());
        }
        // Other log lines are allowed; only the "Handler : " line must not appear for these
        // messages.
        EXPECT_TRUE(h.fake.log->lines().filter(QStringLiteral("Handler : ")).isEmpty());
    }
}

TEST(Dispatcher, SpaceBarTogglesTheSelectedMarks)
{
    ControllerHarness h;
    for (int i = 0; i < 2; ++i) {
        auto r = makeTrack(TrackRecord::xmlInitial());
        r->gid = QStringLiteral("1");
        h.c().tableDataSource->push_back(r);
    }
    h.outlets.tableview->select({1});
    h.deliver(msg::tableviewSpacebar);
    // Both rows belong to one group, yet just the selected one changes: the toggle goes by
    // selection, not by group.
    EXPECT_FALSE(h.c().tableDataSource->at(0)->checkbox);
    EXPECT_TRUE(h.c().tableDataSource->at(1)->checkbox);
}
