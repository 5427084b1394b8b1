#pragma once
// One qualifying heat ready to start, for the benchmarks that feed passings
// through the race manager's lap entry: a section of its own under the given
// rule, on a track with a two-second off time, one qualifying group (key 500)
// of `driverCount` drivers with its one heat selected, and race services
// that serve that section while the object lives. Driver n has the key and
// user 1000 + n, the pilot key 9000 + n and the transponder 5000 + n.

#include "database/ServerEngine.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Lap.h"
#include "model/PhaseSchemes.h"
#include "model/RaceServices.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/GroupManager.h"
#include "race/RaceManager.h"
#include "race/RaceResults.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Race services that know the one section of a benchmark.
class TQualyHeatServices : public IQOR_RaceServices {
public:
    std::unique_ptr<TQOR_LiveResult> CreateLiveResult(TNexus_ServerEngine &engine) override
    {
        return std::make_unique<TCore_RaceResults>(engine);
    }
    std::vector<TQOR_Section *> GetLoadedSections() const override { return {section}; }
    TQOR_Section *FindSection(uint32_t key) const override
    {
        return section && section->GetKey() == key ? section : nullptr;
    }
    TQOR_Section *section = nullptr;
};

class TQualyHeat {
public:
    TQualyHeat(TNexus_ServerEngine &engine, TQOR_Rule &rule, int driverCount)
        : m_engine(engine), scope(services), trackScheme(engine), track(engine), section(engine)
    {
        trackScheme.SetOffTime(2000);
        track.SetGScheme(&trackScheme);
        section.SetRule(&rule);
        section.Insert();
        section.SetTrack(&track);
        services.section = &section;
        TQOR_H_Scheme &scheme = *rule.GetQualifyingScheme();
        scheme.SetStartModeCode(0);
        scheme.SetHeatCount(1);

        TRace_GroupManager &groups = *section.GetGroupManager(TGroupType::gtQualy);
        groups.SetGroupCount(1);
        TQOR_Group &group = *groups.GetGroup(0);
        group.SetKey(500);
        group.SetTrack(&track);
        group.SetSection(&section);
        for (int n = 0; n < driverCount; ++n) {
            persons.push_back(std::make_unique<TQOR_User>(engine));
            persons.back()->SetLastName(QStringLiteral("Driver"));
            persons.back()->SetFirstName(QString::number(n + 1));
            drivers.push_back(std::make_unique<TQOR_UserAdds>(engine));
            TQOR_UserAdds &driver = *drivers.back();
            driver.SetKey(uint32_t(1000 + n));
            driver.SetUserId(uint32_t(1000 + n));
            driver.SetUser(persons.back().get());
            driver.SetTransponder1(QString::number(5000 + n));
            driver.SetPilotKey(uint32_t(9000 + n), TGroupType::gtQualy);
            section.GetParticipantManager().AddParticipant(&driver, 0);
            group.AppendParticipant(&driver, true);
        }
        group.SetQualyHeatCount(1);
        group.GetQualyHeats().Item(0)->SetGroupKey(group.GetKey());
        section.SelectRaceType(TGroupType::gtQualy);
        groups.SetCurrentGroup(&group);
        group.SelectQualyHeat(1);
    }
    TQualyHeat(const TQualyHeat &) = delete;
    TQualyHeat &operator=(const TQualyHeat &) = delete;

    // When driver n passes the line in the lap: the drivers one after the
    // other, spread over a lap of lapMs, the first a second after the start.
    uint32_t PassingTime(int lap, int n, uint32_t lapMs) const
    {
        return uint32_t(lap) * lapMs + uint32_t(n) * (lapMs / uint32_t(drivers.size())) + 1000;
    }

    // The race manager runs the heat's section, for that many seconds on
    // its clock and in the results; the heat is ready to start.
    void RunIn(TCore_RaceManager &race, uint32_t seconds)
    {
        race.GetSectionManager().AddSection(&section);
        race.SelectSection(section.GetKey());
        race.SetRaceTimes(seconds, seconds, 0);
    }

    // Driver n's transponder seen at `at` on decoder loop 3.
    std::unique_ptr<TQOR_Lap> Passing(int n, uint32_t at) const
    {
        auto passing = std::make_unique<TQOR_Lap>(m_engine);
        passing->SetTxNr(QString::number(5000 + n));
        passing->SetLapTime(at);
        passing->SetAMBIDSource(3);
        return passing;
    }

private:
    TNexus_ServerEngine &m_engine;

public:
    TQualyHeatServices services;
    TRaceServicesScope scope;
    TQOR_G_Scheme trackScheme;
    TQOR_Track track;
    TQOR_Section section;
    std::vector<std::unique_ptr<TQOR_User>> persons;
    std::vector<std::unique_ptr<TQOR_UserAdds>> drivers;
};
