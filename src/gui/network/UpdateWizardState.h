#pragma once
// The page flow and button states of the software update wizard, free of
// widgets so that the flow can be checked case by case. The controller
// feeds it the user's actions and the end of each piece of work, and puts
// Buttons() on the form after every change.
//
// Pages: 0 source, 1 package list, 2 download, 3 installation. Modes: 0
// download from the update server, 1 import of an update package file.

#include <QString>

#include <cstdint>

struct TUpdateWizardButtons {
    bool BackEnabled = false;
    bool NextEnabled = true;
    bool CancelEnabled = true;
    bool CancelVisible = true;
    bool CheckVisible = false;
    bool CheckEnabled = true;
    bool StartVisible = false;  // Download
    bool StartEnabled = true;
    bool ImportVisible = false;
    bool ImportEnabled = true;
    bool KeepEnabled = true;
    bool PackageFileEnabled = false;
    bool ProgressVisible = false;
};

class TUpdateWizardState {
public:
    // What the controller has to start after a page change.
    enum TWork { None, RunCheck, BuildFromFile, Download, Install };
    enum { DownloadMode = 0, ImportMode = 1 };

    int Page() const { return m_page; }
    int Mode() const { return m_mode; }
    bool CheckDone() const { return m_checkDone; }
    bool Busy() const { return m_busy; }
    const TUpdateWizardButtons &Buttons() const { return m_buttons; }

    // Next, Back, the Download and the Import button; each returns the work
    // the new page starts (None when the action does not apply now).
    TWork Next();
    TWork Back();
    TWork StartDownload();
    TWork StartImport();
    // Sets the page and applies its rules.
    TWork SetPage(int page);

    void ChooseMode(int mode);
    // The package file was chosen (path not empty).
    void ChoosePackageFile(bool chosen);
    bool PackageFileChosen() const { return m_fileChosen; }
    // Whether at least one package of the list is selected.
    void SetAnySelected(bool any);
    void SetCheckDone(bool done) { m_checkDone = done; }

    void EnterBusy();
    void LeaveBusy();
    // After a successful installation Cancel is hidden.
    void InstallationFinished() { m_buttons.CancelVisible = false; }

private:
    void UpdateStartButtons();

    int m_page = 0;
    int m_mode = DownloadMode;
    bool m_checkDone = false;
    bool m_busy = false;
    bool m_fileChosen = false;
    bool m_anySelected = false;
    TUpdateWizardButtons m_buttons;
};

// "[>] %s [%s]  %s" and its siblings: direction 0 sent, 1 received, 2 note;
// status 0 I, 1 E, 2 S, 3 F, else "-"; time as minutes:seconds.milliseconds
// of the given time of day (msecsOfDay).
QString FormatUpdateLogLine(const QString &text, int direction, int status, int msecsOfDay);
// Seconds as "%.2d:%.2d" minutes and seconds (minutes beyond 99 kept whole).
QString SecondsToClockText(int64_t seconds);

// The figures of the download page, kept apart from the labels.
class TDownloadMeter {
public:
    // A new download of all packages: total bytes, started at nowMs.
    void Start(int64_t totalSize, int64_t nowMs);
    // A new package starts: its stop-watch restarts.
    void StartPackage(int64_t nowMs);
    // A package is finished with these bytes.
    void PackageDone(int64_t bytes);
    // Bytes received of the current package; receivedTotal is the sum over
    // all selected packages (the current one included).
    void Progress(int64_t received, int64_t receivedTotal, int64_t nowMs);

    int64_t TotalSize() const { return m_total; }
    int64_t CompletedBytes() const { return m_completed; }
    int64_t ReceivedTotal() const { return m_receivedTotal; }
    // Bytes per second of the last speed update (0 before the first).
    int64_t Speed() const { return m_speed; }
    // "nn:ss" since the start.
    QString ElapsedText(int64_t nowMs) const;
    // Time left at the current speed; "00:00" while the speed is 0.
    QString RemainingText() const;
    QString SpeedText() const { return QString::number(m_speed / 1024); }
    QString ReceivedKbText() const { return QString::number(m_receivedTotal / 1024); }
    QString RemainingKbText() const { return QString::number((m_total - m_receivedTotal) / 1024); }

private:
    int64_t m_total = 0;
    int64_t m_completed = 0;
    int64_t m_receivedTotal = 0;
    int64_t m_startMs = 0;
    int64_t m_watchMs = 0;
    int64_t m_speed = 0;
    int64_t m_lastBytes = 0;
};
