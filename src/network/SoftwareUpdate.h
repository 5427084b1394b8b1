#pragma once
// The software update check: once per run, shortly after start-up, a
// worker thread reports the running version to the update server, asks
// which updates it offers and, when a newer program is offered, posts a
// notice to the main window. The wizard asks the same questions again on
// its own connection and its own copy of the answer (TUpdateCheck), so
// the thread and the wizard never share a handle or an answer.
//
// Without a server address nothing is ever sent.

#include "platform/WorkerThread.h"

#include "common/IniText.h"
#include "network/CurlTransfer.h"
#include "network/UpdatePackages.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

struct TSoftwareUpdateSettings {
    // [Update] ServerAddress, e.g. "https://update.example.org"; the
    // scripts are below "<address>/script/". Empty: nothing is sent.
    QString ServerAddress;
    // The running program's file version ("2.0.1.93").
    QString FileVersion;
    // The core has started (nothing is sent before).
    std::function<bool()> CoreStarted;
    // The HTTP manager's connection test.
    std::function<bool()> IsInternetConnected;
    // Posts the new-version notice text (kind 2, title "SoftwareUpdate").
    std::function<void(const QString &text)> PostNotice;
    // GUI text 11008 with one "%s"; empty: the built-in English sentence.
    std::function<QString()> NoticeFormat;
    TTransferLimits Limits{10000, 30000, 1 << 20};
    int StartDelayMs = 1500;
};

// One client of the update scripts with its own answer. Blocking: run it
// off the main thread.
class TUpdateCheck {
public:
    explicit TUpdateCheck(TSoftwareUpdateSettings settings);
    ~TUpdateCheck();

    // "<address>/script/"; empty without an address.
    QString ScriptBase() const;
    // Version part 0..3 of the file version; "0" when missing.
    QString GetVersionPart(int index) const;
    // "AppType=20&MajorID=..&MinorID=..&ReleaseID=..&CompilationID=..".
    QString VersionQuery() const;

    bool ReportVersion();
    bool CheckForUpdates();
    bool TestConnectivity();
    void LoadAnswer(const QString &text);
    // Loads an update package file (*.upc); false when it cannot be read.
    bool LoadPackageInfo(const QString &path);

    const TIniText &Answer() const { return m_answer; }
    // The text the answer was parsed from (to hand a copy to another thread).
    const QString &AnswerText() const { return m_answerText; }
    const TUpdateOffer &Offer() const { return m_offer; }
    // "v%d.%d.%d.%d" of [Version].
    QString NewVersionText() const;
    QString NoticeText() const;
    // Stops a request in flight and refuses every later one; any thread.
    void Cancel() { m_cancel = true; }
    // The cause of the last failed request, for the wizard's log.
    QString LastError() const { return m_lastError; }

private:
    bool Request(const QString &script, const QString &query, QString &body);

    TSoftwareUpdateSettings m_settings;
    TNet_Transfer m_transfer;
    std::atomic<bool> m_cancel{false};
    TIniText m_answer;
    QString m_answerText;
    TUpdateOffer m_offer;
    QString m_lastError;
};

class TCore_SoftwareUpdate : public TCore_WorkerThread {
public:
    explicit TCore_SoftwareUpdate(TSoftwareUpdateSettings settings = {});
    ~TCore_SoftwareUpdate() override;

    // Settings as the core knows them once started (before Resume).
    void SetSettings(const TSoftwareUpdateSettings &settings);
    TSoftwareUpdateSettings Settings() const;
    // A copy of the thread's last answer (the wizard takes its own).
    TIniText LastAnswer() const;
    // True once the single pass ran (sent or not).
    bool PassDone() const { return m_passDone.load(); }

protected:
    void Execute() override;

private:
    mutable std::mutex m_lock;
    TSoftwareUpdateSettings m_settings;
    QString m_lastAnswerText;
    std::atomic<bool> m_passDone{false};
};
