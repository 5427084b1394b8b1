#pragma once
// The qualifying grouping on a real event (the qualifying heat
// classification, the new-event wizard's group page): the race windows'
// fixture (RaceWindowFixture.h) with its section made anew, named
// "Elektro", with two qualifying heats and at most ten drivers a group,
// listed in the race manager; and on demand a second section with a rule
// of its own, taken apart again after the test.
//
//   TQOR_Section &other = NewOtherSection(QStringLiteral("Verbrenner"));
//   ...                     // parent, participants
//   ListOtherSection();     // in the race manager and the bus services

#include "RaceWindowFixture.h"
#include "TiedRule.h"

#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "model/phases/GroupManager.h"
#include "model/phases/ParticipantManager.h"
#include "race/SectionManager.h"

#include <memory>
#include <vector>

class TQualySectionFixture : public TRaceWindowFixture {
protected:
    void SetUp() override
    {
        TRaceWindowFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        RestartSection();
        busServices_.sections = {&Section()};
        Section().SetName(QStringLiteral("Elektro"));
        Scheme(TGroupType::gtQualy).SetHeatCount(2);
        Scheme(TGroupType::gtQualy).SetMaxDrivers(10);
        race_->GetSectionManager().AddSection(&Section());
    }
    void TearDown() override
    {
        if (other_) {
            race_->GetSectionManager().Clear(false);
            other_->section->GetGroupManager(TGroupType::gtQualy)->Clear();
            other_->section->GetParticipantManager().Release();
            other_.reset();
            otherDrivers_.clear();
        }
        TRaceWindowFixture::TearDown();
    }

    // The second section, stored, on the fixture's track, with two
    // qualifying heats and at most ten drivers a group; not listed yet.
    TQOR_Section &NewOtherSection(const QString &name)
    {
        other_ = std::make_unique<TTiedSection>(*engine_);
        TQOR_Section &section = *other_->section;
        section.SetName(name);
        section.Insert();
        section.SetTrack(track_.get());
        other_->Rule()->GetQualifyingScheme()->SetHeatCount(2);
        other_->Rule()->GetQualifyingScheme()->SetMaxDrivers(10);
        return section;
    }
    // n new drivers (user ids from 5000) registered in the second section.
    void AddOtherDrivers(int n)
    {
        for (int i = 0; i < n; ++i) {
            auto driver = std::make_unique<TQOR_UserAdds>(*engine_);
            driver->SetUserId(uint32_t(5000 + i));
            driver->Insert();
            other_->section->GetParticipantManager().AddParticipant(driver.get(), 0);
            otherDrivers_.push_back(std::move(driver));
        }
    }
    // The second section into the race manager and the bus services.
    void ListOtherSection()
    {
        race_->GetSectionManager().AddSection(other_->section.get());
        busServices_.sections.push_back(other_->section.get());
    }

    std::unique_ptr<TTiedSection> other_;
    std::vector<std::unique_ptr<TQOR_UserAdds>> otherDrivers_;
};
