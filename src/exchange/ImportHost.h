#pragma once
// What the import chain needs of the program around it.
//
// The import chain sits below the core and the windows: the services it
// works on come in one bundle (TImportServices), and the few things only the
// core or the main window can do (a question box, closing dialogs, reloading
// the report engine, loading an event into the race manager, keeping the
// window alive) through IImportHost. Tests pass a fake host.
//
// Main thread only.

#include <QString>

#include <cstdint>

class ICore_SystemMessages;
class IMonotonicClock;
class ITextSource;
class TCore_ArchiveManager;
class TCore_EventHandle;
class TCore_LogManager;
class TCore_MasterData;
class TCore_Parameter;
class TCore_RaceConfig;
class TCore_RaceManager;
class TNexus_ServerEngine;

class IImportHost {
public:
    virtual ~IImportHost() = default;

    // Asks whether an event template of an archive is to be imported as a
    // copy (text 12544, buttons 104 and 105): true for the first button.
    virtual bool AskTemplateCopy() = 0;
    // Closes the master-data dialogs (ids 34, 20, 12, 14, 4, 19, 13, 44, in
    // that order, after the new-event wizard, which goes as on a confirmed
    // Cancel) and returns once they are closed, so nothing shows a list the
    // import is about to reload.
    virtual void CloseMasterDataDialogs() = 0;
    // Before a run that will load the master data again: whether the
    // dialogs that would lose unsaved work by it may go (the new-event
    // wizard with its unsaved event, asked as its Cancel asks). True when
    // there is none or the user agrees; nothing is closed here.
    virtual bool AskCloseUnsavedDialogs() { return true; }
    // Recreates and reloads the style sheets and the report template
    // configurations after report templates were imported.
    virtual void ReloadReportConfiguration() = 0;
    // The key of the event the race manager has open, 0 for none.
    virtual uint32_t OpenEventKey() const = 0;
    // Loads the event of that key into the race manager; false when that
    // failed (no event is open then).
    virtual bool LoadEventByKey(uint32_t eventKey) = 0;
    // Closes the event the race manager has open (nothing when none), before
    // an import archives it and replaces the event tables.
    virtual void CloseOpenEvent() = 0;
    // The run starts (true) or ends (false): the main window is disabled for
    // the run, as for an archive job, and enabled again.
    virtual void SetBusy(bool busy) = 0;
    // Lets pending window events run, so the import dialog repaints and its
    // Cancel button works. The chain calls it at most every 50 ms.
    virtual void ProcessEvents() = 0;
    // Progress of loading the hidden persons (loaded so far, total).
    virtual void HiddenPersonsProgress(int loaded, int total) = 0;
};

// The services of the import and the export chain, filled by the core (or a
// test) once they exist. Every pointer but the optional ones must be set
// before a run.
struct TImportServices {
    // The program folder, with a trailing '/'.
    QString ProgramFolder;
    TNexus_ServerEngine *Engine = nullptr;
    TCore_MasterData *MasterData = nullptr;
    TCore_Parameter *Parameter = nullptr;
    TCore_ArchiveManager *ArchiveManager = nullptr;
    TCore_LogManager *LogManager = nullptr;
    // The user-interface texts (status texts, messages).
    const ITextSource *Texts = nullptr;
    IImportHost *Host = nullptr;
    // Optional: the race manager (participants of the open event, the race
    // settings); none in tests that import master data only.
    TCore_RaceManager *RaceManager = nullptr;
    // Optional: where failures are reported ("Data Manager").
    ICore_SystemMessages *SystemMessages = nullptr;
    // Optional: the event bus (sender 8, kind 5 after an event import).
    TCore_EventHandle *EventBus = nullptr;
    // Optional: the clock of the 50 ms yield; none uses the system clock.
    IMonotonicClock *Clock = nullptr;
    // Optional: the race configuration, whose export path an export job
    // starts in and keeps; none starts in Export/ of the program folder.
    TCore_RaceConfig *RaceConfig = nullptr;
    // The program's file version (four dot-separated numbers) that an export
    // archive's index names; empty writes "1.0.0.0".
    QString ProgramVersion;
};
