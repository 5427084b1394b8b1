// The race data's notices (a group that is full, a track that is missing,
// a pilot row that cannot be stored) go through the race services: in the
// program they reach the core's system messages, in the user-interface
// language.

#include "core/SystemMessage.h"
#include "model/RaceServices.h"
#include "model/Section.h"
#include "platform/SystemMessages.h"

#include "AppFixture.h"

#include <gtest/gtest.h>

namespace {

using CoreRaceServicesTest = AppFixture;

TEST_F(CoreRaceServicesTest, RaceDataNoticesReachTheSystemMessages)
{
    StartCore();
    ASSERT_EQ(RaceServices().SystemMessages(), core->SystemMessage());
    ASSERT_EQ(RaceServices().GuiTexts(), core->GuiLanguage());

    // A section whose event has no organiser cannot find its track: the
    // operator is told.
    TQOR_Section section(*core->Engine());
    section.SetName(QStringLiteral("Touring 1:10"));
    section.LoadEventData(0, 0);
    core->SystemMessage()->ShowPending();
    bool told = false;
    for (const auto &message : core->SystemMessage()->Messages())
        told = told || (message->Kind() == smError && message->Text().contains(QStringLiteral("Touring 1:10")));
    EXPECT_TRUE(told);
}

} // namespace
