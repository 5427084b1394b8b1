#pragma once
// A section of its own rule with a list of qualified drivers, for building
// finals and moving drivers up through them against a real SQLite file.
//
// Drivers are named by their qualifying rank: rank r has the registration
// key 1000 + r.

#include "model/FinalLetters.h"
#include "model/phases/FinalManager.h"
#include "model/FinalScheme.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "platform/EventBus.h"

#include "EngineFixture.h"
#include "FakeRaceServices.h"
#include "TiedRule.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <tuple>
#include <vector>

// Hears every bus message.
class TBusRecorder : public ICore_BusListener {
public:
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override { heard.push_back({senderId, kind, object}); }
    std::vector<std::tuple<int32_t, int, int32_t>> heard;
};

class TFinalServices : public TFakeRaceServices {
public:
    TCore_EventHandle *EventBus() const override { return &bus; }
    mutable TCore_EventHandle bus;
};

class FinalsFixture : public TEngineFixture {
protected:
    static constexpr uint32_t kSectionKey = 7;
    static constexpr uint32_t kFirstKey = 1000;

    void SetUp() override
    {
        TEngineFixture::SetUp();
        scope_ = std::make_unique<TRaceServicesScope>(services_);
        services_.bus.Register(&recorder_);
        tied_ = std::make_unique<TTiedSection>(*engine_);
        tied_->section->SetKey(kSectionKey);
        tied_->section->SetRule(tied_->Rule());
        services_.sections = {tied_->section.get()};
        qualified_ = std::make_unique<TQOR_UserAddsList>(*engine_, false);
        Manager().SetQualifiedList(qualified_.get());
    }
    void TearDown() override
    {
        tied_.reset();
        qualified_.reset();
        drivers_.clear();
        services_.bus.Unregister(&recorder_);
        scope_.reset();
    }

    TQOR_Section &Section() { return *tied_->section; }
    TRace_FinalManager &Manager() { return Section().GetFinalManager(); }
    TQOR_F_Scheme &Scheme() { return *tied_->Rule()->GetFinalScheme(); }

    // Letters of the levels A, 1/2, 1/4, own and mixed; "-" for none.
    void Ladder(const QString &a, const QString &half, const QString &quarter, uint32_t directA, uint32_t directHalf,
                uint32_t directQuarter, uint16_t maxDrivers)
    {
        Scheme().SetFinalModeCode(0);
        Scheme().SetLetters({a, half, quarter, QStringLiteral("-"), QStringLiteral("-")});
        Scheme().SetDirectEntries({directA, directHalf, directQuarter, 0, 0});
        Scheme().SetHeatCounts({1, 1, 1, 1, 1});
        Scheme().SetTrainingFlags({false, false, false, false, false});
        Scheme().SetMaxDrivers(maxDrivers);
    }

    // n drivers qualified in rank order.
    void Qualify(int n)
    {
        for (int r = 1; r <= n; ++r) {
            drivers_.push_back(std::make_unique<TQOR_UserAdds>(*engine_));
            drivers_.back()->SetKey(kFirstKey + uint32_t(r));
            qualified_->Add(drivers_.back().get());
        }
    }
    // No finals, no drivers: the next case of a table starts afresh.
    void StartOver()
    {
        Manager().Clear(true);
        Section().QualyClassification().Clear();
        Section().FreeTemporaryPilots();
        qualified_->Clear();
        drivers_.clear();
        services_.messages.posts.clear();
    }
    TQOR_UserAdds &Rank(int r) { return *drivers_.at(size_t(r - 1)); }

    // The ranks of the group's members in start order.
    static std::vector<int> Ranks(const TQOR_Group *group)
    {
        std::vector<int> ranks;
        for (int i = 0; group && i < group->GetParticipantCount(); ++i)
            ranks.push_back(int(group->GetParticipant(i)->GetKey() - kFirstKey));
        return ranks;
    }
    // "level/letter" of every group in list order.
    std::vector<QString> Layout()
    {
        std::vector<QString> layout;
        for (int i = 0; i < Manager().GetGroupCount(); ++i) {
            const TQOR_Group *group = Manager().GetGroup(i);
            layout.push_back(QStringLiteral("%1/%2").arg(group->GetFinalLevel()).arg(GetFinalLetter(group->GetLetterIndex())));
        }
        return layout;
    }

    using TSeat = std::tuple<uint32_t, QString, uint32_t>; // level, letter, registration key
    // The final seats as the database holds them: groups linked to the
    // section with their pilot rows.
    std::set<TSeat> StoredSeats()
    {
        std::set<TSeat> seats;
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral(
            "SELECT g.\"g_sf_nr\", g.\"g_f_char\", p.\"pilot_id\" FROM \"linkup\" l JOIN \"groups\" g ON g.\"key\" = "
            "l.\"group_id\" JOIN \"pilot\" p ON p.\"group_id\" = g.\"key\" WHERE l.\"section_id\" = ?1 AND "
            "p.\"group_type\" = 2"));
        query->Params().BindInt(1, kSectionKey);
        query->Open();
        for (; !query->Eof(); query->Next())
            seats.insert({uint32_t(query->FieldInt(0)), query->FieldText(1), uint32_t(query->FieldInt(2))});
        return seats;
    }
    // The same seats as the manager holds them.
    std::set<TSeat> MemorySeats()
    {
        std::set<TSeat> seats;
        for (int i = 0; i < Manager().GetGroupCount(); ++i) {
            const TQOR_Group *group = Manager().GetGroup(i);
            for (int j = 0; j < group->GetParticipantCount(); ++j)
                seats.insert({group->GetFinalLevel(), GetFinalLetter(group->GetLetterIndex()),
                              group->GetParticipant(j)->GetKey()});
        }
        return seats;
    }
    int CountRows(const QString &table)
    {
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT count(*) FROM ") + QuoteIdentifier(table));
        query->Open();
        return query->FieldInt(0);
    }
    void Drop(const QString &table)
    {
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("DROP TABLE ") + QuoteIdentifier(table));
        query->ExecSQL();
    }

    TFinalServices services_;
    TBusRecorder recorder_;
    std::unique_ptr<TRaceServicesScope> scope_;
    std::unique_ptr<TTiedSection> tied_;
    std::unique_ptr<TQOR_UserAddsList> qualified_;
    std::vector<std::unique_ptr<TQOR_UserAdds>> drivers_;
};
