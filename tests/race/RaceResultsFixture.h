#pragma once
// A driver's live result in a heat that a test runs by hand: a race context
// that answers with the values the test sets (and, given a manual clock,
// makes the result's timers on it), records what the result asks of the
// race manager, and a track whose scheme has an off time of 5 s.

#include "race/RaceResults.h"

#include "model/Lap.h"
#include "model/PhaseSchemes.h"
#include "model/Track.h"

#include "EngineFixture.h"
#include "ManualClock.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

class TFakeResultContext : public TRace_ResultContext {
public:
    uint64_t NowTick() const override { return clock != nullptr ? clock->NowTick() : now; }
    uint32_t ClockSeconds() const override { return clockSeconds; }
    uint32_t ResultRaceSeconds() const override { return raceSeconds; }
    TRaceState RaceState() const override { return state; }
    void LogInfo(const QString &line) override { lines << line; }
    uint32_t PausedMs() const override { return pausedMs; }
    void RaceFinished(uint32_t carNumber, uint32_t) override { finished.push_back(carNumber); }
    void RestartRaceClock() override { ++restarts; }
    bool WinnerFinished() const override { return winnerFinished; }
    void SetWinnerFinished() override { winnerFinished = true; }
    TRace_Clock *Clock() override { return clock; }
    bool TimeUp() const override { return timeUp; }
    uint8_t StartMode() const override { return startMode; }
    void RefreshRaceDisplay() override { ++refreshes; }
    void PostTimedText(int kind, const QString &title, const QString &text, int lifetimeMs) override
    {
        posted.push_back({kind, title, text, lifetimeMs});
    }
    QString GetText(int textId, const QString &fallback) const override
    {
        const auto found = texts.find(textId);
        return found != texts.end() ? found->second : fallback;
    }
    TRace_ResultSettings Settings() const override { return settings; }

    struct TPosted {
        int kind;
        QString title, text;
        int lifetimeMs;
    };

    TRace_ManualClock *clock = nullptr;
    uint64_t now = 0;
    uint32_t clockSeconds = 0;
    uint32_t raceSeconds = 0;
    TRaceState state = TRaceState::rsStarted;
    uint32_t pausedMs = 0;
    std::vector<uint32_t> finished;
    int restarts = 0;
    bool winnerFinished = false;
    bool timeUp = false;
    uint8_t startMode = 0;
    int refreshes = 0;
    std::vector<TPosted> posted;
    std::map<int, QString> texts;
    TRace_ResultSettings settings;
    QStringList lines;
};

class RaceResultsTest : public TEngineFixture {
protected:
    void SetUp() override
    {
        TEngineFixture::SetUp();
        scheme_ = std::make_unique<TQOR_G_Scheme>(*engine_);
        scheme_->SetOffTime(5); // 5 s
        track_ = std::make_unique<TQOR_Track>(*engine_);
        track_->SetGScheme(scheme_.get());
        track_->SetTrackLength(100);
        context_.settings.lockTime = 5000;
        result_ = std::make_unique<TCore_RaceResults>(*engine_);
        result_->SetTrack(track_.get());
        result_->SetContext(&context_);
    }

    // A passing at heat-clock time ms, as the lap entry receives it.
    std::unique_ptr<TQOR_Lap> Passing(uint32_t ms) const
    {
        auto lap = std::make_unique<TQOR_Lap>(*engine_);
        lap->SetLapTime(ms);
        return lap;
    }

    // Appends a counted lap of that time and number to the live lap list.
    void AppendLap(uint32_t time, int32_t number, bool valid = true)
    {
        auto lap = Passing(time);
        lap->SetLapNr(number);
        lap->SetValidLap(valid ? 1 : 0);
        result_->AppendLap(std::move(lap));
    }

    // A passing as stored: (valid, lap number, lap time).
    struct TStored {
        bool valid;
        int32_t number;
        uint32_t time;
        bool operator==(const TStored &) const = default;
        friend std::ostream &operator<<(std::ostream &out, const TStored &s)
        {
            return out << "{" << s.valid << ", " << s.number << ", " << s.time << "}";
        }
    };
    TStored StoredLap(uint32_t key)
    {
        return {Stored(QStringLiteral("laps"), key, QStringLiteral("valid_lap")) != QStringLiteral("0"),
                Stored(QStringLiteral("laps"), key, QStringLiteral("lap_nr")).toInt(),
                Stored(QStringLiteral("laps"), key, QStringLiteral("l_time")).toUInt()};
    }
    int StoredLapCount()
    {
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT COUNT(*) FROM laps"));
        query->Open();
        return query->FieldText(0).toInt();
    }

    TFakeResultContext context_;
    std::unique_ptr<TQOR_G_Scheme> scheme_;
    std::unique_ptr<TQOR_Track> track_;
    std::unique_ptr<TCore_RaceResults> result_;
};
