#pragma once
// A section ready to be classified: drivers placed in the groups of a phase,
// each driver heat with a result set in memory (laps, end time, best lap,
// best-N time, started and counted), the race configuration and the point
// schemes the tables read, and a look at the classification a build left.
//
//   TQOR_UserAdds *a = Driver();
//   PlaceInGroups(TGroupType::gtQualy, {{a, b}, {c}}, 3);   // three heats
//   Run(a, TGroupType::gtQualy, 1, 10, 300000);              // heat 1: 10 laps in 5:00
//   ...build...
//   EXPECT_EQ(Ranking(TGroupType::gtQualy), (std::vector{b, a}));

#include "model/Group.h"
#include "model/phases/GroupManager.h"
#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/Participant.h"
#include "model/PhaseSchemes.h"
#include "model/PointsScheme.h"
#include "model/Result.h"
#include "model/Rule.h"
#include "race/RaceConfig.h"

#include "SeedingFixture.h"
#include "StoredLaps.h"

#include <QDir>

#include <memory>
#include <vector>

class TClassificationFixture : public TSeedingFixture {
protected:
    static constexpr uint32_t kFirstGroupKey = 500;

    void SetUp() override
    {
        TSeedingFixture::SetUp();
        config_ = std::make_unique<TCore_RaceConfig>(QDir::tempPath());
        pointSchemes_ = std::make_unique<TQOR_P_SchemeList>(*engine_);
    }
    void TearDown() override
    {
        pointSchemes_.reset();
        TSeedingFixture::TearDown();
    }

    // The rule's scheme of practice, training or qualifying.
    TQOR_PhaseScheme &Scheme(TGroupType phase) const
    {
        switch (phase) {
        case TGroupType::gtPractice: return *Rule().GetPracticeScheme();
        case TGroupType::gtTraining: return *Rule().GetTrainingScheme();
        default: return *Rule().GetQualifyingScheme();
        }
    }

    // The groups of the phase with these members in start order, each group
    // with `heats` heats (so every member has as many driver heats). Groups
    // get keys from kFirstGroupKey on and the fixture's track.
    void PlaceInGroups(TGroupType phase, const std::vector<std::vector<TQOR_UserAdds *>> &groups, int heats)
    {
        TRace_GroupManager &manager = Manager(phase);
        manager.SetGroupCount(int(groups.size()));
        for (int g = 0; g < int(groups.size()); ++g) {
            TQOR_Group &group = *manager.GetGroup(g);
            group.SetKey(kFirstGroupKey + uint32_t(phase) * 100 + uint32_t(g));
            group.SetTrack(track_.get());
            for (TQOR_UserAdds *driver : groups[size_t(g)])
                group.AppendParticipant(driver, true);
            switch (phase) {
            case TGroupType::gtPractice: group.SetPracticeHeatCount(heats); break;
            case TGroupType::gtTraining: group.SetTrainingHeatCount(heats); break;
            default: group.SetQualyHeatCount(heats); break;
            }
            TQOR_HeatList &own = GroupHeats(group, phase);
            for (int i = 0; i < own.Count(); ++i)
                own.Item(i)->SetGroupKey(group.GetKey());
        }
    }

    static TQOR_HeatList &GroupHeats(TQOR_Group &group, TGroupType phase)
    {
        switch (phase) {
        case TGroupType::gtPractice: return group.GetPracticeHeats();
        case TGroupType::gtTraining: return group.GetTrainingHeats();
        default: return group.GetQualyHeats();
        }
    }
    // The driver's group of the phase (the first that holds it).
    TQOR_Group *GroupOf(const TQOR_UserAdds *driver, TGroupType phase) const
    {
        TRace_GroupManager &manager = Manager(phase);
        for (int g = 0; g < manager.GetGroupCount(); ++g)
            if (manager.GetGroup(g)->ContainsParticipant(driver))
                return manager.GetGroup(g);
        return nullptr;
    }

    // The driver's heat `number` (from 1) of the phase, in its heat list.
    static TQOR_Heat &Heat(const TQOR_UserAdds *driver, TGroupType phase, int number)
    {
        return *driver->GetPhaseHeats(phase)->Item(number - 1);
    }
    static TQOR_LiveResult &Result(const TQOR_UserAdds *driver, TGroupType phase, int number)
    {
        return *Heat(driver, phase, number).GetLiveResult();
    }

    // The driver ran heat `number` of the phase: started, counted as asked,
    // with the result's figures. The group's heat data is marked started
    // (and counted as asked) too.
    TQOR_Heat &Run(TQOR_UserAdds *driver, TGroupType phase, int number, uint32_t laps, uint32_t endTime,
                   uint32_t bestLap = 0, uint32_t bestN = 0, bool counted = true)
    {
        TQOR_Heat &heat = Heat(driver, phase, number);
        heat.SetStarted(1);
        heat.SetCounted(counted ? 1 : 0);
        TQOR_LiveResult &result = *heat.GetLiveResult();
        result.SetLaps(laps);
        result.EndTime().SetMilliseconds(endTime);
        result.BestTime().SetMilliseconds(bestLap);
        result.BestNTime().SetMilliseconds(bestN);
        if (TQOR_Group *group = GroupOf(driver, phase)) {
            TQOR_HeatData &data = *GroupHeats(*group, phase).Item(number - 1)->GetHeatData();
            data.SetStarted(true);
            data.SetCounted(counted);
        }
        return heat;
    }

    // The group's heat data of heat `number`.
    TQOR_HeatData &GroupHeatData(const TQOR_UserAdds *driver, TGroupType phase, int number) const
    {
        return *GroupHeats(*GroupOf(driver, phase), phase).Item(number - 1)->GetHeatData();
    }

    // A participation record with the punishment kinds for the phase and
    // the amounts (best heats struck, laps and ms on the best heat).
    static TQOR_Participant &Punish(TNexus_ServerEngine &engine, TQOR_UserAdds *driver, TGroupType phase,
                                    std::initializer_list<uint8_t> kinds, uint32_t bestHeats = 1, uint16_t laps = 0,
                                    int32_t seconds = 0)
    {
        if (!driver->GetParticipant())
            driver->SetParticipant(std::make_unique<TQOR_Participant>(engine));
        TQOR_Participant &record = *driver->GetParticipant();
        uint16_t bits = record.GetPhasePunishment(phase);
        for (uint8_t kind : kinds)
            bits |= TQOR_Participant::PunishmentBit(kind);
        record.SetPhasePunishment(phase, bits);
        // A phase's punishment holds while the event-wide set has the kind.
        record.SetPunishment(record.GetPunishment() | bits);
        record.SetBestHeatNr(phase, bestHeats);
        record.SetLapsOnBestHeat(phase, laps);
        record.SetTimeOnBestHeat(phase, seconds);
        return record;
    }

    // The driver's figures of the phase.
    static TQOR_ReportData &Figures(const TQOR_UserAdds *driver, TGroupType phase)
    {
        return *driver->GetReportData(int(phase) - int(TGroupType::gtPractice));
    }
    // The classification list of the phase, in rank order.
    std::vector<TQOR_UserAdds *> Ranking(TGroupType phase) const
    {
        std::vector<TQOR_UserAdds *> ranking;
        const TQOR_UserAddsList &list = *Section().Classification(phase);
        for (int i = 0; i < list.Count(); ++i)
            ranking.push_back(list.Item(i));
        return ranking;
    }

    std::unique_ptr<TCore_RaceConfig> config_;
    std::unique_ptr<TQOR_P_SchemeList> pointSchemes_;
};
