#pragma once
// What the race engine hands to the parts above it: the numbered race items
// for the client interfaces (the data dispatcher), the heat reports, the
// timing decoders' heat start, and the race window's callbacks. Those parts
// sit above the race engine, so it reaches them through these interfaces;
// the core installs the real ones. Where none is installed the race engine
// uses the null ones below, which take everything and do nothing.
//
// Main thread only.

#include "model/CommonTypes.h"

#include <QString>

#include <cstdint>

class TQOR_Group;
class TQOR_Heat;
class TQOR_Section;

// The race items the engine posts for the client interfaces.
class IRace_Dispatcher {
public:
    virtual ~IRace_Dispatcher() = default;
    // Item 400: the race state by its name.
    virtual void PostRaceState(TRaceState state) {}
    // Item 300: race clock length, elapsed and remaining seconds.
    virtual void PostRaceTime(uint32_t raceSeconds, uint32_t elapsedSeconds, uint32_t remainingSeconds) {}
    // Item 303: after-time seconds left.
    virtual void PostAfterTime(uint32_t seconds) {}
    // Item 304: divergence from the time schedule.
    virtual void PostScheduleDivergence(uint32_t seconds, TScheduleState state) {}
    // Item 401 and the main window's finished notice: a driver took its
    // finishing passing.
    virtual void PostRaceFinished(uint32_t carNumber, uint32_t pilotNumber) {}
    // Item 200: the live ranking of the group.
    virtual void PostGroupResults(const TQOR_Group &group) {}
    // Item 502: one counted lap.
    virtual void PostLapData(const QString &name, const QString &firstName, uint32_t carNumber, uint32_t absoluteTime,
                             uint32_t lapTime, int32_t lapNumber)
    {
    }
    // Item 500: a loop was passed.
    virtual void PostLoopPassed() {}
    // Not an item: the main window's notice that a driver joined the heat
    // on the fly, with its car number.
    virtual void PostParticipantAdded(uint32_t carNumber) {}
    // Item 301: the countdown's seconds left; 0 when it stopped.
    virtual void PostCountdown(int seconds) {}
    // Item 201: the heat the race window prepared: the group, the section's
    // display name, the best-N count and whether best-N rating is on, the
    // heat number and the window's caption.
    virtual void PostGroupInfo(const TQOR_Group &group, const QString &sectionName, int bestCount, bool bestN,
                               int heatNumber, const QString &caption)
    {
    }
    // Item 302: the lock time of the group's track scheme, in milliseconds.
    virtual void PostOffTime(uint32_t lockTimeMs) {}
    // Item 203: the day's lap record: the driver's name, the best-lap text,
    // its kind and the laps; empty texts and 0 when there is none.
    virtual void PostRecordInfo(const QString &name, const QString &bestLap, int kind, int laps) {}
    // Item 402: the start mode of the prepared heat.
    virtual void PostRaceMode(uint8_t startMode) {}
    // Item 403: the rating scheme of the prepared heat.
    virtual void PostRatingScheme(uint8_t ratingScheme) {}
    // Items 100 and 602: the loaded event's 64-bit key.
    virtual void PostEventData(int64_t eventKey) {}
};

// The heat reports and rankings the engine asks for when a heat closes.
// Every call sets outFile to the page it wrote, "-" when it wrote none, and
// answers false on a failure.
class IRace_ReportWriter {
public:
    virtual ~IRace_ReportWriter() = default;
    virtual bool MakeOnlineRaceReport(const QString &reportName, const QString &caption, TQOR_Section &section,
                                      TQOR_Group &group, uint8_t ratingScheme, QString &outFile)
    {
        outFile = QStringLiteral("-");
        return true;
    }
    // Race type 1 to 4: the heat's result page.
    virtual bool MakeHeatReport(TGroupType raceType, TQOR_Section &section, TQOR_Group &group, TQOR_Heat *heat,
                                uint8_t ratingScheme, QString &outFile)
    {
        outFile = QStringLiteral("-");
        return true;
    }
    // Race type 1 to 4: the section's ranking page of the phase.
    virtual bool MakeSectionRanking(TGroupType raceType, TQOR_Section &section, int variant, QString &outFile)
    {
        outFile = QStringLiteral("-");
        return true;
    }
};

// The timing decoders at a heat start.
class IRace_DecoderControl {
public:
    virtual ~IRace_DecoderControl() = default;
    // Gets the decoders ready for a heat (forgets the last heat's start).
    virtual void PrepareHeatStart() {}
    // Takes the decoders' time as the heat's start for the start mode.
    virtual void SyncDecoderTime(uint8_t startMode) {}
};

// The race window as the race manager calls it back; the race window
// controller installs itself while a heat window is open.
class IRace_RaceWindow {
public:
    virtual ~IRace_RaceWindow() = default;
    // The race clock or the after time changed.
    virtual void OnTimeChanged() {}
    // The scheduled start's countdown begins with that many seconds.
    virtual void OnCountdown(int seconds) {}
    // The race time is over.
    virtual void OnRaceOver() {}
    // Every driver of the heat has finished.
    virtual void OnAllFinished() {}
    // The divergence from the time schedule in its "+hh:mm:ss" form.
    virtual void ShowDivergence(const QString &text) {}
    // The caption over the remaining time.
    virtual void SetRemainingTimeCaption(const QString &caption) {}
    // The wait cursor and the report progress while a heat is closed.
    virtual void ShowReportProgress(bool on) {}
    virtual void SetProgressText(const QString &text) {}
};

// The null ones: the engine's default until the core installs others.
IRace_Dispatcher &NullRaceDispatcher();
IRace_ReportWriter &NullReportWriter();
IRace_DecoderControl &NullDecoderControl();
