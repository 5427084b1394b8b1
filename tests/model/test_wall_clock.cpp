/*
 * Checks that entities take their dates from the replaceable wall clock: a fixed clock lives in a
 * block, new objects and a stored row are compared with its moment, and after the block real time
 * must be back.
 */
#include "model/Event.h"
#include "model/Record.h"

#include "common/Clock.h"
#include "common/Routines.h"
#include "database/BaseObject.h"

#include "EngineFixture.h"

#include <gtest/gtest.h>

namespace {

class WallClockTest : public TEngineFixture {};

TEST_F(WallClockTest, AFixedWallClockGivesTheDatesOfNewEntitiesAndIsUndoneWhenItEnds)
{
    const QDateTime fixed(QDate(2021, 6, 5), QTime(14, 30, 15, 250));
    {
        TFixedWallClock clock(fixed);
        EXPECT_EQ(WallClockNow(), fixed);

        TQOR_Event event(*engine_);
        EXPECT_EQ(event.GetStartDate(), fixed);
        EXPECT_EQ(event.GetEndDate(), fixed);
        const uint32_t key = event.Insert();
        for (const char *column : {"startdate", "enddate", "open_registration", "close_registration"}) {
            const double stored = Stored(QStringLiteral("events"), key, QString::fromLatin1(column)).toDouble();
            // The tolerance, counted in days, is about 0.09 ms, so losing even one millisecond of
            // the 15.250 seconds on the way to the database fails.
            EXPECT_NEAR(stored, DateTimeToDayNumber(fixed), 1e-9) << column;
        }

        // A record's date is its "now": the day record of today.
        TQOR_Record record(*engine_);
        EXPECT_EQ(record.GetDate(), fixed);

        TEventLog entry(*engine_, QStringLiteral("stamped"), EventLogSource::kQOR, EventLogType::kInformation);
        EXPECT_EQ(entry.GetDate(), fixed);

        // Clearing stamps the clock's moment again, and a nested clock wins
        // while it lives.
        {
            const QDateTime later = fixed.addDays(3);
            TFixedWallClock inner(later);
            record.Clear();
            EXPECT_EQ(record.GetDate(), later);
        }
        // The inner clock's end must bring back the outer moment, 5 June, not real time.
        EXPECT_EQ(WallClockNow(), fixed);
    }
    // Real time moves on, so the record's date is bracketed by a reading before its construction
    // and one after.
    const QDateTime before = QDateTime::currentDateTime();
    TQOR_Record record(*engine_);
    EXPECT_GE(record.GetDate(), before);
    EXPECT_LE(record.GetDate(), QDateTime::currentDateTime());
}

} // namespace
