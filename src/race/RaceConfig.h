#pragma once
// The race configuration: the race settings of the installation, kept in
// Config/Race/RaceConfig.ini below the program folder, a running key counter
// for temporary (dummy) pilots, and switches that live only while the
// program runs.
//
// The core creates one at start-up, loads it and saves it whole at shut-down;
// the race-control settings save it after editing. The race engine and the
// race dialogs read the public fields.
//
// File rules:
// - Every stored key is one entry of the settings table (RaceConfig.cpp): a
//   missing or unreadable key reads as the table's default. Booleans are
//   written "1" and "0"; integers are decimal; the free race's race time is
//   written "hh:mm:ss" and read in that form or as a day fraction (0.0034722
//   is five minutes), as older files hold it.
// - VoiceEnabled, VirtualUser and both ConsiderDelayTime keys are written at
//   every save but never read: they start false at every start.
// - The file is read whole and written back whole, so keys and sections the
//   program does not know keep their values and their place. An 8-bit file
//   is turned into UTF-16 on loading; a UTF-8 file with a byte-order mark
//   and a UTF-16 file without one are read as well.
// - A key whose text reads as the value the program holds keeps its text as
//   it stands: another spelling of it ("YES" for "1"), and a value the
//   program does not take (out of its range, no number), on whose default
//   it runs, survive every save until the value is changed. A save that
//   would change nothing does not write the file.
// - A file that exists but cannot be read (a folder in its place, no read
//   permission) gives the defaults, is never written over, and says so once
//   the system messages exist (ReportUnreadable).
// - A few setters write their one key at once. Every write, whole or single
//   key, that fails (its folder cannot be created, the disk is full) leaves
//   the file as it was, changes only the memory, returns false and is
//   reported through the services (SetServices): which file and why.
//
// The lock time is not kept here: it is the lock time of the active
// section's track scheme, which the race manager knows (SetActiveSection).
//
// Main thread only.

#include "platform/SaveFailures.h"

#include <QString>
#include <QTime>

#include <cstdint>
#include <functional>

class TIniFile;
class TQOR_Section;
template <class Owner>
class TIniTable;

// The seeding settings of one arrangement: the race wizard's, and those of
// practice, training and qualifying.
struct TRace_ArrangementSettings {
    // Seeding avoids drivers on conflicting frequencies in one group.
    bool FrequencyCheck = true;
    // Seeding avoids a driver and their mechanic in one group.
    bool MechanicCheck = false;
    // The placement direction: the best driver goes to the last group.
    bool BestPilotLastGroup = true;
    bool MixGroupArrangement = false;
    // The arrangement mode of the seeding.
    int Arrangement = 0;
    // Pilot numbers given consecutively.
    bool ConsecutivelyPilotNr = false;
};

class TCore_RaceConfig {
public:
    // The lock time without an active section, and of a section without a
    // track scheme.
    static constexpr uint16_t kDefaultLockTime = 10000;
    // The first dummy-pilot key; every key above marks a temporary pilot.
    static constexpr int kFirstDummyPilotKey = 100000000;

    // programFolder (with or without a trailing '/'): where the default file
    // and the import and export folders lie. Every field starts at its
    // table default; the in-memory switches start as listed below.
    explicit TCore_RaceConfig(const QString &programFolder);
    TCore_RaceConfig(const TCore_RaceConfig &) = delete;
    TCore_RaceConfig &operator=(const TCore_RaceConfig &) = delete;

    // The default file: <program folder>Config/Race/RaceConfig.ini.
    QString DefaultFileName() const;
    // The file every later write goes to: the one loaded last, else the
    // default file.
    const QString &FileName() const { return m_fileName; }

    // Remembers the file and reads every key that is read; a missing file or
    // key gives the defaults. The in-memory switches and the write-only keys
    // keep their values. False when the file exists but could not be read:
    // every key has its default then.
    bool Load(const QString &fileName);
    // The last Load found its file but could not read it.
    bool ReadFailed() const { return m_readFailed; }
    // After a Load that could not read its file: says so as an error system
    // message titled "Race Configuration" and as an error line of the System
    // log, naming the file. Nothing after a Load that read its file (or
    // found none).
    void ReportUnreadable(const TCore_PlatformServices &services) const;
    // SaveTo the remembered file.
    bool Save();
    // Writes every key of the table into the file (read first, so that
    // unknown keys stay). False when it cannot be written, which is reported
    // (title "Race Configuration").
    bool SaveTo(const QString &fileName);

    // Where failed saves are reported; none until set.
    void SetServices(TCore_PlatformServicesSource services) { m_services = std::move(services); }
    // Gives the section whose heat runs (the race manager's), or none. Until
    // set there is no active section.
    void SetActiveSection(std::function<TQOR_Section *()> activeSection) { m_activeSection = std::move(activeSection); }

    // The next key for a temporary pilot: DummyPilotKey + 1, written at once
    // as [DummyPilot] Key so that the sequence continues after a restart.
    int NextDummyPilotKey();

    // The lock time in ms: the active section's track-scheme off time;
    // kDefaultLockTime without an active section or without its scheme.
    uint16_t GetLockTime() const;
    // Sets the off time of the active section's track scheme (the scheme's
    // rules: below 50 counts as seconds, at least 500 ms) and stores the
    // scheme; nothing without an active section or scheme. Database errors
    // reach the caller.
    void SetLockTime(uint16_t milliseconds);

    // Set the value and Save the whole file.
    bool SetVirtualUser(bool flag);
    bool SetOnlineRaceTime(const QTime &time);

    // Set the value and write that one key at once.
    bool SetHost(const QString &host);
    bool SetBlock(const QString &block);
    bool SetCurrency(const QString &currency);
    bool SetTransponderSet(const QString &transponderSet);
    // The default event type of the race wizard and the event
    // administration; read at load and written with the whole file as well.
    bool SetEventType(const QString &eventType);
    bool SetNavPanelWidth(int width);

    // ExportPath with a trailing '/' when it is set and the folder exists,
    // else <program folder>Export/.
    QString GetExportPath() const;
    // ImportPath as stored (no separator added) when it is set and the folder
    // exists, else <program folder>Import/.
    QString GetImportPath() const;
    // The marks of a lost and of a medium car, without blanks at the ends.
    QString GetLostFlag() const { return LostFlag.trimmed(); }
    QString GetMediumFlag() const { return MediumFlag.trimmed(); }

    // ---- Stored: [General] ----
    // Club transponder sets in use: passings are also looked up in the
    // active club transponder set.
    bool ClubTxEnabled = false;
    // The announcement switch; written only, starts false.
    bool VoiceEnabled = false;
    // Written only, starts false.
    bool VirtualUser = false;

    // ---- Stored: [Defaults] ----
    QString TransponderSet;
    QString Host;
    QString Block;
    QString Currency;
    QString EventType;

    // ---- Stored: [Race] ----
    bool AutoRaceMode = false;
    // Tolerance in ms above the medium lap time before a car is marked
    // medium.
    int MediumTime = 0;
    QString MediumFlag;
    // Time in ms after which a car is marked lost.
    int LostTime = 0;
    QString LostFlag;
    // A lost car counts as finished in the all-finished check.
    bool FinishMode = false;
    // Trend threshold in ms.
    int TrendOffset = 0;
    // Start value in s of the race window's countdown.
    int Countdown = 0;

    // ---- Stored: [Arrangement], [SingleStart], [GroupStart] ----
    bool TransponderLookup = false;
    // 2 restarts the race clock only at the first start of a heat.
    int SingleStartMode = 0;
    // Written only, starts false.
    bool SingleStartConsiderDelayTime = false;
    int GroupStartMode = 0;
    // Written only, starts false.
    bool GroupStartConsiderDelayTime = false;

    // ---- Stored: [Reports], [RankingList], [...RankingList] ----
    bool UseTimeScheduleOrder = false;
    bool ShowInfoMessage = false;
    bool LapListSorted = false;
    bool PrintLapPosition = false;
    int Top10TableSize = 0;
    // Wet heats rated apart.
    bool WetRating = false;
    // 0 or 1.
    uint16_t CompareByPointsMode = 0;
    bool PracticeIncludeAllPilots = false;
    bool TrainingIncludeAllPilots = false;
    bool QualyIncludeAllPilots = false;

    // ---- Stored: [FormSetup] (pixels) ----
    int NavPanelWidth = 0;
    int TrainingTreeWidth = 0;
    int QualyTreeWidth = 0;
    int FinalTreeWidth = 0;

    // ---- Stored: [DummyPilot], [Datamanagement], [Auxiliary], [Participant] ----
    // The last key given to a temporary pilot.
    int DummyPilotKey = 0;
    QString ImportPath;
    QString ExportPath;
    bool OfftimeMsg = false;
    bool FrequencyCheck = false;
    // Whose racing licence counts: 1 the person's, 2 the registration's, 3 as
    // the section requires.
    int LicenceMode = 0;
    int SortOrder = 0;

    // ---- Stored: [OnlineRace] (the free race) ----
    int OnlineDelayTime = 0;
    QTime OnlineRaceTime;
    int OnlineRaceStart = 0;
    int OnlineRatingScheme = 0;

    // ---- Stored: [Timeout], [TimeSchedule], [ReportSettings] ----
    int TimeoutTime = 0;
    bool TimeoutStartCountdown = false;
    // Heats started automatically by the time schedule.
    bool AutoStarting = false;
    // Bit 0 practice, bit 1 training, bit 2 qualifying, bit 3 final.
    uint16_t AutoStartingMode = 0;
    bool UsePilotName = false;
    bool HideCarNumber = false;

    // ---- Stored: the four arrangements ----
    TRace_ArrangementSettings RaceWizard;
    TRace_ArrangementSettings PracticeArrangement;
    TRace_ArrangementSettings TrainingArrangement;
    TRace_ArrangementSettings QualyArrangement;

    // ---- Stored: [LED] of the race window ----
    int LedContrast = 0;
    QString LedColor;
    QString LedBackground;

    // ---- In memory only, set by the race-control settings ----
    bool HideCountdown = true;
    // Heats closed by the race manager are marked confirmed.
    bool AutoConfirmHeat = false;
    bool SortByForecast = false;
    bool CorrectionPanels = false;
    // The signal warnings of the lap entry.
    bool LapMonitoring = false;
    bool HitsMonitoring = false;
    int HitsLevel = 0;
    bool BatteryMonitoring = false;
    int BatteryLevel = 0;

    // ---- In memory only, off at start ----
    bool DisplayDivergence = false;
    // The schedule-integration switch.
    bool ScheduleIntegration = false;
    bool AutoFinalizeHeat = false;
    bool AutoConfirmBestTimes = false;
    bool AutoResultPrinting = false;
    bool AutoRankingPrinting = false;
    bool AutoSelectHeat = false;
    bool AutoCountdown = false;
    int ScheduleDelaySeconds = 0;
    bool UseScheduleDelay = false;
    // 1 skip, 2 confirm.
    int BestTimesMode = 0;
    // 1 skip, 2 print.
    int PrintingMode = 0;
    // 1 per event, 2 per section.
    int SeriesMode = 0;
    bool PrintInBackground = false;
    int CountdownSeconds = 0;
    // 1 after printing, 2 after confirmation.
    int HeatSelectMode = 0;
    int HeatSelectDelay = 0;
    // Pilot numbers shown and sent instead of car numbers.
    bool UsePilotNumbers = false;
    bool CheckPilotNumbers = false;
    bool DisplayMessage = false;
    // 10, 100 or 1000.
    int LapFormat = 0;
    // 1 name, 2 first name, 3 name first name, 4 first name name.
    int NameFormat = 0;
    bool TeamPrintMenu = false;
    bool TeamSummary = false;
    bool TeamDataInterface = false;

private:
    // The table of every stored key (section, key, field, default, use), in
    // the order a new file gets them.
    static const TIniTable<TCore_RaceConfig> &Settings();

    // Writes the one key of the table at once; false when the file cannot
    // be written (reported).
    bool WriteKey(const QString &section, const QString &key);
    // Writes the entry's value into the file, unless the file holds the key
    // with a text that reads as that very value.
    template <class Entry>
    void WriteEntry(const Entry &entry, TIniFile &file) const;
    // Writes the file, reporting a failure; nothing when its text is still
    // the text it was read with (before).
    bool Write(TIniFile &file, const QString &before);
    TQOR_Section *ActiveSection() const { return m_activeSection ? m_activeSection() : nullptr; }

    QString m_programFolder;
    QString m_fileName;
    bool m_readFailed = false;
    TCore_PlatformServicesSource m_services;
    std::function<TQOR_Section *()> m_activeSection;
};
