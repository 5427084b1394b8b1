#pragma once
// The package downloaders of the software update and their manager.
//
// A downloader fetches one remote file at a time on its own worker thread:
// TFtpDownloader over FTP (active mode), TSecureFtpDownloader over SFTP and
// THttpDownloader from the update server's package address. The caller
// (the update wizard) works in this order for each file:
//
//     Connect, ChangeDirectory, LocateFile, StartDownload,
//     ... wait for IsDone() (a signal-free poll from a timer) ...,
//     Result(), the target file or Bytes(), Reset();
//
// and Disconnect at the end. Connect, ChangeDirectory, LocateFile, Reset
// and Disconnect run on the caller's thread and may block up to the
// connect time-out; they are never called while a download runs.
// Download runs on the downloader's thread; Cancel stops it (and a
// connection attempt) from any thread.
//
// A download with a target file writes "<target>.part" and renames it to
// the target only when it is complete and the verifier (when one is set)
// accepts it; a failed, refused, cancelled or stalled download leaves
// neither file behind (an earlier file of that name stays as it was).
// Without a target the bytes stay in memory (Bytes()).
//
// A Cancel stays in force until ClearCancel: Connect, ChangeDirectory,
// LocateFile and Reset never forget it, so a Cancel that lands before the
// caller's worker reaches them still counts. The caller clears it when the
// user starts a new step (and StartDownload does for its download).

#include "platform/WorkerThread.h"

#include "network/CurlTransfer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

// What every downloader needs of the program.
struct TDownloaderSettings {
    // Program folder, ending with '/': Config/Key/known_hosts and Temp/.
    QString ProgramFolder;
    // Update server address ([Update] ServerAddress) for the HTTP
    // downloader; empty: it sends nothing.
    QString ServerAddress;
    TTransferLimits Limits;
    // Tries of a connect and a download and the pauses between them
    // (tests shorten the pauses).
    int ConnectTries = 4;
    int ConnectPauseMs = 1500;
    int DownloadTries = 4;
    int DownloadPauseMs = 350;
    // Bytes received so far of the file being fetched; called on the
    // downloader's thread, at most every 100 ms and once at the end. The
    // core posts it to the main window as MainWindowMessage::DownloadProgress.
    std::function<void(int64_t received)> Progress;
};

class TBaseDownloader : public TCore_WorkerThread {
public:
    enum Kind : uint8_t { Ftp = 0, Sftp = 1, Http = 2, Base = 3 };
    enum LocateResult { Found = 0, LocateError = 1, NotFound = 2 };

    TBaseDownloader(QString name, TDownloaderSettings settings, Kind kind);
    ~TBaseDownloader() override;

    Kind DownloaderKind() const { return m_kind; }
    QString ErrorText() const;
    QString Host() const;
    QString FileName() const;

    // Opens the session (tries and pauses of the settings); a Cancel
    // before or during it gives false.
    virtual bool Connect(const QString &host, const QString &user, int port, const QString &password) = 0;
    virtual bool Disconnect() = 0;
    virtual bool ChangeDirectory(const QString &folder) = 0;
    // Remembers folder and file for the next download; Found when a listing
    // line names the file. A file name with "..", a separator or a drive, and
    // a folder that is absolute or has such a part, are refused (LocateError).
    // FTP: the folder counts from the current folder and becomes it; SFTP:
    // from the home folder; HTTP: from the package address.
    virtual int LocateFile(const QString &folder, const QString &fileName) = 0;

    // Where the next download goes; empty: into memory.
    void SetTargetFile(const QString &path);
    // Judges a complete "<target>.part" before it may replace the target;
    // runs on the downloader's thread with the downloader's cancel flag.
    // Empty: accepted; else the reason, which fails the download (no further
    // try) with that reason and deletes the .part. Reset removes it.
    using TVerifier = std::function<QString(const QString &partPath, const std::atomic<bool> *cancel)>;
    void SetVerifier(TVerifier verifier);
    // Starts the download of the located file on the thread (the thread is
    // started on the first call). False while one runs.
    bool StartDownload();
    // Stops a running download or connection attempt; any thread. It stays
    // in force (every later Connect, listing or download fails at once)
    // until ClearCancel or StartDownload.
    void Cancel();
    // Forgets an earlier Cancel: called where the user starts a new step,
    // before that step is handed to another thread. Not while a download
    // runs or once the downloader is stopping.
    void ClearCancel();
    bool IsDone() const { return m_done.load(); }
    bool IsTransferring() const { return m_transferring.load(); }
    // 0 done (or nothing to do), 1 failed, 2 before the first download.
    int Result() const { return m_result.load(); }
    // The cause of the last failed download, for the log.
    QString DownloadError() const;
    // The bytes of the last download without a target file.
    QByteArray Bytes() const;
    // Clears file name, folder, target, verifier, flags and the bytes (not
    // a Cancel).
    void Reset();

protected:
    // One download of the remembered file, with the tries and pauses of the
    // settings; 0 done or nothing to do, 1 failed.
    virtual int Download() = 0;
    void Execute() override;

    // For the subclasses.
    const TDownloaderSettings &Settings() const { return m_settings; }
    bool CancelRequested() const { return m_cancel.load(); }
    const std::atomic<bool> *CancelFlag() const { return &m_cancel; }
    // Retrieves url into the target file (via .part) or memory, with
    // progress and the settings' tries; sets DownloadError on failure.
    int Fetch(TNet_Transfer &transfer, const QString &url);
    // Logs control in at url with the settings' connect tries and pauses;
    // true when connected (entryPath: the server's folder after log-in).
    bool ConnectWithTries(TNet_Transfer &control, const QString &url, QString &entryPath);
    void SetErrorText(const QString &text);
    void SetHost(const QString &host);
    void Remember(const QString &folder, const QString &fileName);
    QString Folder() const;
    // Sleeps ms or until cancelled/stopped; false when cancelled.
    bool Pause(int ms);

private:
    TDownloaderSettings m_settings;
    const Kind m_kind;
    mutable std::mutex m_lock;
    std::condition_variable_any m_wake;
    bool m_jobPending = false;
    // From StartDownload until the result is out.
    bool m_busy = false;
    QString m_errorText, m_host, m_fileName, m_folder, m_target, m_downloadError;
    QByteArray m_bytes;
    TVerifier m_verifier;
    std::atomic<bool> m_done{false}, m_transferring{false}, m_cancel{false};
    std::atomic<int> m_result{2};
    // A stop request cancels a running transfer, connect or pause.
    std::unique_ptr<std::stop_callback<std::function<void()>>> m_onStop;
};

class TFtpDownloader : public TBaseDownloader {
public:
    explicit TFtpDownloader(TDownloaderSettings settings);
    ~TFtpDownloader() override;
    bool Connect(const QString &host, const QString &user, int port, const QString &password) override;
    bool Disconnect() override;
    // The initial folder (after log-in) followed by folder, one trailing
    // "/" removed.
    bool ChangeDirectory(const QString &folder) override;
    int LocateFile(const QString &folder, const QString &fileName) override;
    QString InitialFolder() const;
    QString CurrentFolder() const;

protected:
    int Download() override;

private:
    struct TState;
    std::unique_ptr<TState> m_state;
};

class TSecureFtpDownloader : public TBaseDownloader {
public:
    explicit TSecureFtpDownloader(TDownloaderSettings settings);
    ~TSecureFtpDownloader() override;
    // Port 0 means 22. Host keys live in Config/Key/known_hosts: an unknown
    // key is stored, a changed one refuses the connection.
    bool Connect(const QString &host, const QString &user, int port, const QString &password) override;
    bool Disconnect() override;
    bool ChangeDirectory(const QString &folder) override;
    int LocateFile(const QString &folder, const QString &fileName) override;
    QString HomeFolder() const;
    QString CurrentFolder() const;

protected:
    int Download() override;

private:
    struct TState;
    std::unique_ptr<TState> m_state;
};

class THttpDownloader : public TBaseDownloader {
public:
    explicit THttpDownloader(TDownloaderSettings settings);
    ~THttpDownloader() override;
    // The update server's connectivity test; false without an address.
    bool Connect(const QString &host, const QString &user, int port, const QString &password) override;
    bool Disconnect() override { return false; }
    bool ChangeDirectory(const QString &) override { return true; }
    int LocateFile(const QString &folder, const QString &fileName) override;

protected:
    int Download() override;
};

class TCore_FtpManager {
public:
    explicit TCore_FtpManager(TDownloaderSettings settings = {});
    ~TCore_FtpManager();
    TCore_FtpManager(const TCore_FtpManager &) = delete;
    TCore_FtpManager &operator=(const TCore_FtpManager &) = delete;

    // The downloader of the kind (0 FTP, 1 SFTP, 2 HTTP), created on first
    // request; null for other kinds.
    TBaseDownloader *GetDownloader(int kind);
    // Cancels and stops every downloader, then frees them.
    void Clear();
    // The progress sink handed to downloaders created from now on.
    void SetProgress(std::function<void(int64_t received)> progress);
    void SetServerAddress(const QString &address);

private:
    std::mutex m_lock;
    TDownloaderSettings m_settings;
    std::vector<std::unique_ptr<TBaseDownloader>> m_downloaders;
};
