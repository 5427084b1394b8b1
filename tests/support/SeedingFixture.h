#pragma once
// A section tied to its rule and a track, with stored registrations as its
// participants, and the race engine in miniature for seeding: master
// frequencies with their images (a value of 456 or more is taken in as the
// race engine does), frequency locks per organiser, the loaded event and
// sections, the rebuilds asked for. Plus a look at the stored seats.

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Event.h"
#include "model/phases/GroupManager.h"
#include "model/Participant.h"
#include "model/PhaseSchemes.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/UserAdds.h"

#include "EngineFixture.h"
#include "FakeRaceServices.h"
#include "TiedRule.h"

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class TSeedingServices : public TFakeRaceServices {
public:
    bool FindImageFrequencies(uint32_t frequency, uint32_t &imageUp, uint32_t &imageDown) override
    {
        auto found = masters.find(frequency);
        if (found == masters.end()) {
            if (frequency < 456)
                return false;
            found = masters.emplace(frequency, std::pair{frequency + 455, frequency - 455}).first;
        }
        imageUp = found->second.first;
        imageDown = found->second.second;
        return true;
    }
    bool IsFrequencyLocked(uint32_t frequency, uint32_t hostKey) const override
    {
        return locked.count({frequency, hostKey}) > 0;
    }
    const TQOR_Event *GetLoadedEvent() const override { return event; }

    // The master frequencies with their images.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> masters;
    std::set<std::pair<uint32_t, uint32_t>> locked;
    const TQOR_Event *event = nullptr;
};

class TSeedingFixture : public TEngineFixture {
protected:
    static constexpr uint32_t kHost = 7;

    void SetUp() override
    {
        TEngineFixture::SetUp();
        scope_ = std::make_unique<TRaceServicesScope>(services_);
        event_ = std::make_unique<TQOR_Event>(*engine_);
        event_->Insert();
        services_.event = event_.get();
        scheme_ = std::make_unique<TQOR_G_Scheme>(*engine_);
        scheme_->SetFreqDistance(10);
        track_ = std::make_unique<TQOR_Track>(*engine_);
        track_->SetHostId(kHost);
        track_->SetGScheme(scheme_.get());
        MakeSection();
    }
    void TearDown() override
    {
        DropSection();
        scope_.reset();
    }
    // A new section without participants, for the next case of a table.
    void Restart()
    {
        DropSection();
        MakeSection();
    }
    void MakeSection()
    {
        tied_ = std::make_unique<TTiedSection>(*engine_);
        Section().Insert();
        Section().SetTrack(track_.get());
        services_.sections = {&Section()};
        services_.rebuilds.clear();
        OnNewSection();
    }
    void DropSection()
    {
        services_.sections.clear();
        tied_.reset();
        drivers_.clear();
    }
    // What a test sets on every new section.
    virtual void OnNewSection() {}

    TQOR_Section &Section() const { return *tied_->section; }
    TQOR_Rule &Rule() const { return *tied_->Rule(); }
    TRace_GroupManager &Manager(TGroupType raceType = TGroupType::gtQualy) const
    {
        return *Section().GetGroupManager(raceType);
    }

    // A stored registration of a person of its own, a participant of the
    // section; excluded ones carry the event-wide punishment of kind 6.
    TQOR_UserAdds *Driver(uint32_t skill = 200, bool excluded = false)
    {
        auto driver = std::make_unique<TQOR_UserAdds>(*engine_);
        driver->SetUserId(uint32_t(drivers_.size()) + 1000);
        driver->SetSkill(skill);
        driver->Insert();
        if (excluded) {
            auto entry = std::make_unique<TQOR_Participant>(*engine_);
            entry->SetPunishment(TQOR_Participant::PunishmentBit(6));
            driver->SetParticipant(std::move(entry));
        }
        drivers_.push_back(std::move(driver));
        Section().GetParticipantManager().AddParticipant(drivers_.back().get(), 0);
        return drivers_.back().get();
    }
    std::vector<TQOR_UserAdds *> Drivers(int n)
    {
        std::vector<TQOR_UserAdds *> added;
        for (int i = 0; i < n; ++i)
            added.push_back(Driver(uint32_t(i + 1)));
        return added;
    }

    // The members of each group of the manager, in start order.
    static std::vector<std::vector<TQOR_UserAdds *>> Seats(const TRace_GroupManager &manager)
    {
        std::vector<std::vector<TQOR_UserAdds *>> seats;
        for (int g = 0; g < manager.GetGroupCount(); ++g) {
            seats.emplace_back();
            for (int i = 0; i < manager.GetGroup(g)->GetParticipantCount(); ++i)
                seats.back().push_back(manager.GetGroup(g)->GetParticipant(i));
        }
        return seats;
    }
    static std::vector<int> Sizes(const TRace_GroupManager &manager)
    {
        std::vector<int> sizes;
        for (int g = 0; g < manager.GetGroupCount(); ++g)
            sizes.push_back(manager.GetGroup(g)->GetParticipantCount());
        return sizes;
    }

    // The stored groups of the section, by their link-ups in key order, each
    // with its number and the registrations of its pilot rows by position.
    struct TStoredGroup {
        int number;
        std::vector<uint32_t> registrations;
        bool operator==(const TStoredGroup &) const = default;
    };
    std::vector<TStoredGroup> StoredGroups()
    {
        std::vector<TStoredGroup> groups;
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT g.\"key\", g.\"g_nr\" FROM \"linkup\" l JOIN \"groups\" g"
                                     " ON g.\"key\" = l.\"group_id\" WHERE l.\"section_id\" = ?1"
                                     " AND l.\"event_id\" = ?2 ORDER BY g.\"key\""));
        query->Params().BindInt(1, Section().GetKey()).BindInt(2, event_->GetKey());
        query->Open();
        std::vector<std::pair<uint32_t, int>> keys;
        for (; !query->Eof(); query->Next())
            keys.emplace_back(uint32_t(query->FieldInt(0)), int(query->FieldInt(1)));
        for (const auto &[key, number] : keys) {
            TQueryGuard seats(*engine_);
            seats->SetSQL(QStringLiteral("SELECT \"pilot_id\" FROM \"pilot\" WHERE \"group_id\" = ?1"
                                         " ORDER BY \"p_pos\""));
            seats->Params().BindInt(1, key);
            seats->Open();
            TStoredGroup group{number, {}};
            for (; !seats->Eof(); seats->Next())
                group.registrations.push_back(uint32_t(seats->FieldInt(0)));
            groups.push_back(group);
        }
        return groups;
    }
    // The groups in memory as StoredGroups gives them.
    static std::vector<TStoredGroup> GroupsInMemory(const TRace_GroupManager &manager)
    {
        std::vector<TStoredGroup> groups;
        for (int g = 0; g < manager.GetGroupCount(); ++g) {
            TStoredGroup group{manager.GetGroup(g)->GetNumber(), {}};
            for (int i = 0; i < manager.GetGroup(g)->GetParticipantCount(); ++i)
                group.registrations.push_back(manager.GetGroup(g)->GetParticipant(i)->GetKey());
            groups.push_back(group);
        }
        return groups;
    }
    int Rows(const QString &table, const QString &condition = QStringLiteral("1"))
    {
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT count(*) FROM ") + QuoteIdentifier(table) + QStringLiteral(" WHERE ")
                      + condition);
        query->Open();
        return int(query->FieldInt(0));
    }
    // Every further statement of that kind on the table fails once `after`
    // rows are in it.
    void RefuseAfter(const QString &table, int after)
    {
        Db().Exec(QStringLiteral("CREATE TEMP TRIGGER refuse_%1 BEFORE INSERT ON %1 WHEN (SELECT count(*) FROM %1) >= %2"
                                 " BEGIN SELECT RAISE(ABORT, 'refused'); END")
                      .arg(table, QString::number(after)));
    }
    void RefuseUpdates(const QString &table)
    {
        Db().Exec(QStringLiteral("CREATE TEMP TRIGGER refuse_update_%1 BEFORE UPDATE ON %1"
                                 " BEGIN SELECT RAISE(ABORT, 'refused'); END")
                      .arg(table));
    }

    TSeedingServices services_;
    std::unique_ptr<TRaceServicesScope> scope_;
    std::unique_ptr<TQOR_Event> event_;
    std::unique_ptr<TTiedSection> tied_;
    std::unique_ptr<TQOR_G_Scheme> scheme_;
    std::unique_ptr<TQOR_Track> track_;
    std::vector<std::unique_ptr<TQOR_UserAdds>> drivers_;
};
