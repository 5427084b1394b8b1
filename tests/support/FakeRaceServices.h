#pragma once
// The race engine as the race data see it, in miniature: settings the test
// sets, system messages recorded instead of shown, texts from a map.
//
//   TFakeRaceServices services;
//   services.lockTime = 5000;
//   TRaceServicesScope scope(services);     // installed until the scope ends
//   ...
//   ASSERT_EQ(services.messages.posts.size(), 1u);

#include "model/RaceServices.h"
#include "model/Section.h"
#include "platform/SystemMessages.h"

#include "MapTexts.h"

#include <QString>

#include <map>
#include <utility>
#include <vector>

// Every system message posted, in order.
class TRecordedSystemMessages : public ICore_SystemMessages {
public:
    struct TPost {
        int kind;
        QString title;
        QString text;   // for the id forms: "#<id>"
        int lifetimeMs; // 0 for a message that stays
        QString key = QString(); // the key of a message in place of another
    };

    void PostText(int kind, const QString &title, const QString &text) override { posts.push_back({kind, title, text, 0}); }
    void PostTextId(int kind, const QString &title, int textId) override
    {
        posts.push_back({kind, title, QStringLiteral("#%1").arg(textId), 0});
    }
    void PostTimedText(int kind, const QString &title, const QString &text, int lifetimeMs) override
    {
        posts.push_back({kind, title, text, lifetimeMs});
    }
    void PostTimedTextId(int kind, const QString &title, int textId, int lifetimeMs) override
    {
        posts.push_back({kind, title, QStringLiteral("#%1").arg(textId), lifetimeMs});
    }
    void PostKeyedText(const QString &key, int kind, const QString &title, const QString &text, int lifetimeMs) override
    {
        posts.push_back({kind, title, text, lifetimeMs, key});
    }

    std::vector<TPost> posts;
};

class TFakeRaceServices : public IQOR_RaceServices {
public:
    ICore_SystemMessages *SystemMessages() const override { return &messages; }
    const ITextSource *GuiTexts() const override { return &texts; }
    const ITextSource *ReportTexts() const override { return &reportTexts; }
    uint16_t GetLockTime() const override { return lockTime; }
    uint8_t GetRankingMode() const override { return rankingMode; }
    bool IsBestLapsRating() const override { return bestLapsRating; }
    bool GetPilotNumberSwitch() const override { return pilotNumberSwitch; }
    std::vector<TQOR_Section *> GetLoadedSections() const override { return sections; }
    TRaceState GetRaceState() const override { return raceState; }
    uint8_t GetRaceKind() const override { return raceKind; }
    TQOR_Section *FindSection(uint32_t key) const override
    {
        for (TQOR_Section *section : sections)
            if (section && section->GetKey() == key)
                return section;
        return nullptr;
    }
    // Records the rebuilds asked for.
    void RebuildTableAndReport(TQOR_Section &section, TGroupType phase) override { rebuilds.push_back({&section, phase}); }
    // Records the heat-state changes announced.
    void HeatStateChanged(uint32_t sectionKey, TGroupType raceType) override
    {
        heatStateChanges.push_back({sectionKey, raceType});
    }

    mutable TRecordedSystemMessages messages;
    TMapTexts texts{{}};
    TMapTexts reportTexts{{}};
    uint16_t lockTime = 10000;
    uint8_t rankingMode = 0;
    bool bestLapsRating = false;
    bool pilotNumberSwitch = false;
    // The loaded sections (FindSection looks among them too).
    std::vector<TQOR_Section *> sections;
    TRaceState raceState = TRaceState::rsIdle;
    uint8_t raceKind = 5;
    std::vector<std::pair<TQOR_Section *, TGroupType>> rebuilds;
    std::vector<std::pair<uint32_t, TGroupType>> heatStateChanges;
};
