/*
 * Locates and downloads files over FTP, SFTP or HTTP, with one downloader object per kind handed
 * out by the manager. The caller connects, names a file with LocateFile and calls StartDownload,
 * which leaves a job for the downloader's own thread. Execute there calls the subclass's Download,
 * which builds the URL and passes it to Fetch for the tries, the check and the rename. The two
 * threads share names, target, bytes and error text under m_lock. Download reads the log-in and
 * current folder without that lock, so connecting and locating come before StartDownload.
 */
#include "network/FtpManager.h"

#include "common/FileUtils.h"
#include "network/SyncItem.h"
#include "network/UpdatePackages.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <exception>

#include <unistd.h>

namespace {

// Least time between two progress reports of a running transfer.
constexpr int ProgressIntervalMs = 100;
// Limit of 1,048,576 bytes for the answer to the HTTP connectivity request; file downloads use the
// limits from the settings.
constexpr int64_t ReplyLimit = 1024 * 1024;

QString ConnectError(const QString &host)
{
    return QStringLiteral("Can not connect to FTP Server [%1] !").arg(host);
}

// A host name or address, nothing that would change the URL around it.
bool IsPlainHost(const QString &host)
{
    if (host.trimmed().isEmpty())
        return false;
    // A '@' would turn the text before it into a user name, and '/', '?' or '#' would end the host
    // early. A ':' passes because IPv6 addresses need it; ServerBase then adds the brackets.
    return std::none_of(host.begin(), host.end(), [](QChar c) {
        return c.unicode() <= 0x20 || c == u'/' || c == u'\\' || c == u'@' || c == u'?' || c == u'#' || c == u'%';
    });
}

// "scheme://host:port" (an IPv6 address in brackets).
QString ServerBase(const QString &scheme, const QString &host, int port)
{
    // Without brackets the colons of "::1" would run into the port: it becomes "[::1]:21". A host
    // that already has them is left alone.
    const QString name = host.contains(u':') && !host.startsWith(u'[') ? u'[' + host + u']' : host;
    return scheme + QStringLiteral("://") + name + u':' + QString::number(port);
}

// The segments of a path, each percent-encoded, joined by '/'; empty
// segments (doubled or trailing slashes) are left out.
QString EncodedSegments(const QString &path)
{
    QStringList parts;
    // Encoded one by one, because encoding the whole path would turn its '/' into "%2F" too. "/a
    // b//c" gives "a%20b/c".
    for (const QString &segment : path.split(u'/', Qt::SkipEmptyParts))
        parts << QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return parts.join(u'/');
}

// An absolute server path as the URL of a file or (withSlash) a folder. An
// FTP URL's path counts from the log-in folder; "%2F" makes it absolute.
QString RemoteUrl(const QString &scheme, const QString &host, int port, const QString &absolutePath,
                  bool withSlash)
{
    QString url = ServerBase(scheme, host, port) + u'/';
    if (scheme == QLatin1String("ftp"))
        url += QStringLiteral("%2F");
    const QString segments = EncodedSegments(absolutePath);
    url += segments;
    if (withSlash && !segments.isEmpty())
        url += u'/';
    return url;
}

// base followed by folder with exactly one '/' between them, one trailing
// '/' removed (the root stays "/").
QString JoinRemote(const QString &base, const QString &folder)
{
    // A folder with a leading '/' still lands below the base: "/home" with "/a" gives "/home/a",
    // and "/" with "a/" gives "/a". An empty base adds no slash, so "a" stays "a".
    QString joined;
    if (folder.isEmpty())
        joined = base;
    else if (base.endsWith(u'/') && folder.startsWith(u'/'))
        joined = base + folder.mid(1);
    else if (!base.isEmpty() && !base.endsWith(u'/') && !folder.startsWith(u'/'))
        joined = base + u'/' + folder;
    else
        joined = base + folder;
    if (joined.isEmpty())
        return QStringLiteral("/");
    if (joined.size() > 1 && joined.endsWith(u'/'))
        joined.chop(1);
    return joined;
}

// A package's folder below the current one: relative, no "..", no drive or
// backslash in any part.
bool IsSafeRemoteFolder(const QString &folder)
{
    if (folder.isEmpty())
        return true;
    if (folder.startsWith(u'/'))
        return false;
    // Empty parts are skipped, so "a//b" is checked as "a" and "b".
    const QStringList parts = folder.split(u'/', Qt::SkipEmptyParts);
    return std::all_of(parts.begin(), parts.end(), [](const QString &part) { return IsSafeRemoteName(part); });
}

// An empty file name passes: the FTP and SFTP LocateFile then only change to the folder, and
// Download has nothing to fetch.
bool IsSafeLocation(const QString &folder, const QString &fileName)
{
    return IsSafeRemoteFolder(folder) && (fileName.isEmpty() || IsSafeRemoteName(fileName));
}

// Splits at '\n' and drops one '\r' from the end, so both kinds of line ending work. Blank lines
// go; spaces inside and around other lines stay.
QStringList ListingLines(const QByteArray &listing)
{
    QStringList lines;
    for (const QString &line : QString::fromUtf8(listing).split(u'\n')) {
        QString clean = line;
        if (clean.endsWith(u'\r'))
            clean.chop(1);
        if (!clean.trimmed().isEmpty())
            lines << clean;
    }
    return lines;
}

// Never returns an empty text, so a failed transfer has a reason to show. A cancel wins over
// whatever error the transfer reported.
QString FailureText(const TTransferResult &result)
{
    if (result.Cancelled)
        return QStringLiteral("cancelled");
    return result.Error.isEmpty() ? QStringLiteral("transfer failed") : result.Error;
}

}  // namespace

// --- TBaseDownloader --------------------------------------------------------

TBaseDownloader::TBaseDownloader(QString name, TDownloaderSettings settings, Kind kind)
    : TCore_WorkerThread(std::move(name)), m_settings(std::move(settings)), m_kind(kind)
{
    // Done in the base constructor, before a derived class creates its TState and the
    // TNet_Transfer in it.
    EnsureCurlInitialised();
    // A stop request runs Cancel at once on the requesting thread, so a running transfer sees the
    // flag and a pause is cut short instead of holding up the join.
    m_onStop = std::make_unique<std::stop_callback<std::function<void()>>>(
        StopToken(), std::function<void()>([this] { Cancel(); }));
}

TBaseDownloader::~TBaseDownloader()
{
    // Unregisters the callback and waits for one running on another thread, so Cancel cannot touch
    // m_lock or m_wake while the members are being destroyed.
    m_onStop.reset();
}

// The text of connecting and disconnecting. The reason for a failed download is kept apart, in
// DownloadError.
QString TBaseDownloader::ErrorText() const
{
    std::lock_guard lock(m_lock);
    return m_errorText;
}

QString TBaseDownloader::Host() const
{
    std::lock_guard lock(m_lock);
    return m_host;
}

QString TBaseDownloader::FileName() const
{
    std::lock_guard lock(m_lock);
    return m_fileName;
}

QString TBaseDownloader::Folder() const
{
    std::lock_guard lock(m_lock);
    return m_folder;
}

QString TBaseDownloader::DownloadError() const
{
    std::lock_guard lock(m_lock);
    return m_downloadError;
}

// Filled only by a successful download without a target file; with a target the data goes to disk
// and this stays empty.
QByteArray TBaseDownloader::Bytes() const
{
    std::lock_guard lock(m_lock);
    return m_bytes;
}

void TBaseDownloader::SetTargetFile(const QString &path)
{
    std::lock_guard lock(m_lock);
    m_target = path;
}

// Asked only for downloads to a target file, once the file is complete. Fetch takes its own copy
// at the start, so a change made after that counts for the next download.
void TBaseDownloader::SetVerifier(TVerifier verifier)
{
    std::lock_guard lock(m_lock);
    m_verifier = std::move(verifier);
}

void TBaseDownloader::SetErrorText(const QString &text)
{
    std::lock_guard lock(m_lock);
    m_errorText = text;
}

void TBaseDownloader::SetHost(const QString &host)
{
    std::lock_guard lock(m_lock);
    m_host = host;
}

// Clears the done flag with the new name, so that the end of an earlier download is not taken for
// the end of this one.
void TBaseDownloader::Remember(const QString &folder, const QString &fileName)
{
    std::lock_guard lock(m_lock);
    m_folder = folder;
    m_fileName = fileName;
    m_done = false;
}

bool TBaseDownloader::StartDownload()
{
    {
        std::lock_guard lock(m_lock);
        // One job at a time: m_busy stays set until Execute is through with it. Checking for a
        // stop under the lock matters because m_cancel is cleared below: a stop that comes after
        // the check runs Cancel, which waits for this lock and so sets the flag after the
        // clearing, not before it.
        if (m_busy || StopRequested())
            return false;
        m_busy = true;
        m_jobPending = true;
        m_done = false;
        m_cancel = false;
    }
    m_wake.notify_all();
    // The thread starts on the first download; one that cannot be created
    // refuses the download.
    if (!Resume()) {
        // Takes the job back; with m_busy left set, every later StartDownload would be refused.
        std::lock_guard lock(m_lock);
        m_busy = false;
        m_jobPending = false;
        return false;
    }
    return true;
}

void TBaseDownloader::Cancel()
{
    {
        // Set under the lock because Pause tests the flag under it before sleeping. Otherwise the
        // wake-up could fall between the test and the sleep and be missed.
        std::lock_guard lock(m_lock);
        m_cancel = true;
    }
    m_wake.notify_all();
}

// Forgets the file and its results, but leaves the connection, the host, the connection error and
// the cancel flag as they are.
void TBaseDownloader::Reset()
{
    std::lock_guard lock(m_lock);
    m_fileName.clear();
    m_folder.clear();
    m_target.clear();
    m_bytes.clear();
    m_downloadError.clear();
    m_verifier = nullptr;
    m_done = false;
    m_transferring = false;
}

// A cancel outlasts the work it ended and would make the next Pause return false at once. It is
// kept while a download is busy, which must still see it, and after a stop, which is final.
void TBaseDownloader::ClearCancel()
{
    std::lock_guard lock(m_lock);
    if (!m_busy && !StopRequested())
        m_cancel = false;
}

// Returns true when the work may go on. With ms at 0 or below it does not sleep and only tests for
// a cancel or stop.
bool TBaseDownloader::Pause(int ms)
{
    std::unique_lock lock(m_lock);
    if (ms > 0)
        m_wake.wait_for(lock, StopToken(), std::chrono::milliseconds(ms), [this] { return m_cancel.load(); });
    return !m_cancel.load() && !StopRequested();
}

bool TBaseDownloader::ConnectWithTries(TNet_Transfer &control, const QString &url, QString &entryPath)
{
    // A cancel ends the tries: the cancelled attempt and Pause both see it.
    return control.ConnectWithTries(url, entryPath, Settings().ConnectTries, {},
                                    [this] { return Pause(Settings().ConnectPauseMs); })
        .Ok;
}

void TBaseDownloader::Execute()
{
    while (!StopRequested()) {
        {
            std::unique_lock lock(m_lock);
            // The wait gives false only for a stop with no job pending. Testing m_jobPending also
            // catches a job that was set before this thread first got here.
            if (!m_wake.wait(lock, StopToken(), [this] { return m_jobPending; }))
                return;
            m_jobPending = false;
        }
        int result = 1;
        // An exception becomes a failed download: result stays 1, the text goes to
        // m_downloadError, and the thread lives on for the next job.
        try {
            result = Download();
        } catch (const std::exception &e) {
            std::lock_guard lock(m_lock);
            m_downloadError = QStringLiteral("download failed: %1").arg(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            std::lock_guard lock(m_lock);
            m_downloadError = QStringLiteral("download failed");
        }
        // The order counts: the result first, then m_busy, then m_done. Whoever sees m_done set
        // reads the result of this download and can start the next one without being refused as
        // busy.
        m_result.store(result);
        {
            std::lock_guard lock(m_lock);
            m_busy = false;
        }
        m_done.store(true);
    }
}

// Runs on the downloader's thread and returns 0 for success, 1 for failure with the reason in
// m_downloadError. It works on copies of target and verifier, so the lock is not held during the
// transfer and the getters and Cancel do not wait for the network.
int TBaseDownloader::Fetch(TNet_Transfer &transfer, const QString &url)
{
    QString target;
    TVerifier verifier;
    {
        std::lock_guard lock(m_lock);
        target = m_target;
        verifier = m_verifier;
        m_downloadError.clear();
        // A failed download leaves no bytes (nor those of an earlier one).
        m_bytes.clear();
    }
    transfer.SetLimits(m_settings.Limits);
    transfer.SetCancelFlag(&m_cancel);

    // A setting of 0 or less still gives one try. With 3 tries there are at most two pauses, none
    // after the last try.
    const int tries = std::max(1, m_settings.DownloadTries);
    QString error;
    // A complete file the verifier refused: another try would fetch the
    // same bytes.
    bool refused = false;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        if (CancelRequested()) {
            error = QStringLiteral("cancelled");
            break;
        }
        QElapsedTimer sinceReport;
        sinceReport.start();
        int64_t reported = 0;
        // Reports only a changed count, and only after the interval: with calls 30 ms apart the
        // fourth, at 120 ms, is the first one reported. The last bytes may therefore go unreported
        // here; the full size follows after success.
        const TTransferProgress progress = [&](int64_t done, int64_t) {
            if (m_settings.Progress && done != reported && sinceReport.elapsed() >= ProgressIntervalMs) {
                reported = done;
                sinceReport.restart();
                m_settings.Progress(done);
            }
            return !CancelRequested() && !StopRequested();
        };

        m_transferring = true;
        TTransferResult result;
        int64_t received = 0;
        bool ok = false;
        if (target.isEmpty()) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            result = transfer.Retrieve(url, buffer, progress);
            buffer.close();
            // A cancel that arrives just as the transfer ends still counts, and the bytes are
            // dropped.
            ok = result.Ok && !CancelRequested();
            if (ok) {
                received = bytes.size();
                std::lock_guard lock(m_lock);
                m_bytes = bytes;
            } else {
                error = FailureText(result);
            }
        } else {
            // The target is replaced only by a complete file; an earlier
            // file of that name stays until then.
            const QString part = target + QStringLiteral(".part");
            QFile file(part);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                error = QStringLiteral("cannot write %1: %2").arg(part, file.errorString());
            } else {
                result = transfer.Retrieve(url, file, progress);
                ok = result.Ok && !CancelRequested();
                if (!ok)
                    error = FailureText(result);
                // flush hands Qt's buffer to the system and fsync waits until it is on disk. Both
                // come before the rename, so a power loss cannot leave the target's name on a file
                // whose data was never written.
                if (ok && (!file.flush() || ::fsync(file.handle()) != 0)) {
                    ok = false;
                    error = QStringLiteral("cannot write %1: %2").arg(part, file.errorString());
                }
                received = file.size();
                file.close();
                // Closing can fail as well and returns nothing, so the error state is read
                // afterwards.
                if (ok && file.error() != QFileDevice::NoError) {
                    ok = false;
                    error = QStringLiteral("cannot write %1: %2").arg(part, file.errorString());
                }
                if (ok && verifier && !CancelRequested()) {
                    QString why;
                    try {
                        // The verifier reads the closed .part file and gets the cancel flag so
                        // that a long check can end early. An empty text accepts the file; any
                        // other text is the reason for refusing it, and so is an exception.
                        why = verifier(part, &m_cancel);
                    } catch (const std::exception &e) {
                        why = QStringLiteral("cannot check %1: %2").arg(part, QString::fromLocal8Bit(e.what()));
                    } catch (...) {
                        why = QStringLiteral("cannot check %1").arg(part);
                    }
                    if (!why.isEmpty()) {
                        ok = false;
                        // A check that ended because of a cancel says nothing about the file, so
                        // it does not count as refused.
                        refused = !CancelRequested();
                        error = why;
                    }
                }
                // Last look at the flag: after the rename below the old target is gone, and the
                // download counts as done whatever comes later.
                if (ok && CancelRequested()) {
                    ok = false;
                    error = QStringLiteral("cancelled");
                }
                // rename replaces an existing target in one step, which QFile::rename would refuse
                // to do. The .part file lies in the same folder, so both names are on one file
                // system.
                if (ok && std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
                    ok = false;
                    error = QStringLiteral("cannot rename %1 to %2").arg(part, target);
                }
                if (!ok)
                    QFile::remove(part);
            }
        }
        m_transferring = false;

        if (ok) {
            // Reports the full size once more, on the downloader's thread, since the interval may
            // have held back the last count.
            if (m_settings.Progress)
                m_settings.Progress(received);
            return 0;
        }
        if (refused || result.Cancelled || CancelRequested())
            break;
        if (attempt < tries && !Pause(m_settings.DownloadPauseMs))
            break;
    }
    // Replaces whatever text the last step left: a transfer that completed just before the cancel
    // has only "transfer failed" from FailureText, and a verifier may have given its own words.
    if (CancelRequested())
        error = QStringLiteral("cancelled");
    std::lock_guard lock(m_lock);
    m_downloadError = error;
    return 1;
}

// --- TFtpDownloader ---------------------------------------------------------

struct TFtpDownloader::TState {
    // Used on the caller's thread only; a download has a handle of its own.
    TNet_Transfer Control;
    QString Host, User, Password;
    int Port = 21;
    bool Connected = false;
    QString Initial = QStringLiteral("/");
    QString Current = QStringLiteral("/");
};

TFtpDownloader::TFtpDownloader(TDownloaderSettings settings)
    : TBaseDownloader(QStringLiteral("FTP downloader"), std::move(settings), Ftp), m_state(std::make_unique<TState>())
{
}

TFtpDownloader::~TFtpDownloader()
{
    // The thread calls the virtual Download and uses m_state, and both are gone by the time the
    // base destructor runs. So each derived class stops and joins it here, first.
    Stop();
}

bool TFtpDownloader::Connect(const QString &host, const QString &user, int port, const QString &password)
{
    SetErrorText(QString());
    SetHost(host);
    if (m_state->Connected)
        Disconnect();
    TState &state = *m_state;
    state.Host = host;
    state.User = user;
    state.Password = password;
    state.Port = port > 0 ? port : 21;
    // Back to the root before trying, so the folders of an earlier server do not outlast a failed
    // connection.
    state.Initial = state.Current = QStringLiteral("/");
    if (!IsPlainHost(host)) {
        SetErrorText(ConnectError(host));
        return false;
    }
    state.Control.SetLimits(Settings().Limits);
    state.Control.SetCancelFlag(CancelFlag());
    state.Control.SetCredentials(user, password);
    state.Control.SetPassive(false);

    QString entry;
    if (ConnectWithTries(state.Control, ServerBase(QStringLiteral("ftp"), host, state.Port) + u'/', entry)) {
        state.Connected = true;
        // The folder the log-in led to is the base for ChangeDirectory: with "/home/race", a
        // folder "a" means "/home/race/a".
        state.Initial = entry.isEmpty() ? QStringLiteral("/") : entry;
        state.Current = state.Initial;
    }
    if (!state.Connected)
        SetErrorText(ConnectError(host));
    return state.Connected;
}

// Resets only the caller's handle. A running download goes on, because it has its own.
bool TFtpDownloader::Disconnect()
{
    SetErrorText(QString());
    m_state->Control.Reset();
    m_state->Connected = false;
    return true;
}

// Counts from the initial folder, not from the current one: with initial "/home" and current
// "/home/a", "b" leads to "/home/b". The listing only proves that the folder can be opened; on
// failure the current folder stays.
bool TFtpDownloader::ChangeDirectory(const QString &folder)
{
    TState &state = *m_state;
    if (!state.Connected)
        return false;
    const QString wanted = JoinRemote(state.Initial, folder);
    QByteArray listing;
    const TTransferResult result =
        state.Control.List(RemoteUrl(QStringLiteral("ftp"), state.Host, state.Port, wanted, true), listing, true);
    if (!result.Ok)
        return false;
    state.Current = wanted;
    return true;
}

int TFtpDownloader::LocateFile(const QString &folder, const QString &fileName)
{
    Remember(folder, fileName);
    TState &state = *m_state;
    if (!state.Connected || !IsSafeLocation(folder, fileName))
        return LocateError;
    // The folder counts from the current one, which it then becomes.
    const QString wanted = JoinRemote(state.Current, folder);
    QByteArray listing;
    const TTransferResult result =
        state.Control.List(RemoteUrl(QStringLiteral("ftp"), state.Host, state.Port, wanted, true), listing, true);
    if (!result.Ok)
        return LocateError;
    state.Current = wanted;
    if (fileName.isEmpty())
        return NotFound;
    const QStringList lines = ListingLines(listing);
    // A listing line may hold more than the name, so a line that contains the name counts as a
    // hit.
    const bool found = std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.contains(fileName); });
    return found ? Found : NotFound;
}

QString TFtpDownloader::InitialFolder() const
{
    return m_state->Initial;
}

QString TFtpDownloader::CurrentFolder() const
{
    return m_state->Current;
}

// Uses the current folder that LocateFile left and the name it remembered: "/pub" and "x.zip" give
// "/pub/x.zip". Without a name it reports success and transfers nothing.
int TFtpDownloader::Download()
{
    const QString fileName = FileName();
    if (fileName.isEmpty())
        return 0;
    const TState &state = *m_state;
    TNet_Transfer transfer;
    transfer.SetCredentials(state.User, state.Password);
    transfer.SetPassive(false);
    const QString path = JoinRemote(state.Current, fileName);
    return Fetch(transfer, RemoteUrl(QStringLiteral("ftp"), state.Host, state.Port, path, false));
}

// --- TSecureFtpDownloader ---------------------------------------------------

struct TSecureFtpDownloader::TState {
    TNet_Transfer Control;
    // KnownHosts is kept after connecting because Download sets up a second handle that needs the
    // same file.
    QString Host, User, Password, KnownHosts;
    int Port = 22;
    bool Connected = false;
    QString Home = QStringLiteral("/");
    QString Current = QStringLiteral("/");
};

TSecureFtpDownloader::TSecureFtpDownloader(TDownloaderSettings settings)
    : TBaseDownloader(QStringLiteral("SFTP downloader"), std::move(settings), Sftp),
      m_state(std::make_unique<TState>())
{
}

TSecureFtpDownloader::~TSecureFtpDownloader()
{
    Stop();
}

bool TSecureFtpDownloader::Connect(const QString &host, const QString &user, int port, const QString &password)
{
    SetErrorText(QString());
    SetHost(host);
    if (m_state->Connected)
        Disconnect();
    TState &state = *m_state;
    state.Host = host;
    state.User = user;
    state.Password = password;
    state.Port = port > 0 ? port : 22;
    state.Home = state.Current = QStringLiteral("/");
    if (!IsPlainHost(host)) {
        SetErrorText(ConnectError(host));
        return false;
    }
    const QString keyFolder = FolderWithSlash(Settings().ProgramFolder) + QStringLiteral("Config/Key/");
    // Creates missing folders along the path, so that there is a place for the known_hosts file
    // before the first connection.
    QDir().mkpath(keyFolder);
    state.KnownHosts = keyFolder + QStringLiteral("known_hosts");
    state.Control.SetLimits(Settings().Limits);
    state.Control.SetCancelFlag(CancelFlag());
    state.Control.SetCredentials(user, password);
    state.Control.SetKnownHostsFile(state.KnownHosts);

    QString home;
    // In curl's SFTP URLs "/~/" stands for the home folder of the log-in. The path that comes back
    // is absolute, and later URLs are built from it without the "~".
    if (ConnectWithTries(state.Control, ServerBase(QStringLiteral("sftp"), host, state.Port) + QStringLiteral("/~/"), home)) {
        state.Connected = true;
        state.Home = home.isEmpty() ? QStringLiteral("/") : home;
        state.Current = state.Home;
    }
    if (!state.Connected)
        SetErrorText(ConnectError(host));
    return state.Connected;
}

bool TSecureFtpDownloader::Disconnect()
{
    SetErrorText(QString());
    m_state->Control.Reset();
    m_state->Connected = false;
    return true;
}

namespace {

// Lists the folder; up to three attempts.
bool ListSecureFolder(TNet_Transfer &control, const QString &url, QByteArray &listing)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Emptied before each attempt, so lines from one that broke off do not mix with the next.
        listing.clear();
        const TTransferResult result = control.List(url, listing, true);
        if (result.Ok)
            return true;
        if (result.Cancelled)
            break;
    }
    return false;
}

}  // namespace

// Counts from the home folder, and like the FTP version moves the current folder only after a
// listing has succeeded.
bool TSecureFtpDownloader::ChangeDirectory(const QString &folder)
{
    TState &state = *m_state;
    if (!state.Connected)
        return false;
    const QString wanted = JoinRemote(state.Home, folder);
    QByteArray listing;
    if (!ListSecureFolder(state.Control, RemoteUrl(QStringLiteral("sftp"), state.Host, state.Port, wanted, true), listing))
        return false;
    state.Current = wanted;
    return true;
}

int TSecureFtpDownloader::LocateFile(const QString &folder, const QString &fileName)
{
    Remember(folder, fileName);
    TState &state = *m_state;
    if (!state.Connected || !IsSafeLocation(folder, fileName))
        return LocateError;
    // The folder counts from the home folder.
    const QString wanted = JoinRemote(state.Home, folder);
    QByteArray listing;
    if (!ListSecureFolder(state.Control, RemoteUrl(QStringLiteral("sftp"), state.Host, state.Port, wanted, true), listing))
        return LocateError;
    state.Current = wanted;
    if (fileName.isEmpty())
        return NotFound;
    for (const QString &line : ListingLines(listing)) {
        TSyncItem item;
        item.Parse(QString(), line, 0);
        // A line of the name alone (no long format).
        const QString name = item.Name.isEmpty() ? line.trimmed() : item.Name;
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        // Compares with the name alone, so text in the other columns of a long line, such as an
        // owner or a date, cannot match.
        if (name.contains(fileName))
            return Found;
    }
    return NotFound;
}

QString TSecureFtpDownloader::HomeFolder() const
{
    return m_state->Home;
}

QString TSecureFtpDownloader::CurrentFolder() const
{
    return m_state->Current;
}

int TSecureFtpDownloader::Download()
{
    const QString fileName = FileName();
    if (fileName.isEmpty())
        return 0;
    const TState &state = *m_state;
    TNet_Transfer transfer;
    transfer.SetCredentials(state.User, state.Password);
    // The new handle knows nothing of the one used for connecting, so it is given the same
    // known-hosts file.
    transfer.SetKnownHostsFile(state.KnownHosts);
    const QString path = JoinRemote(state.Current, fileName);
    return Fetch(transfer, RemoteUrl(QStringLiteral("sftp"), state.Host, state.Port, path, false));
}

// --- THttpDownloader --------------------------------------------------------

namespace {

QString AddressWithoutSlash(QString address)
{
    // Spaces go first, since one at the end would hide the slashes: "host/x// " gives "host/x". An
    // address of slashes alone becomes empty, which the callers treat as no address.
    address = address.trimmed();
    while (address.endsWith(u'/'))
        address.chop(1);
    return address;
}

}  // namespace

THttpDownloader::THttpDownloader(TDownloaderSettings settings)
    : TBaseDownloader(QStringLiteral("HTTP downloader"), std::move(settings), Http)
{
}

THttpDownloader::~THttpDownloader()
{
    Stop();
}

// Ignores its arguments and takes the address from the settings. No connection is kept: a single
// request finds out whether the server answers.
bool THttpDownloader::Connect(const QString &, const QString &, int, const QString &)
{
    SetErrorText(QString());
    const QString address = AddressWithoutSlash(Settings().ServerAddress);
    if (address.isEmpty()) {
        SetErrorText(QStringLiteral("No update server address is set"));
        return false;
    }
    TNet_Transfer transfer;
    // A copy, so that the small reply limit does not apply to file downloads.
    TTransferLimits limits = Settings().Limits;
    limits.MaxBytes = ReplyLimit;
    transfer.SetLimits(limits);
    transfer.SetCancelFlag(CancelFlag());
    QByteArray body;
    const TTransferResult result = transfer.Get(address + QStringLiteral("/script/connectivity.php?"), body);
    // A successful reply is not enough; the text must also hold the marker, which a page from some
    // other server would lack.
    return result.Ok && DecodeReplyText(body).contains(QLatin1String("Connectivity=1"));
}

// Found here only means that the names are acceptable: the server is not asked, so a missing file
// shows up when the download fails.
int THttpDownloader::LocateFile(const QString &folder, const QString &fileName)
{
    Remember(folder, fileName);
    return IsSafeLocation(folder, fileName) ? Found : LocateError;
}

int THttpDownloader::Download()
{
    const QString fileName = FileName();
    if (fileName.isEmpty())
        return 0;
    const QString address = AddressWithoutSlash(Settings().ServerAddress);
    if (address.isEmpty()) {
        // Nothing leaves the program without an address.
        return 1;
    }
    // Folder "a/b" and file "x 1.zip" give "/software/package/a/b/x%201.zip". An empty folder adds
    // nothing, which avoids a doubled slash.
    QString path = QStringLiteral("/software/package");
    const QString folder = EncodedSegments(Folder());
    if (!folder.isEmpty())
        path += u'/' + folder;
    path += u'/' + QString::fromLatin1(QUrl::toPercentEncoding(fileName));
    TNet_Transfer transfer;
    return Fetch(transfer, address + path);
}

// --- TCore_FtpManager -------------------------------------------------------

TCore_FtpManager::TCore_FtpManager(TDownloaderSettings settings) : m_settings(std::move(settings)) {}

TCore_FtpManager::~TCore_FtpManager()
{
    Clear();
}

// Creates a downloader on the first request for its kind and returns the same one until Clear. The
// manager owns it, so the pointer must not be used after Clear. The lock is held throughout, so
// two threads asking at once do not create two. An unknown kind gives null.
TBaseDownloader *TCore_FtpManager::GetDownloader(int kind)
{
    std::lock_guard lock(m_lock);
    for (const auto &downloader : m_downloaders) {
        if (downloader->DownloaderKind() == kind)
            return downloader.get();
    }
    std::unique_ptr<TBaseDownloader> created;
    switch (kind) {
    case TBaseDownloader::Ftp:
        created = std::make_unique<TFtpDownloader>(m_settings);
        break;
    case TBaseDownloader::Sftp:
        created = std::make_unique<TSecureFtpDownloader>(m_settings);
        break;
    case TBaseDownloader::Http:
        created = std::make_unique<THttpDownloader>(m_settings);
        break;
    default:
        return nullptr;
    }
    m_downloaders.push_back(std::move(created));
    return m_downloaders.back().get();
}

void TCore_FtpManager::Clear()
{
    // Moved out under the lock but stopped without it: joining may take a while, and a progress
    // callback that calls the manager meanwhile would otherwise wait for a lock held by the thread
    // that is joining it.
    std::vector<std::unique_ptr<TBaseDownloader>> downloaders;
    {
        std::lock_guard lock(m_lock);
        downloaders.swap(m_downloaders);
    }
    // Side by side: every transfer is cancelled before the first join.
    for (const auto &downloader : downloaders)
        downloader->RequestStop();
    for (const auto &downloader : downloaders)
        downloader->Stop();
    downloaders.clear();
}

// Each downloader takes a copy of the settings when it is created, so this reaches only those
// created afterwards.
void TCore_FtpManager::SetProgress(std::function<void(int64_t received)> progress)
{
    std::lock_guard lock(m_lock);
    m_settings.Progress = std::move(progress);
}

// Like the progress callback, a new address does not reach an existing HTTP downloader; it takes
// effect for one created later, for instance after Clear.
void TCore_FtpManager::SetServerAddress(const QString &address)
{
    std::lock_guard lock(m_lock);
    m_settings.ServerAddress = address;
}
