#pragma once
// The FTP uploader of the event's web pages: a worker thread that copies
// queued files to an FTP server, creating the remote folders it needs, and
// logs every step to its own log file in Logfile/FtpSync/.
//
// Once resumed, the thread waits StartDelayMs, then looks at its queue every
// PollMs (at once when a file is queued): with files waiting it connects
// (status "Connecting", then "Synchronizing"), uploads each into its remote
// folder below the server's log-in folder, and disconnects when the queue is
// empty ("Disconnecting", "Online"). A failed connection is reported once
// per attempt (ReportError) and tried again RetryPauseMs later; a file that
// cannot be uploaded after Tries attempts is logged and dropped.
//
// A remote path "a/b" (empty parts skipped: "a//b" is "a/b") is walked one
// folder at a time from the log-in folder, creating the missing ones. A
// walk that cannot reach the last folder fails, and nothing is uploaded:
// a file never lands in a folder other than its own.

#include "platform/WorkerThread.h"

#include "network/CurlTransfer.h"

#include <QString>

#include <functional>
#include <memory>

struct TUploadSettings {
    QString Host;
    int Port = 21;
    QString User;
    QString Password;
    bool Passive = false;
    // Also logs every change of the remote folder.
    bool DetailedLogging = false;
    // Logfile/FtpSync/ below the program folder ("LogFile [dd-mm-yyyy
    // hh.nn.ss].log"); empty: no log file.
    QString LogFolder;
    TTransferLimits Limits;
    int ConnectTries = 4;
    int ConnectPauseMs = 1500;
    // Attempts of each folder change, folder creation and upload.
    int Tries = 3;
    int StartDelayMs = 5000;
    int PollMs = 1000;
    int RetryPauseMs = 60000;
    // Status panel 7 of the main window (" FTP Sync: %s"), called only
    // when the status changes; the warning notice "FTP Sync" (8000 ms).
    // Both are called from the thread that runs the operation.
    std::function<void(const QString &panelText)> ShowStatus;
    std::function<void(const QString &text)> ReportError;
};

class TFtpUploader : public TCore_WorkerThread {
public:
    explicit TFtpUploader(TUploadSettings settings = {});
    ~TFtpUploader() override;

    // Takes effect at the next connection.
    void SetSettings(const TUploadSettings &settings);
    // Queues a local file for the remote folder path ("a/b"); the thread
    // uploads it. Any thread.
    void QueueUpload(const QString &localFile, const QString &remotePath);
    // How many queued uploads are waiting.
    int Pending() const;

    // The operations the thread uses, public for callers that run them
    // themselves (blocking; one at a time with the thread).
    bool Connect();
    bool Disconnect();
    bool IsConnected() const;
    bool ChangeRemotePath(const QString &remotePath);
    bool UploadFile(const QString &localFile, const QString &remotePath);
    // Both act in the current remote folder (the last one changed to).
    bool RemoteFolderExists(const QString &name);
    bool CreateRemoteFolder(const QString &name);
    void ShowStatus(const QString &status);
    QString ErrorText() const;
    // The server's folder after log-in ("/", "/home/x").
    QString BaseFolder() const;
    // The remote path last changed to, empty parts dropped ("a/b").
    QString CurrentRemotePath() const;
    // The folder the last change went to ("/home/x/a/b").
    QString CurrentRemoteFolder() const;
    // The log file's name (empty without a log folder).
    QString LogFile() const;

protected:
    void Execute() override;

private:
    struct TState;
    TUploadSettings Settings() const;
    void Log(const QString &line);
    void ReportError();
    void UploadStep();
    void CloseQuietly();

    std::unique_ptr<TState> m_state;
};
