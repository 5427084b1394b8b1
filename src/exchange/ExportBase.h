#pragma once
// The export chain: TExportBaseFile > TExportCSVFile > TExportXMLFile >
// TExportQORFile > TExportFactory, one object (the factory) that the data
// manager keeps for the life of the program. This level holds what every
// writer shares: the four notifications the export wizard follows, the run's
// counters and job, the value forms, and the run control.
//
// A run writes its result file whole or not at all. The writers raise
// TExportError for a failure with its cause and TExportCancelled when the
// user cancelled (CheckStop, called between rows and files); the factory
// catches both, removes what the run left in Temp/ and answers false.
//
// Main thread only. The long loops call Yield, which lets the window's
// events run at most every 50 ms.

#include "exchange/ExchangeRun.h"
#include "exchange/ImportHost.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>

class TDataExport;
class TQOR_Event;

// A failure of an export run; the text says why (in the user's language or
// naming the file).
class TExportError : public std::runtime_error {
public:
    explicit TExportError(const QString &text);
    const QString &Text() const { return m_text; }

private:
    QString m_text;
};

// The user cancelled the run.
class TExportCancelled : public TExportError {
public:
    // "The export was cancelled." in English.
    TExportCancelled();
    // With the text in the user's language.
    explicit TExportCancelled(const QString &text);
};

class TExportBaseFile {
public:
    using TProgressEvent = std::function<void(int32_t position, int32_t maximum)>;
    using TStatusEvent = std::function<void(const QString &text)>;
    using TCounterEvent = std::function<void(int32_t count)>;
    using TFinishedEvent = std::function<void()>;

    explicit TExportBaseFile(TImportServices services);
    virtual ~TExportBaseFile();
    TExportBaseFile(const TExportBaseFile &) = delete;
    TExportBaseFile &operator=(const TExportBaseFile &) = delete;

    // Each level resets its own state after the level below it (the base:
    // the three counters).
    virtual void Reset();

    const TImportServices &Services() const { return m_services; }

    // ---- Notifications (fired only while assigned) ------------------------
    TProgressEvent OnProgress;
    TStatusEvent OnStatus;
    TCounterEvent OnCounter;
    // The run has ended with its file written.
    TFinishedEvent OnFinished;
    // Detaches all four (the wizard calls it before it goes).
    void ClearEvents();

    // ---- Run state --------------------------------------------------------
    uint32_t StepCounter = 0;
    int32_t StepTotal = 0;
    // Records (table and XML runs) or files (archive runs) written.
    int32_t RecordCounter = 0;
    TDataExport *Job() const { return m_job; }
    void SetJob(TDataExport *job) { m_job = job; }
    // The full path of the file the last successful run wrote.
    QString ResultFile;

    // ---- Value forms ------------------------------------------------------
    // Typed "0"/"1"; display: the [Format] True and False words ("Ja",
    // "Nein").
    QString FormatBoolean(bool value, bool typed) const;
    // Typed "dd.mm.yyyy"; display: the [Format] Date pattern; "01.01.1970"
    // for a date that cannot be formatted.
    QString FormatDate(bool typed, const QDateTime &date) const;
    // Typed "hh:mm:ss"; display: the [Format] Time pattern; "00:00:00" for a
    // time that cannot be formatted.
    QString FormatTime(bool typed, const QDateTime &time) const;

    // ---- Notifications of the writers -------------------------------------
    // OnStatus with: Exporting "name".
    void NotifyExporting(const QString &name);
    // OnStatus with "Loading active Event...".
    void NotifyLoadingEvent();
    // Record counter + 1; OnProgress (position, maximum); OnCounter; then
    // Yield and CheckStop.
    void RecordStep(int32_t position, int32_t maximum);
    // Step counter + 1; with countsFile the record counter + 1 and
    // OnCounter; OnProgress (step counter, step total); then Yield and
    // CheckStop.
    void Step(bool countsFile);

    // The active event: the first event of the master data that is not
    // archived; none when there is none.
    TQOR_Event *FindActiveEvent() const;
    // Makes the active event the one the race manager has open (loading it
    // through the host when no event is open). False without an active
    // event, when loading fails, or when another event is open (the event
    // tables then hold that one).
    bool EnsureActiveEvent();

    // ---- Run control ------------------------------------------------------
    // Asks the running export to stop at the next row or file; any thread.
    void RequestStop();
    bool StopRequested() const;
    // Raises TExportCancelled when a stop was asked for.
    void CheckStop() const;
    // Zeroes the stop flag (a run starts).
    void ClearStop();
    // Lets the window's events run (the host's ProcessEvents) when 50 ms
    // have passed since the last time, or at once with force.
    void Yield(bool force = false);
    // The language text of that id (the id form when there are no texts).
    QString Text(int textId) const;

private:
    TImportServices m_services;
    TDataExport *m_job = nullptr;
    TRunPacer m_pacer;
};
