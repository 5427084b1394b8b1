/*
 * Runs blocking HTTP, FTP and SFTP requests through libcurl and builds the urls and decodes the
 * texts that go with them. A request method calls Begin, which opens the handles if needed, resets
 * the options and applies the common ones; it then sets its own options and data pointers and
 * calls Perform. Perform drives the transfer in a loop while libcurl calls back into TImpl, whose
 * flags record why a transfer was stopped and later outrank libcurl's own error code. The handles
 * outlive a request so that its connection can serve the next one, until Close drops both. Limits,
 * credentials, passive mode and the known_hosts path take effect as options at the next Begin, so
 * they are set before a request.
 */
#include "network/CurlTransfer.h"

#include "common/FileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStringDecoder>
#include <QUrl>

#include <curl/curl.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

// Global set-up of libcurl must happen once, before any handle exists; call_once makes threads
// that arrive together wait until the first has finished it. Open calls this before it creates a
// handle.
void EnsureCurlInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

using TClock = std::chrono::steady_clock;

// How often the transfer loop looks at the cancel flag and the idle time
// when libcurl has nothing to do.
constexpr int PollStepMs = 25;

// Uses the steady clock, so a change of the system time neither triggers nor delays the idle
// time-out.
int64_t MsSince(TClock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - since).count();
}

QString SchemeOf(const QString &url)
{
    const int colon = url.indexOf(u':');
    return colon > 0 ? url.left(colon).toLower() : QString();
}

bool IsHttpScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool IsFtpScheme(const QString &scheme)
{
    return scheme == QLatin1String("ftp") || scheme == QLatin1String("ftps");
}

// A curl_slist that frees itself.
class TStringList {
public:
    // libcurl keeps only the pointer to such a list, so the object has to live until Perform has
    // returned. Copies are forbidden because two owners would free the same list.
    TStringList() = default;
    ~TStringList() { curl_slist_free_all(m_list); }
    TStringList(const TStringList &) = delete;
    TStringList &operator=(const TStringList &) = delete;
    void Append(const QString &text)
    {
        const QByteArray bytes = text.toUtf8();
        // curl_slist_append copies the text and returns null when it runs out of memory. The old
        // list is still valid then, so m_list is replaced only on success; otherwise the list
        // would leak.
        if (curl_slist *next = curl_slist_append(m_list, bytes.constData()))
            m_list = next;
    }
    curl_slist *Get() const { return m_list; }

private:
    curl_slist *m_list = nullptr;
};

}  // namespace

// State of one transfer object: the settings, both libcurl handles and the request under way. The
// libcurl callbacks get its address as their user pointer, so it must not move while a handle
// exists. The destructor closes the handles while the members that the callbacks use are still
// there.
struct TNet_Transfer::TImpl {
    ~TImpl() { Close(); }

    TTransferLimits Limits;
    // Belongs to the caller and may be null, which means that nothing cancels from outside. It
    // must stay valid while it is set, as the loop and the callbacks read it.
    const std::atomic<bool> *Cancel = nullptr;
    QString User;
    QString Password;
    bool Passive = false;
    QString KnownHosts;
    // Host and port of the SFTP request under way.
    QString KeyHost;
    int KeyPort = 22;

    CURL *Easy = nullptr;
    CURLM *Multi = nullptr;

    // The request under way.
    QByteArray *Memory = nullptr;
    // Target, Source, Memory and Progress point to objects of the caller. They are valid for one
    // request only, so Perform clears them at its end and Begin clears them again before the next
    // one.
    QIODevice *Target = nullptr;
    QIODevice *Source = nullptr;
    const TTransferProgress *Progress = nullptr;
    bool Upload = false;
    int64_t Received = 0;
    bool TooLarge = false;
    bool WriteFailed = false;
    bool ReadFailed = false;
    bool Cancelled = false;
    bool HostKeyChanged = false;
    TClock::time_point LastActivity;
    // Byte count of the last progress report. It starts at -1 so that even a first report of 0
    // bytes differs from it and counts as activity.
    curl_off_t LastDone = -1;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};

    // Sockets libcurl opened through us and has not closed yet, each with
    // its inode, so that a number the system has handed out again since is
    // never touched.
    struct TSocket {
        curl_socket_t Fd;
        ino_t Inode;
    };
    std::vector<TSocket> Sockets;
    // Set when we end a transfer: libcurl's clean-up then gives up at once.
    bool Aborting = false;

    static curl_socket_t OnOpenSocket(void *user, curlsocktype, curl_sockaddr *address)
    {
        auto *self = static_cast<TImpl *>(user);
        // SOCK_CLOEXEC keeps a program started by this process from inheriting the connection and
        // holding it open.
        const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd < 0)
            return CURL_SOCKET_BAD;
        struct stat status {};
        // A socket whose inode cannot be read is still handed to libcurl, but KillConnections will
        // not know of it.
        if (::fstat(fd, &status) == 0)
            self->Sockets.push_back({fd, status.st_ino});
        return fd;
    }

    static int OnCloseSocket(void *user, curl_socket_t fd)
    {
        auto *self = static_cast<TImpl *>(user);
        // The entry goes before the descriptor is closed: from the moment of the close, another
        // thread may be given the same number.
        std::erase_if(self->Sockets, [fd](const TSocket &socket) { return socket.Fd == fd; });
        return ::close(fd);
    }

    // Shuts the open connections down, so that nothing libcurl or libssh2
    // does while closing them (an SFTP channel close, an FTP QUIT) can wait
    // for a server that no longer answers.
    void KillConnections()
    {
        for (const TSocket &socket : Sockets) {
            struct stat status {};
            // Only a descriptor that is still a socket with the remembered inode is shut down. It
            // is not closed here, since libcurl still owns it and closes it through OnCloseSocket;
            // after the shutdown its reads and writes return at once instead of waiting.
            if (::fstat(socket.Fd, &status) == 0 && S_ISSOCK(status.st_mode) && status.st_ino == socket.Inode)
                ::shutdown(socket.Fd, SHUT_RDWR);
        }
    }

    void Close()
    {
        // Aborting comes first, as cleaning up can still call OnProgress, which then returns 1
        // without touching the caller's progress function. It is cleared at the end, or the next
        // transfer would be stopped at its first progress report.
        Aborting = true;
        KillConnections();
        if (Multi) {
            // The easy handle has to leave the multi handle before either is freed. The multi
            // handle holds the open connections, so its clean-up is what closes them, calling
            // OnCloseSocket on this object.
            if (Easy)
                curl_multi_remove_handle(Multi, Easy);
            curl_multi_cleanup(Multi);
            Multi = nullptr;
        }
        if (Easy) {
            curl_easy_cleanup(Easy);
            Easy = nullptr;
        }
        Sockets.clear();
        Aborting = false;
    }

    bool Open()
    {
        EnsureCurlInitialised();
        // Existing handles are kept, and with them the open connections. After Close both are null
        // and are made anew; if one cannot be made, the next call tries only that one again.
        if (!Easy)
            Easy = curl_easy_init();
        if (!Multi)
            Multi = curl_multi_init();
        return Easy && Multi;
    }

    bool CancelRequested() const { return Cancel && Cancel->load(); }

    void Touch() { LastActivity = TClock::now(); }

    // Takes received data. Returning a number other than the one offered makes libcurl end the
    // transfer with a general write error, so a flag is set first to let Perform name the real
    // cause.
    static size_t OnWrite(char *data, size_t size, size_t count, void *user)
    {
        auto *self = static_cast<TImpl *>(user);
        const size_t bytes = size * count;
        self->Touch();
        if (self->CancelRequested()) {
            self->Cancelled = true;
            return 0;
        }
        // The limit is tested before the piece is stored, so no more than MaxBytes is ever kept.
        // With a limit of 1000 and 900 received, 100 more bytes pass and 101 are refused whole. A
        // negative limit means none.
        if (self->Limits.MaxBytes >= 0 && self->Received + static_cast<int64_t>(bytes) > self->Limits.MaxBytes) {
            self->TooLarge = true;
            return 0;
        }
        if (self->Memory) {
            self->Memory->append(data, static_cast<qsizetype>(bytes));
        } else if (self->Target) {
            if (self->Target->write(data, static_cast<qint64>(bytes)) != static_cast<qint64>(bytes)) {
                self->WriteFailed = true;
                return 0;
            }
        }
        // With neither Memory nor Target set, as in Store or Commands, the data is counted and
        // dropped, and the full count is still returned so that the transfer goes on.
        self->Received += static_cast<int64_t>(bytes);
        return bytes;
    }

    // Hands libcurl the next piece of an upload. A return of 0 means the end of the data, so a
    // read error has to return the abort code instead, or a shortened upload would pass as
    // complete.
    static size_t OnRead(char *buffer, size_t size, size_t count, void *user)
    {
        auto *self = static_cast<TImpl *>(user);
        self->Touch();
        if (self->CancelRequested()) {
            self->Cancelled = true;
            return CURL_READFUNC_ABORT;
        }
        if (!self->Source)
            return 0;
        const qint64 got = self->Source->read(buffer, static_cast<qint64>(size * count));
        if (got < 0) {
            self->ReadFailed = true;
            return CURL_READFUNC_ABORT;
        }
        return static_cast<size_t>(got);
    }

    // Header lines of HTTP and the server's reply lines of FTP: the
    // connection is alive.
    static size_t OnHeader(char *, size_t size, size_t count, void *user)
    {
        static_cast<TImpl *>(user)->Touch();
        return size * count;
    }

    static int OnProgress(void *user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
    {
        auto *self = static_cast<TImpl *>(user);
        const curl_off_t done = self->Upload ? ulnow : dlnow;
        const curl_off_t total = self->Upload ? ultotal : dltotal;
        // libcurl also reports when nothing has moved, so only a changed count restarts the idle
        // time.
        if (done != self->LastDone) {
            self->LastDone = done;
            self->Touch();
        }
        // Tested before the cancel flag, so that a clean-up does not mark the transfer as
        // cancelled.
        if (self->Aborting)
            return 1;
        if (self->CancelRequested()) {
            self->Cancelled = true;
            return 1;
        }
        // The progress function can be an empty std::function, hence the second test. When it
        // returns false, the transfer ends as cancelled, just as with the cancel flag.
        if (self->Progress && *self->Progress && !(*self->Progress)(done, total)) {
            self->Cancelled = true;
            return 1;
        }
        return 0;
    }

    // Decides on the server's key after libcurl has compared it with the known_hosts file. An
    // unknown host is added and accepted at its first contact; a key that differs from the stored
    // one is refused, and HostKeyChanged gives Perform the message for it.
    static int OnHostKey(CURL *, const curl_khkey *, const curl_khkey *found, enum curl_khmatch match, void *user)
    {
        auto *self = static_cast<TImpl *>(user);
        switch (match) {
        case CURLKHMATCH_OK:
            return CURLKHSTAT_FINE;
        case CURLKHMATCH_MISSING:
            // Written by us rather than by libcurl, which would leave the
            // port out and so mix up two servers of one host.
            self->AddKnownHost(found);
            return CURLKHSTAT_FINE;
        default:
            self->HostKeyChanged = true;
            return CURLKHSTAT_REJECT;
        }
    }

    // Appends "host key-type key" ("[host]:port ..." for a port other than
    // 22) to the known_hosts file, which is replaced whole.
    void AddKnownHost(const curl_khkey *found) const
    {
        if (!found || !found->key)
            return;
        // A length of 0 means that libcurl passes the key as base64 text ending in a null;
        // otherwise it is raw bytes of that length.
        const QByteArray blob = found->len == 0 ? QByteArray::fromBase64(QByteArray(found->key))
                                                : QByteArray(found->key, static_cast<qsizetype>(found->len));
        // The key blob starts with its type name, length first.
        if (blob.size() < 4)
            return;
        // The length is four bytes, highest first: 00 00 00 0B followed by "ssh-ed25519" gives 11,
        // so the blob must hold at least 15 bytes. The casts through uint8_t keep a byte above 127
        // from being sign-extended.
        const uint32_t nameLength = (uint32_t(uint8_t(blob[0])) << 24) | (uint32_t(uint8_t(blob[1])) << 16) |
                                    (uint32_t(uint8_t(blob[2])) << 8) | uint32_t(uint8_t(blob[3]));
        if (nameLength == 0 || nameLength > 64 || 4 + qsizetype(nameLength) > blob.size())
            return;
        const QByteArray type = blob.mid(4, nameLength);
        // The name comes from the server and goes into a line-based file, so a blank or a line
        // break in it would forge fields or whole entries.
        for (const char c : type)
            if (!(QChar::isLetterOrNumber(uchar(c)) || c == '-' || c == '@' || c == '.'))
                return;
        const QByteArray host = KeyHost.toUtf8();
        // For a host "files" this gives "files" at port 22 and "[files]:2222" at port 2222, the
        // form in which known_hosts tells ports apart.
        const QByteArray name = KeyPort == 22 ? host : "[" + host + "]:" + QByteArray::number(KeyPort);
        QFile file(KnownHosts);
        QByteArray content;
        if (file.open(QIODevice::ReadOnly))
            content = file.readAll();
        file.close();
        // If the last line lacks its line end, the new entry would be glued to it and both would
        // be unreadable.
        if (!content.isEmpty() && !content.endsWith('\n'))
            content += '\n';
        content += name + ' ' + type + ' ' + blob.toBase64() + '\n';
        WriteFileAtomically(KnownHosts, content);
    }

    // The known_hosts file exists with mode 0600 before libcurl writes to it
    // (it would create it readable by everyone).
    bool PrepareKnownHosts(QString &error) const
    {
        const QFileInfo info(KnownHosts);
        if (!QDir().mkpath(info.absolutePath())) {
            error = QStringLiteral("cannot create the folder of %1").arg(KnownHosts);
            return false;
        }
        QFile file(KnownHosts);
        // Opening with WriteOnly empties a file, so it is done only when there is none yet; the
        // keys already stored survive.
        if (!file.exists() && !file.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("cannot create %1").arg(KnownHosts);
            return false;
        }
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return true;
    }

    // Options every request shares; the handle was reset before.
    void SetCommonOptions(const QString &url)
    {
        const QByteArray urlBytes = url.toUtf8();
        curl_easy_setopt(Easy, CURLOPT_URL, urlBytes.constData());
        // Keeps libcurl from using signals for its time-outs, which do not go together with
        // several threads.
        curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(Easy, CURLOPT_ERRORBUFFER, ErrorBuffer);
        curl_easy_setopt(Easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp,ftps,sftp");
        // libcurl takes 0 as its own long default rather than as no wait, so the value is at least
        // 1 ms.
        curl_easy_setopt(Easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(1, Limits.ConnectTimeoutMs)));
        // Refuses a transfer whose size is announced as too large before its data comes. OnWrite
        // applies the same limit to data whose size was not known beforehand.
        if (Limits.MaxBytes >= 0)
            curl_easy_setopt(Easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(Limits.MaxBytes));

        curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, &TImpl::OnWrite);
        curl_easy_setopt(Easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(Easy, CURLOPT_READFUNCTION, &TImpl::OnRead);
        curl_easy_setopt(Easy, CURLOPT_READDATA, this);
        curl_easy_setopt(Easy, CURLOPT_HEADERFUNCTION, &TImpl::OnHeader);
        curl_easy_setopt(Easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(Easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(Easy, CURLOPT_XFERINFOFUNCTION, &TImpl::OnProgress);
        curl_easy_setopt(Easy, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(Easy, CURLOPT_OPENSOCKETFUNCTION, &TImpl::OnOpenSocket);
        curl_easy_setopt(Easy, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(Easy, CURLOPT_CLOSESOCKETFUNCTION, &TImpl::OnCloseSocket);
        curl_easy_setopt(Easy, CURLOPT_CLOSESOCKETDATA, this);

        const QString scheme = SchemeOf(url);
        if (IsHttpScheme(scheme)) {
            // Redirects only within the same protocol: never from https
            // down to http, never to ftp or a file.
            curl_easy_setopt(Easy, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(Easy, CURLOPT_MAXREDIRS, 5L);
            curl_easy_setopt(Easy, CURLOPT_REDIR_PROTOCOLS_STR, scheme.toLatin1().constData());
            // Makes a status of 400 or above an error of the transfer, which Perform reports as
            // "HTTP status ...", instead of a success that delivers the server's error page.
            curl_easy_setopt(Easy, CURLOPT_FAILONERROR, 1L);
        }
        if (!User.isEmpty()) {
            curl_easy_setopt(Easy, CURLOPT_USERNAME, User.toUtf8().constData());
            curl_easy_setopt(Easy, CURLOPT_PASSWORD, Password.toUtf8().constData());
        }
        if (IsFtpScheme(scheme)) {
            if (Passive) {
                curl_easy_setopt(Easy, CURLOPT_FTP_USE_EPSV, 1L);
            } else {
                // In active mode the server connects back to us; "-" lets libcurl offer the
                // address that the control connection already uses.
                curl_easy_setopt(Easy, CURLOPT_FTPPORT, "-");
                curl_easy_setopt(Easy, CURLOPT_FTP_USE_EPRT, 1L);
            }
            // Binary transfer, so that line ends and other bytes arrive unchanged.
            curl_easy_setopt(Easy, CURLOPT_TRANSFERTEXT, 0L);
        }
        if (scheme == QLatin1String("sftp")) {
            curl_easy_setopt(Easy, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PASSWORD));
            if (!KnownHosts.isEmpty()) {
                curl_easy_setopt(Easy, CURLOPT_SSH_KNOWNHOSTS, QFile::encodeName(KnownHosts).constData());
                curl_easy_setopt(Easy, CURLOPT_SSH_KEYFUNCTION, &TImpl::OnHostKey);
                curl_easy_setopt(Easy, CURLOPT_SSH_KEYDATA, this);
            }
        }
    }

    // Runs the prepared request to its end, watching the cancel flag and
    // the idle time on the way.
    TTransferResult Perform(const QString &url)
    {
        TTransferResult result;
        // A failed Begin leads here too: the request methods then call Perform just to get this
        // error result.
        if (!Easy || !Multi) {
            result.Error = QStringLiteral("the transfer library could not be set up");
            return result;
        }
        // Runs before the transfer starts, since OnHostKey needs the host and port during the
        // handshake. A url without a port counts as port 22.
        if (SchemeOf(url) == QLatin1String("sftp") && !KnownHosts.isEmpty()) {
            const QUrl parsed(url);
            KeyHost = parsed.host();
            KeyPort = parsed.port(22);
            QString error;
            if (!PrepareKnownHosts(error)) {
                result.Error = error;
                return result;
            }
        }
        Received = 0;
        TooLarge = WriteFailed = ReadFailed = Cancelled = HostKeyChanged = false;
        LastDone = -1;
        ErrorBuffer[0] = 0;
        Touch();

        // A cancel already requested ends the call before a connection is made.
        if (CancelRequested()) {
            result.Cancelled = true;
            result.Error = QStringLiteral("cancelled");
            return result;
        }

        curl_multi_add_handle(Multi, Easy);
        bool idle = false;
        bool finished = false;
        CURLcode code = CURLE_OK;
        // Phases of the connection (connected, handshake done, transfer
        // started): reaching one counts as activity, and the idle time
        // applies only once the connection stands (until then the connect
        // time-out does).
        curl_off_t phases[4] = {0, 0, 0, 0};
        constexpr CURLINFO PhaseInfo[4] = {CURLINFO_CONNECT_TIME_T, CURLINFO_APPCONNECT_TIME_T,
                                           CURLINFO_PRETRANSFER_TIME_T, CURLINFO_STARTTRANSFER_TIME_T};
        for (;;) {
            int running = 0;
            // Does what can be done without waiting; all the callbacks run inside this call, on
            // the caller's thread. The waiting is left to curl_multi_poll at the end of the loop.
            curl_multi_perform(Multi, &running);
            int left = 0;
            while (CURLMsg *message = curl_multi_info_read(Multi, &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == Easy) {
                    code = message->data.result;
                    finished = true;
                }
            }
            if (finished || running == 0)
                break;
            // The callbacks see the flag only when libcurl calls them, so the loop tests it as
            // well, at most about one poll step after the last look.
            if (CancelRequested()) {
                Cancelled = true;
                break;
            }
            for (int i = 0; i < 4; ++i) {
                curl_off_t value = 0;
                curl_easy_getinfo(Easy, PhaseInfo[i], &value);
                if (value != phases[i]) {
                    phases[i] = value;
                    Touch();
                }
            }
            const bool connected = phases[0] > 0 || phases[1] > 0 || phases[2] > 0 || phases[3] > 0;
            // The time counts from the last activity, not from the start: with a limit of 10000 ms
            // and the last data at second 3, the transfer ends at about second 13, while one that
            // keeps moving data may take as long as it needs.
            if (connected && MsSince(LastActivity) >= Limits.IdleTimeoutMs) {
                idle = true;
                break;
            }
            curl_multi_poll(Multi, nullptr, 0, PollStepMs, nullptr);
        }
        curl_easy_getinfo(Easy, CURLINFO_RESPONSE_CODE, &result.ResponseCode);
        // Removing the handle ends a transfer still under way and closes its
        // connection; a finished one stays open for the next request.
        if (!finished) {
            Aborting = true;
            KillConnections();
        }
        curl_multi_remove_handle(Multi, Easy);
        Aborting = false;
        // Cleared only after the handle is removed, as the removal may still call back.
        Memory = nullptr;
        Target = nullptr;
        Source = nullptr;
        Progress = nullptr;

        // Our own reasons come before libcurl's code, which would only say that a callback stopped
        // the transfer. The idle case must precede the test of finished, because an idle transfer
        // is unfinished too and would otherwise lose its TimedOut mark.
        if (Cancelled) {
            result.Cancelled = true;
            result.Error = QStringLiteral("cancelled");
        } else if (TooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            result.TooLarge = true;
            result.Error = QStringLiteral("the reply is larger than %1 bytes").arg(Limits.MaxBytes);
        } else if (idle) {
            result.TimedOut = true;
            result.Error = QStringLiteral("no data moved for %1 ms").arg(Limits.IdleTimeoutMs);
        } else if (HostKeyChanged) {
            result.Error = QStringLiteral("host key changed");
        } else if (WriteFailed) {
            result.Error = QStringLiteral("the received data could not be written");
        } else if (ReadFailed) {
            result.Error = QStringLiteral("the data to send could not be read");
        } else if (!finished) {
            result.Error = QStringLiteral("the transfer ended without a result");
        } else if (code != CURLE_OK) {
            result.TimedOut = code == CURLE_OPERATION_TIMEDOUT;
            // The status says more than libcurl's text. For other errors the text of this very
            // request is preferred, and the general one for the code is used when there is none.
            if (code == CURLE_HTTP_RETURNED_ERROR)
                result.Error = QStringLiteral("HTTP status %1").arg(result.ResponseCode);
            else if (ErrorBuffer[0])
                result.Error = QString::fromUtf8(ErrorBuffer).trimmed();
            else
                result.Error = QString::fromUtf8(curl_easy_strerror(code));
        } else {
            result.Ok = true;
        }
        return result;
    }

    // Resets the handle's options (its connection stays open) for the next
    // request.
    bool Begin(const QString &url)
    {
        if (!Open())
            return false;
        // Without the reset, options of the last request such as a POST body, NOBODY or a command
        // list would apply to this one. For the same reason a method sets its own options only
        // after Begin.
        curl_easy_reset(Easy);
        Memory = nullptr;
        Target = nullptr;
        Source = nullptr;
        Progress = nullptr;
        Upload = false;
        SetCommonOptions(url);
        return true;
    }
};

TNet_Transfer::TNet_Transfer() : m_impl(std::make_unique<TImpl>()) {}

// Defaulted here rather than in the class, because unique_ptr needs the complete TImpl to delete
// it.
TNet_Transfer::~TNet_Transfer() = default;

void TNet_Transfer::SetLimits(const TTransferLimits &limits) { m_impl->Limits = limits; }

const TTransferLimits &TNet_Transfer::Limits() const { return m_impl->Limits; }

void TNet_Transfer::SetCancelFlag(const std::atomic<bool> *cancel) { m_impl->Cancel = cancel; }

void TNet_Transfer::SetCredentials(const QString &user, const QString &password)
{
    // Compared first, so that setting the same credentials again before each request keeps the
    // connection.
    if (user != m_impl->User || password != m_impl->Password)
        m_impl->Close();  // a connection logged in as someone else is no use
    m_impl->User = user;
    m_impl->Password = password;
}

void TNet_Transfer::SetPassive(bool passive) { m_impl->Passive = passive; }

void TNet_Transfer::SetKnownHostsFile(const QString &path) { m_impl->KnownHosts = path; }

// Drops the connection but keeps all settings; the next request opens new handles.
void TNet_Transfer::Reset() { m_impl->Close(); }

TTransferResult TNet_Transfer::Get(const QString &url, QByteArray &body, const TTransferProgress &progress)
{
    body.clear();
    if (!m_impl->Begin(url))
        return m_impl->Perform(url);
    m_impl->Memory = &body;
    m_impl->Progress = &progress;
    TTransferResult result = m_impl->Perform(url);
    // A transfer that broke off may have left part of the reply, which must not be taken for a
    // whole one.
    if (!result.Ok)
        body.clear();
    return result;
}

TTransferResult TNet_Transfer::Post(const QString &url, const QByteArray &body, const QString &contentType,
                                    const QString &contentEncoding, QByteArray &reply)
{
    reply.clear();
    if (!m_impl->Begin(url))
        return m_impl->Perform(url);
    TStringList headers;
    if (!contentType.isEmpty())
        headers.Append(QStringLiteral("Content-Type: ") + contentType);
    if (!contentEncoding.isEmpty())
        headers.Append(QStringLiteral("Content-Encoding: ") + contentEncoding);
    // A header name without a value removes the header. Otherwise libcurl may announce a larger
    // body with "Expect: 100-continue" and wait for an answer before sending it.
    headers.Append(QStringLiteral("Expect:"));
    curl_easy_setopt(m_impl->Easy, CURLOPT_POST, 1L);
    // The explicit size lets the body contain null bytes. POSTFIELDS does not copy the data, so
    // the body has to stay unchanged until Perform returns.
    curl_easy_setopt(m_impl->Easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(m_impl->Easy, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(m_impl->Easy, CURLOPT_HTTPHEADER, headers.Get());
    m_impl->Memory = &reply;
    TTransferResult result = m_impl->Perform(url);
    if (!result.Ok)
        reply.clear();
    return result;
}

TTransferResult TNet_Transfer::Retrieve(const QString &url, QIODevice &target, const TTransferProgress &progress)
{
    if (!m_impl->Begin(url))
        return m_impl->Perform(url);
    // Data is written from the device's current position as it arrives, so after a failure the
    // target may hold part of the file; dealing with that is up to the caller.
    m_impl->Target = &target;
    m_impl->Progress = &progress;
    return m_impl->Perform(url);
}

TTransferResult TNet_Transfer::List(const QString &folderUrl, QByteArray &listing, bool detailed)
{
    listing.clear();
    QString url = folderUrl;
    if (!url.endsWith(u'/'))
        url += u'/';
    if (!m_impl->Begin(url))
        return m_impl->Perform(url);
    // Asks for bare names instead of full lines. For schemes other than FTP, detailed makes no
    // difference.
    if (!detailed && IsFtpScheme(SchemeOf(url)))
        curl_easy_setopt(m_impl->Easy, CURLOPT_DIRLISTONLY, 1L);
    m_impl->Memory = &listing;
    TTransferResult result = m_impl->Perform(url);
    if (!result.Ok)
        listing.clear();
    return result;
}

TTransferResult TNet_Transfer::Store(const QString &url, QIODevice &source, const TTransferProgress &progress)
{
    if (!m_impl->Begin(url))
        return m_impl->Perform(url);
    m_impl->Source = &source;
    m_impl->Progress = &progress;
    // Makes OnProgress follow the bytes sent instead of those received.
    m_impl->Upload = true;
    curl_easy_setopt(m_impl->Easy, CURLOPT_UPLOAD, 1L);
    // Only what lies behind the current position is sent: a file of 1000 bytes at position 200
    // announces 800. A sequential device cannot tell its size, so its upload ends when OnRead
    // returns 0.
    if (!source.isSequential())
        curl_easy_setopt(m_impl->Easy, CURLOPT_INFILESIZE_LARGE,
                         static_cast<curl_off_t>(source.size() - source.pos()));
    return m_impl->Perform(url);
}

TTransferResult TNet_Transfer::Commands(const QString &folderUrl, const QStringList &commands)
{
    QString url = folderUrl;
    if (!url.endsWith(u'/'))
        url += u'/';
    if (!m_impl->Begin(url))
        return m_impl->Perform(url);
    // The commands follow the change into the folder of the url.
    TStringList list;
    bool movesAround = false;
    for (const QString &command : commands) {
        list.Append(command);
        // A leading asterisk tells libcurl to ignore a failure of that command; it is no part of
        // the verb. So "*cwd /in" gives "CWD" and is recognised as a folder change.
        const QString verb = command.trimmed().section(u' ', 0, 0).toUpper().remove(u'*');
        if (verb == QLatin1String("CWD") || verb == QLatin1String("CDUP") || verb == QLatin1String("XCWD"))
            movesAround = true;
    }
    // No listing or file is transferred; the request only logs in, changes into the folder and
    // runs the commands.
    curl_easy_setopt(m_impl->Easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(m_impl->Easy, CURLOPT_POSTQUOTE, list.Get());
    const TTransferResult result = m_impl->Perform(url);
    // libcurl keeps its own idea of the server's current folder between
    // requests; after a folder change of our own the connection is dropped
    // so that the next request starts from a known folder.
    if (movesAround)
        m_impl->Close();
    return result;
}

TTransferResult TNet_Transfer::Connect(const QString &url, QString &entryPath)
{
    entryPath = QStringLiteral("/");
    QString folder = url;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    if (!m_impl->Begin(folder))
        return m_impl->Perform(folder);
    // Logs in and enters the folder without transferring anything. The connection then stays open
    // for the requests that follow.
    curl_easy_setopt(m_impl->Easy, CURLOPT_NOBODY, 1L);
    TTransferResult result = m_impl->Perform(folder);
    if (result.Ok) {
        const char *path = nullptr;
        // The path is the folder the server put us in at login. The text belongs to the handle, so
        // it is copied at once; without one the "/" set above stands.
        if (curl_easy_getinfo(m_impl->Easy, CURLINFO_FTP_ENTRY_PATH, &path) == CURLE_OK && path && *path)
            entryPath = QString::fromUtf8(path);
    }
    return result;
}

// Chooses the encoding by the byte order mark, which is not part of the result; a text without a
// mark is read as UTF-8.
QString DecodeReplyText(const QByteArray &body)
{
    QString text;
    if (body.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(body.constData() + 3, body.size() - 3);
    } else if (body.startsWith("\xFF\xFE") || body.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(body.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                               QStringDecoder::Flag::Stateless);
        // Cuts an odd last byte, which is half a UTF-16 unit. For FF FE 41 00 42 the size is 5,
        // three bytes follow the mark, two are decoded, and the text is "A".
        const qsizetype even = (body.size() - 2) & ~qsizetype(1);
        text = decoder.decode(QByteArrayView(body.constData() + 2, even));
    } else {
        text = QString::fromUtf8(body);
    }
    text.remove(QChar(u'\0'));
    return text;
}

QString MakeUrl(const QString &scheme, const QString &host, int port, const QString &path)
{
    QString url = scheme + QStringLiteral("://");
    // An IPv6 address needs brackets, or its colons would be read as the start of a port: "::1"
    // becomes "[::1]". A host already in brackets is left alone.
    if (host.contains(u':') && !host.startsWith(u'['))
        url += u'[' + host + u']';
    else
        url += host;
    if (port > 0)
        url += u':' + QString::number(port);
    if (path.isEmpty())
        return url;
    if (!path.startsWith(u'/'))
        url += u'/';
    // Each segment is escaped on its own so that the slashes between them survive: "/in/a b#1"
    // becomes "/in/a%20b%231". The path must come unescaped, since "%20" in it would turn into
    // "%2520".
    const QStringList segments = path.split(u'/');
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i > 0)
            url += u'/';
        url += QString::fromLatin1(QUrl::toPercentEncoding(segments[i]));
    }
    return url;
}

TTransferResult TNet_Transfer::ConnectWithTries(const QString &url, QString &entryPath, int tries,
                                                const std::function<bool()> &mayTry,
                                                const std::function<bool()> &pause)
{
    TTransferResult result;
    // Stands if mayTry refuses the first attempt: the caller then gets a cancelled result without
    // an error text. A refusal after a failed attempt returns that attempt's error.
    result.Cancelled = true;
    // At least one attempt is made, even for 0 or a negative number. With 3 tries there are up to
    // three connects and two pauses, as none follows the last attempt.
    const int attempts = std::max(1, tries);
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (mayTry && !mayTry())
            break;
        result = Connect(url, entryPath);
        if (result.Ok || result.Cancelled)
            break;
        if (attempt < attempts && pause && !pause())
            break;
    }
    return result;
}
