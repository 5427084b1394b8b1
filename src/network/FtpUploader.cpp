/*
 * Moves queued local files to an FTP server through one transfer object that the worker thread and
 * direct callers share. QueueUpload stores a pair and wakes Execute, whose UploadStep connects,
 * hands the items to UploadFile one by one and disconnects. UploadFile first lets ChangeRemotePath
 * walk to the remote folder, and both need a successful Connect before them. OperationLock
 * serialises the network work, while smaller locks guard settings, reported state, queue and log,
 * so that the getters need not wait for a transfer. A stop request sets the cancel flag and ends
 * the retry loops.
 */
#include "network/FtpUploader.h"

#include "platform/LogFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include "network/SyncItem.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>

namespace {

// A name the FTP control connection can carry as one argument: no line
// breaks or other control characters (they would start a command of their
// own), no "/" inside one folder or file name.
bool IsSafeName(const QString &name) {
    if (name.isEmpty())
        return false;
    // The name "a\r\nb" fails at the carriage return (0x0D), while a space (0x20) and letters
    // beyond ASCII pass.
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == u'/')
            return false;
    return true;
}

// "/a//b/" gives {a, b}; an empty path or "/" gives no parts, which stands for the log-in folder
// itself.
QStringList PathParts(const QString &path) {
    return path.split(u'/', Qt::SkipEmptyParts);
}

} // namespace

struct TFtpUploader::TState {
    mutable std::mutex SettingsLock;
    TUploadSettings Settings;

    // One operation at a time: the thread's and a direct caller's.
    std::recursive_mutex OperationLock;
    // Used only with OperationLock held, as a session carries one operation at a time.
    TNet_Transfer Transfer;
    // Set by the stop callback and not taken back; Connect gives its address to the transfer, so
    // it has to live as long as the transfer.
    std::atomic<bool> Cancel = false;
    std::atomic<bool> Connected = false;

    // What the getters report.
    mutable std::mutex InfoLock;
    QString ErrorText;
    QString Status;
    QString BaseFolder = QStringLiteral("/");
    // The current remote folder as parts below the base folder.
    QStringList CurrentParts;
    // The remote path last reached; unset after a walk that stopped.
    QString CurrentRemotePath;
    // Tells the log-in folder (known, empty path) from a walk that stopped half-way (unknown),
    // which CurrentRemotePath alone could not.
    bool RemotePathKnown = false;

    struct TItem {
        QString LocalFile;
        QString RemotePath;
    };
    // Guards Queue and Woken together.
    mutable std::mutex QueueLock;
    std::condition_variable_any Wake;
    std::deque<TItem> Queue;
    // Remembers a QueueUpload that came while the thread was busy and not yet waiting; a bare
    // notify would be lost then.
    bool Woken = false;

    std::mutex LogLock;
    QString LogFileName;
    std::unique_ptr<TCore_Logfile> LogFile;

    // Only UploadStep touches it, on the worker thread, so it needs no lock. The initial value is
    // the clock's epoch, which lets the first attempt run without a pause.
    std::chrono::steady_clock::time_point NextConnect{};

    // A stop request aborts a transfer in progress at once, also one of a
    // direct caller.
    std::unique_ptr<std::stop_callback<std::function<void()>>> OnStop;
};

TFtpUploader::TFtpUploader(TUploadSettings settings)
    : TCore_WorkerThread(QStringLiteral("FTP uploader")), m_state(std::make_unique<TState>()) {
    EnsureCurlInitialised();
    // The callback holds a plain pointer to the state. That works because OnStop is the last
    // member of TState and is destroyed first, and the destructor of a stop_callback waits for a
    // call still running on another thread.
    m_state->OnStop = std::make_unique<std::stop_callback<std::function<void()>>>(
        StopToken(), [state = m_state.get()] { state->Cancel = true; });
    SetSettings(settings);
}

TFtpUploader::~TFtpUploader() {
    // Comes first because Execute works on m_state, which is destroyed before the base class.
    Stop();
    std::lock_guard queue(m_state->QueueLock);
    m_state->Queue.clear();
}

// The settings are replaced under their own lock, which is released before the log lock is taken,
// so the two are not held together here.
void TFtpUploader::SetSettings(const TUploadSettings &settings) {
    {
        std::lock_guard lock(m_state->SettingsLock);
        m_state->Settings = settings;
    }
    std::lock_guard log(m_state->LogLock);
    QString folder = settings.LogFolder;
    if (folder.isEmpty()) {
        m_state->LogFileName.clear();
        m_state->LogFile.reset();
        return;
    }
    // The closing slash keeps the prefix test below exact: without it the folder "Log" would also
    // match a name in "Logfile/".
    if (!folder.endsWith(u'/'))
        folder += u'/';
    // One file per run, named when the folder is first given.
    if (m_state->LogFileName.startsWith(folder) && m_state->LogFileName.indexOf(u'/', folder.size()) < 0)
        return;
    // Reached when the present name is not directly inside the folder. For "L/" the name
    // "L/LogFile [...].log" is kept, but "L/sub/x.log" has a further slash and is replaced.
    // Dropping the open file makes Log open one under the new name.
    m_state->LogFile.reset();
    m_state->LogFileName = folder + QStringLiteral("LogFile [") +
                           QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yyyy hh.mm.ss")) +
                           QStringLiteral("].log");
}

TUploadSettings TFtpUploader::Settings() const {
    std::lock_guard lock(m_state->SettingsLock);
    return m_state->Settings;
}

void TFtpUploader::QueueUpload(const QString &localFile, const QString &remotePath) {
    {
        std::lock_guard lock(m_state->QueueLock);
        m_state->Queue.push_back({localFile, remotePath});
        // Set under the same lock as the push, so the waiting thread cannot see one without the
        // other.
        m_state->Woken = true;
    }
    m_state->Wake.notify_all();
}

int TFtpUploader::Pending() const {
    std::lock_guard lock(m_state->QueueLock);
    return int(m_state->Queue.size());
}

void TFtpUploader::Log(const QString &line) {
    std::lock_guard lock(m_state->LogLock);
    if (m_state->LogFileName.isEmpty())
        return;
    // Made with the first line, so that a run without uploads leaves no
    // file and no folder behind.
    if (!m_state->LogFile)
        m_state->LogFile = std::make_unique<TCore_Logfile>(m_state->LogFileName);
    // Written with the lock held, so lines of two threads do not mix and SetSettings cannot drop
    // the file during a write.
    m_state->LogFile->WriteInfo(line);
}

void TFtpUploader::ShowStatus(const QString &status) {
    std::function<void(const QString &)> show;
    {
        std::lock_guard lock(m_state->InfoLock);
        if (status == m_state->Status)
            return;
        m_state->Status = status;
    }
    // Fetched and called after InfoLock is released, so the callback may use getters such as
    // ErrorText without a deadlock. It is a copy, which a concurrent SetSettings cannot destroy
    // during the call.
    show = Settings().ShowStatus;
    if (show)
        show(QStringLiteral(" FTP Sync: ") + status);
}

void TFtpUploader::ReportError() {
    QString text;
    {
        std::lock_guard lock(m_state->InfoLock);
        text = m_state->ErrorText;
    }
    const auto report = Settings().ReportError;
    if (!text.isEmpty() && report)
        report(text);
}

QString TFtpUploader::ErrorText() const {
    std::lock_guard lock(m_state->InfoLock);
    return m_state->ErrorText;
}

QString TFtpUploader::BaseFolder() const {
    std::lock_guard lock(m_state->InfoLock);
    return m_state->BaseFolder;
}

QString TFtpUploader::CurrentRemotePath() const {
    std::lock_guard lock(m_state->InfoLock);
    // Empty both in the log-in folder and after a walk that stopped.
    return m_state->RemotePathKnown ? m_state->CurrentRemotePath : QString();
}

QString TFtpUploader::CurrentRemoteFolder() const {
    std::lock_guard lock(m_state->InfoLock);
    // A base of "/" counts as empty here to avoid a double slash: with the parts a and b it gives
    // "/a/b", while "/home/x" gives "/home/x/a/b".
    QString folder = m_state->BaseFolder == QLatin1String("/") ? QString() : m_state->BaseFolder;
    for (const QString &part : m_state->CurrentParts)
        folder += u'/' + part;
    return folder.isEmpty() ? QStringLiteral("/") : folder;
}

QString TFtpUploader::LogFile() const {
    std::lock_guard lock(m_state->LogLock);
    return m_state->LogFileName;
}

// Reads the atomic without OperationLock, so the caller does not wait for a running upload.
bool TFtpUploader::IsConnected() const { return m_state->Connected; }

namespace {

// "ftp://host:port/" + the parts below the log-in folder, each percent-
// encoded; a folder ends in "/". The path is relative, so the server
// resolves it from the log-in folder.
QString ServerUrl(const TUploadSettings &settings, const QStringList &parts, bool folder) {
    // An IPv6 address needs brackets, or its colons would be read as the start of the port: "::1"
    // becomes "[::1]".
    QString host = settings.Host;
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    QString url = QStringLiteral("ftp://") + host;
    // A port of 0 or less is left out, and the URL then means the FTP default port.
    if (settings.Port > 0)
        url += u':' + QString::number(settings.Port);
    url += u'/';
    // Encoding each part separately keeps the joining slashes intact: {"a b", "c#1"} becomes
    // "a%20b/c%231". Unencoded, the "#" would cut off the rest of the path.
    QStringList encoded;
    for (const QString &part : parts)
        encoded << QString::fromLatin1(QUrl::toPercentEncoding(part));
    url += encoded.join(u'/');
    // curl takes a path with a closing slash as a folder and one without as a file. Without parts
    // the URL already ends in a slash.
    if (folder && !parts.isEmpty())
        url += u'/';
    return url;
}

} // namespace

bool TFtpUploader::Connect() {
    std::lock_guard operation(m_state->OperationLock);
    {
        std::lock_guard lock(m_state->InfoLock);
        m_state->ErrorText.clear();
    }
    ShowStatus(QStringLiteral("Connecting"));
    const TUploadSettings settings = Settings();
    // A second Connect replaces the session, and the known remote path goes with the old one.
    if (m_state->Connected)
        CloseQuietly();

    TNet_Transfer &transfer = m_state->Transfer;
    transfer.SetLimits(settings.Limits);
    transfer.SetCredentials(settings.User, settings.Password);
    transfer.SetPassive(settings.Passive);
    transfer.SetCancelFlag(&m_state->Cancel);

    QString entryPath;
    QString cause;
    if (settings.Host.trimmed().isEmpty()) {
        cause = QStringLiteral("no FTP server set");
    } else {
        // The first callback runs before a try and logs it, the second makes the pause between
        // tries; false from either one stands for a stop request.
        const TTransferResult result = transfer.ConnectWithTries(
            ServerUrl(settings, {}, true), entryPath, settings.ConnectTries,
            [&] {
                if (StopRequested())
                    return false;
                Log(QStringLiteral("Open Connection to FTP Server [%1]").arg(settings.Host));
                return true;
            },
            [&] { return !WaitForStop(settings.ConnectPauseMs); });
        m_state->Connected = result.Ok;
        cause = result.Error;
    }

    if (m_state->Connected) {
        // "/home/x/" becomes "/home/x"; a lone "/" is kept by the size test, and a server that
        // names no folder counts as "/".
        QString base = entryPath.isEmpty() ? QStringLiteral("/") : entryPath;
        while (base.size() > 1 && base.endsWith(u'/'))
            base.chop(1);
        {
            std::lock_guard lock(m_state->InfoLock);
            m_state->BaseFolder = base;
            m_state->CurrentParts.clear();
            m_state->CurrentRemotePath.clear();
            // Straight after log-in the empty path is known, so ChangeRemotePath with an empty
            // path succeeds without asking the server.
            m_state->RemotePathKnown = true;
        }
        Log(QStringLiteral("Connected to FTP Server [%1]").arg(settings.Host));
        ShowStatus(QStringLiteral("Synchronizing"));
        return true;
    }

    const QString error = QStringLiteral("Can not connect to FTP Server [%1] !").arg(settings.Host);
    {
        std::lock_guard lock(m_state->InfoLock);
        // Stored before ReportError, which takes its text from here. The cause goes to the log
        // only.
        m_state->ErrorText = error;
    }
    Log(cause.isEmpty() ? error : error + QStringLiteral(" (") + cause + u')');
    ReportError();
    return false;
}

// Ends the session without a log line or status change. BaseFolder keeps its last value.
void TFtpUploader::CloseQuietly() {
    std::lock_guard operation(m_state->OperationLock);
    m_state->Transfer.Reset();
    m_state->Connected = false;
    std::lock_guard lock(m_state->InfoLock);
    m_state->CurrentParts.clear();
    m_state->RemotePathKnown = false;
}

bool TFtpUploader::Disconnect() {
    std::lock_guard operation(m_state->OperationLock);
    {
        std::lock_guard lock(m_state->InfoLock);
        m_state->ErrorText.clear();
    }
    if (m_state->Connected) {
        ShowStatus(QStringLiteral("Disconnecting"));
        CloseQuietly();
        Log(QStringLiteral("Close Connection to FTP Server [%1]").arg(Settings().Host));
    }
    ShowStatus(QStringLiteral("Online"));
    // True as well when there was no connection to close.
    return !m_state->Connected;
}

bool TFtpUploader::ChangeRemotePath(const QString &remotePath) {
    std::lock_guard operation(m_state->OperationLock);
    if (!m_state->Connected)
        return false;
    const QStringList parts = PathParts(remotePath);
    // Joined again from the parts, so "a//b/" and "a/b" compare equal and a run of files for one
    // folder walks there only once.
    const QString path = parts.join(u'/');
    {
        std::lock_guard lock(m_state->InfoLock);
        if (m_state->RemotePathKnown && m_state->CurrentRemotePath == path)
            return true;
        // From the base folder; until the walk ends the path is unknown.
        m_state->CurrentParts.clear();
        m_state->RemotePathKnown = false;
    }
    const TUploadSettings settings = Settings();
    // All names are checked before the walk, so a bad last part does not leave the folders before
    // it newly created.
    for (const QString &part : parts) {
        if (!IsSafeName(part)) {
            Log(QStringLiteral("Failed to change Remote Path [%1]").arg(remotePath));
            return false;
        }
    }

    QStringList walked;
    for (const QString &part : parts) {
        // Both calls look in CurrentParts, which is one part behind: for "a/b" the first round
        // seeks a in the base folder, the second seeks b in a. The result of the creation is
        // ignored because the listing below decides, so a folder that exists but was not
        // recognised is still entered.
        if (!RemoteFolderExists(part))
            CreateRemoteFolder(part);
        walked << part;
        bool changed = false;
        // Zero or negative Tries still give one attempt; a stop request can leave none, and the
        // walk then fails.
        const int tries = std::max(1, settings.Tries);
        for (int attempt = 0; attempt < tries && !changed && !StopRequested(); ++attempt) {
            // Listing the folder is what proves it can be entered.
            QByteArray listing;
            changed = m_state->Transfer.List(ServerUrl(settings, walked, true), listing, false).Ok;
            if (settings.DetailedLogging) {
                const QString folder = (BaseFolder() == QLatin1String("/") ? QString() : BaseFolder()) + u'/' +
                                       walked.join(u'/');
                Log((changed ? QStringLiteral("Changing Remote Path [%1]")
                             : QStringLiteral("Failed to change Remote Path [%1]"))
                        .arg(folder));
            }
        }
        if (!changed)
            return false;  // stays where the walk stopped; the path is unknown
        std::lock_guard lock(m_state->InfoLock);
        m_state->CurrentParts = walked;
    }
    std::lock_guard lock(m_state->InfoLock);
    m_state->CurrentRemotePath = path;
    m_state->RemotePathKnown = true;
    return true;
}

bool TFtpUploader::RemoteFolderExists(const QString &name) {
    std::lock_guard operation(m_state->OperationLock);
    if (!m_state->Connected)
        return false;
    QStringList parts;
    {
        std::lock_guard lock(m_state->InfoLock);
        // Copied so that InfoLock is not held during the listing, which may block for long while
        // getters want the lock.
        parts = m_state->CurrentParts;
    }
    QByteArray listing;
    // A listing that cannot be read counts as empty.
    if (!m_state->Transfer.List(ServerUrl(Settings(), parts, true), listing, true).Ok)
        return false;
    const QStringList lines = QString::fromUtf8(listing).split(u'\n', Qt::SkipEmptyParts);
    // Trimming removes the carriage return left by CRLF line ends. The name must match exactly,
    // upper and lower case included, and a plain file of that name does not count.
    for (const QString &line : lines) {
        TSyncItem item;
        item.Parse(name, line.trimmed(), 0);
        if (item.IsFolder() && item.Name == name)
            return true;
    }
    return false;
}

bool TFtpUploader::CreateRemoteFolder(const QString &name) {
    std::lock_guard operation(m_state->OperationLock);
    const TUploadSettings settings = Settings();
    QStringList parts;
    QString base;
    {
        std::lock_guard lock(m_state->InfoLock);
        parts = m_state->CurrentParts;
        base = m_state->BaseFolder;
    }
    if (!m_state->Connected || !IsSafeName(name)) {
        Log(QStringLiteral("Failed to create Directory [%1]").arg(name));
        return false;
    }
    // The full path: the folder a server is in while it runs a raw command
    // depends on what the connection did before.
    const QString folder = (base == QLatin1String("/") ? QString() : base) + u'/' + (parts + QStringList{name}).join(u'/');
    const int tries = std::max(1, settings.Tries);
    for (int attempt = 0; attempt < tries && !StopRequested(); ++attempt) {
        if (m_state->Transfer.Commands(ServerUrl(settings, parts, true), {QStringLiteral("MKD ") + folder}).Ok) {
            Log(QStringLiteral("Created Directory [%1]").arg(name));
            return true;
        }
        Log(QStringLiteral("Failed to create Directory [%1]").arg(name));
    }
    return false;
}

bool TFtpUploader::UploadFile(const QString &localFile, const QString &remotePath) {
    // Held from the folder change to the end of the upload, so no other caller can move the
    // current folder in between. The nested operations lock it again, which is why the mutex is
    // recursive.
    std::lock_guard operation(m_state->OperationLock);
    const QString fileName = QFileInfo(localFile).fileName();
    if (!ChangeRemotePath(remotePath))
        return false;
    QFile file(localFile);
    if (!IsSafeName(fileName) || !file.open(QIODevice::ReadOnly)) {
        Log(QStringLiteral("Failed uploading File [%1]").arg(fileName));
        return false;
    }
    const TUploadSettings settings = Settings();
    QStringList parts;
    {
        std::lock_guard lock(m_state->InfoLock);
        parts = m_state->CurrentParts;
    }
    parts << fileName;
    const int tries = std::max(1, settings.Tries);
    for (int attempt = 0; attempt < tries && !StopRequested(); ++attempt) {
        // Rewinds before every try, since a failed one may have read part of the file and the next
        // would send only the rest.
        if (file.seek(0) && m_state->Transfer.Store(ServerUrl(settings, parts, false), file).Ok) {
            Log(QStringLiteral("Uploading File [%1]").arg(fileName));
            return true;
        }
        Log(QStringLiteral("Failed uploading File [%1]").arg(fileName));
    }
    return false;
}

void TFtpUploader::UploadStep() {
    // With nothing queued, an open connection is closed at the next poll, also one that a direct
    // caller opened.
    if (Pending() == 0) {
        if (m_state->Connected)
            Disconnect();
        return;
    }
    if (!m_state->Connected) {
        // A newly queued file wakes the thread but does not shorten this pause.
        if (std::chrono::steady_clock::now() < m_state->NextConnect)
            return;
        if (!Connect()) {
            // Counted from the end of the failed Connect, so its own tries and pauses do not use
            // up the waiting time.
            m_state->NextConnect =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, Settings().RetryPauseMs));
            return;
        }
    }
    while (!StopRequested()) {
        TState::TItem item;
        {
            std::lock_guard lock(m_state->QueueLock);
            if (m_state->Queue.empty())
                break;
            // Taken out before the upload and with the lock released afterwards, so QueueUpload
            // does not block during a transfer.
            item = m_state->Queue.front();
            m_state->Queue.pop_front();
        }
        // A failure is in the log; the file is not tried again.
        UploadFile(item.LocalFile, item.RemotePath);
    }
    // After a stop request the closing is left to Execute, which does it without status changes.
    if (!StopRequested())
        Disconnect();
}

void TFtpUploader::Execute() {
    // True means that a stop came during the delay; nothing is connected by this thread yet.
    if (WaitForStop(std::max(0, Settings().StartDelayMs)))
        return;
    while (!StopRequested()) {
        UploadStep();
        std::unique_lock lock(m_state->QueueLock);
        // At least 1 ms, so a PollMs of 0 does not become a busy loop. Settings() takes
        // SettingsLock while QueueLock is held, so code holding SettingsLock must not take
        // QueueLock.
        const auto wait = std::chrono::milliseconds(std::max(1, Settings().PollMs));
        // Returns on a queued file, on a stop request or after the poll time, whichever is first;
        // Woken set during UploadStep ends it at once.
        m_state->Wake.wait_for(lock, StopToken(), wait, [this] { return m_state->Woken; });
        m_state->Woken = false;
    }
    if (m_state->Connected)
        CloseQuietly();
}
