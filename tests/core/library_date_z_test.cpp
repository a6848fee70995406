// SPDX-License-Identifier: MIT
// A date's "Z" reads as the offset -0000, whether it is written so or not; a "Z" in any other place
// gives no date, before or after such a replacement.
#include "core/conversions.h"

#include <gtest/gtest.h>

using namespace songsieve;

TEST(LibraryDateZone, ZReadsAsMinusZeroAndNowhereElse)
{
    const QString base = QStringLiteral("2010-05-12T08:33:21Z");
    ASSERT_TRUE(parseLibraryDate(base).isValid());
    EXPECT_EQ(parseLibraryDate(base), parseLibraryDate(u"2010-05-12T08:33:21-0000"));
    EXPECT_EQ(parseLibraryDate(base).toSecsSinceEpoch(), parseLibraryDate(u"2010-05-12T10:33:21+0200").toSecsSinceEpoch());

    // A "Z" put in, or put in place of, each position of the text, and a few zones made of it.
    QStringList texts = {QStringLiteral("2010-05-12T08:33:21ZZ"), QStringLiteral("2010-05-12T08:33:21Z0"),
                         QStringLiteral("2010-05-12T08:33:21+Z"), QStringLiteral("2010-05-12T08:33:21-00Z0"),
                         QStringLiteral("2010-05-12T08:33:21+02:Z0"), QStringLiteral("2010-05-12T08:33:21")};
    for (qsizetype i = 0; i < base.size(); ++i) {
        QString put = base;
        put.insert(i, u'Z');
        texts << put;
        QString over = base;
        over[i] = u'Z';
        texts << over;
    }
    for (const QString& text : texts) {
        QString replaced = text;
        replaced.replace(QLatin1Char('Z'), QStringLiteral("-0000"));
        EXPECT_EQ(parseLibraryDate(text), parseLibraryDate(replaced)) << qPrintable(text);
    }
}
