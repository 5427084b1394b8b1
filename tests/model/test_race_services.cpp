/*
 * Checks that RaceServices() gives fixed defaults while no scope is open, and that nested
 * TRaceServicesScope objects swap in a fake and put back the one before it.
 */
#include "model/RaceServices.h"

#include "FakeRaceServices.h"

#include <gtest/gtest.h>

namespace {

TEST(RaceServices, DefaultsAnswerAsWithNoSectionActiveAndScopesRestoreTheirPredecessor)
{
    EXPECT_EQ(RaceServices().GetLockTime(), 10000);
    EXPECT_EQ(RaceServices().SystemMessages(), nullptr);
    EXPECT_EQ(RaceServices().GetRankingMode(), 0);

    TFakeRaceServices outer;
    outer.lockTime = 5000;
    {
        TRaceServicesScope outerScope(outer);
        TFakeRaceServices inner;
        inner.lockTime = 3000;
        {
            TRaceServicesScope innerScope(inner);
            EXPECT_EQ(RaceServices().GetLockTime(), 3000);
            RaceServices().SystemMessages()->PostText(smError, QStringLiteral("Race Manager"), QStringLiteral("x"));
            ASSERT_EQ(inner.messages.posts.size(), 1u);
        }
        // Leaving the block ended innerScope, so the answer drops back to outer's 5000, not to the
        // default 10000.
        EXPECT_EQ(RaceServices().GetLockTime(), 5000);
    }
    EXPECT_EQ(RaceServices().GetLockTime(), 10000);
}

} // namespace
