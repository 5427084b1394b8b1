#pragma once
// What the race operation dialogs (the event loader, the qualifying and
// final race windows) need of the program around them beyond their dialog
// environment. The application object fills it and hands it over when it
// opens such a dialog; the dialogs sit below the application, so they reach
// its services through the callbacks here. The race manager is required;
// every other member may be left unset: a dialog then does without (no
// menus switched, no report printed, ...).
//
// Main thread only.

#include "gui/race/RaceGridColors.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QIcon;
class QWidget;
class ICore_SystemMessages;
class TCore_ArchiveManager;
class TCore_ChannelManager;
class TCore_MasterData;
class TCore_RaceConfig;
class TCore_RaceController;
class TCore_RaceManager;
class TFlow_LapList;
class TQOR_Group;
class TQOR_Heat;
class TQOR_Section;
class TRace_Overview;

// Printing and previewing a heat report.
class IRace_HeatReportPrinter {
public:
    virtual ~IRace_HeatReportPrinter() = default;
    // Lets the operator print the heat report file of the section (the
    // print dialog); the report kind is 5 practice, 6 training, 7
    // qualifying, 8 final.
    virtual void PrintHeatReport(QWidget *owner, TQOR_Section *section, const QString &fileName, int reportKind) = 0;
    // Opens a print preview of the file; a free-standing preview goes to
    // the report navigator.
    virtual void PreviewHeatReport(QWidget *owner, TQOR_Section *section, const QString &fileName,
                                   int reportKind) = 0;
    // The file the heat's result page is written to, named as report
    // production names it (by section, group and heat, the group's race type
    // choosing the phase); "-" when no page can be named.
    virtual QString HeatReportFileName(TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat) = 0;
    // Whether the section has a template configuration for the report kind
    // (the kinds as above); without one a heat report is not previewed.
    virtual bool HasReportConfiguration(TQOR_Section *section, int reportKind) = 0;
};

// The senders the race dialogs name in their system messages.
inline QString RaceManagerTitle() { return QStringLiteral("Race Manager"); }
inline QString ReportManagerTitle() { return QStringLiteral("Report Manager"); }

struct TRaceDialogContext {
    TCore_RaceManager *RaceManager = nullptr;
    TCore_MasterData *MasterData = nullptr;
    TCore_RaceConfig *RaceConfig = nullptr;
    TCore_RaceController *RaceController = nullptr;
    ICore_SystemMessages *SystemMessages = nullptr;
    TRace_Overview *Overview = nullptr;
    IRace_HeatReportPrinter *ReportPrinter = nullptr;
    // The core's current section: the section whose reports are printed
    // (its track heads the printed pages). Unset: nobody is told.
    std::function<void(TQOR_Section *section)> SetCurrentSection;
    // Gives a new lap-list window what it prints with (its detail lap page
    // maker and print dialog); unset: the lap list cannot print.
    std::function<void(TFlow_LapList &laps)> PrepareLapList;
    // The event archive: the online race window empties the event tables
    // through it before a free race (unset: it cannot open).
    TCore_ArchiveManager *ArchiveManager = nullptr;

    // The security manager: the menus and caption of an open event, and the
    // race window that runs (switches the other race kinds off).
    std::function<void()> EventOpened;
    // The menus and caption return to the state without an event.
    std::function<void()> EventClosed;
    std::function<void(bool running)> SetQualyRaceRunning;
    std::function<void(bool running)> SetFinalRaceRunning;
    std::function<void(bool running)> SetOnlineRaceRunning;

    // The main window's handler slots for its messages: a race window fills
    // them while it is open and empties them (passes an empty function)
    // before it goes.
    std::function<void(std::function<void(int64_t carNumber)> handler)> SetCarFinishedHandler;
    std::function<void(std::function<void(int64_t sectionKey, int raceType)> handler)> SetTableChangedHandler;
    std::function<void(std::function<void(int64_t value, bool assigned)> handler)> SetParticipantChangedHandler;


    // The program's image list by index (heat-tree nodes, menu actions);
    // unset: no icons.
    std::function<QIcon(int index)> Images;

    // The application's openers.
    std::function<void()> OpenEventOverview;
    // The administration dialogs, each opened at the item of that key (the
    // event overview's buttons); a track administration at the organiser
    // and, when not 0, the track.
    std::function<void(uint32_t eventKey)> OpenEvent;
    std::function<void(uint32_t setKey)> OpenTransponderSet;
    std::function<void(uint32_t hostKey, uint32_t trackKey)> OpenTrackAdministration;
    std::function<void(uint32_t sectionKey)> OpenSection;
    std::function<void(uint32_t ruleKey)> OpenRule;

    // The race engine's frequency look-up (the frequency settings show
    // channels with it); none: channels show 0.
    TCore_ChannelManager *ChannelManager = nullptr;
    // Takes a free-standing lap-list window over; the core keeps it until
    // it is closed. Unset: the window is freed at once.
    std::function<void(std::unique_ptr<TFlow_LapList> window)> RegisterLapListWindow;

    // The client interfaces' start pages of the event (rebuilt after a
    // load); false when they could not be written.
    std::function<bool()> BuildWebStartPages;
    // The report navigator's trees for the event just loaded.
    std::function<void()> ShowReportsOfLoadedEvent;

    // The live grid's colours of the configuration ([RaceGridColors]);
    // unset: their defaults.
    TRaceGridColorsProvider RaceGridColors;
};
