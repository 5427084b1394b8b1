#pragma once
// The program's one door to libcurl: HTTP(S) GETs, FTP and SFTP listings,
// retrievals, uploads and folder commands, each on a handle of its own
// caller (one TNet_Transfer per thread and connection; a handle is never
// shared between threads). Reusing one TNet_Transfer for several requests
// keeps the FTP or SFTP connection open between them.
//
// Every request
// - gives up connecting after ConnectTimeoutMs and fails when no byte moved
//   for IdleTimeoutMs (a stalled server never hangs the caller);
// - checks TLS certificates and, for SFTP, the host key against a
//   known_hosts file: an unknown host's key is added, a changed one refused;
// - stops at once when the cancel token is set or the progress callback
//   answers false; the result then says Cancelled;
// - never follows a redirect to another protocol and never reads more than
//   MaxBytes into memory (TooLarge).
//
// FTP runs in active mode unless Passive is set; transfers are binary.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QIODevice;

// Calls curl_global_init once for the whole program; safe from any thread.
void EnsureCurlInitialised();

struct TTransferLimits {
    int ConnectTimeoutMs = 10000;
    // A transfer that moves no byte for this long fails.
    int IdleTimeoutMs = 30000;
    // Upper bound of a body read, into memory or a device; -1: none. A
    // bigger one fails (TooLarge) rather than being cut. Replies of the
    // update and history services are read with 1 MiB.
    int64_t MaxBytes = -1;
};

struct TTransferResult {
    bool Ok = false;
    bool Cancelled = false;
    bool TooLarge = false;
    bool TimedOut = false;
    // HTTP status, or the last FTP/SFTP reply code; 0 when none came.
    long ResponseCode = 0;
    // A sentence for the log: the cause (curl's error text, the HTTP status,
    // "host key changed", ...). Empty when Ok.
    QString Error;
};

// Called from the transfer's thread with the bytes moved so far and the
// total (0 when unknown); false aborts the transfer (Cancelled).
using TTransferProgress = std::function<bool(int64_t done, int64_t total)>;

class TNet_Transfer {
public:
    TNet_Transfer();
    ~TNet_Transfer();
    TNet_Transfer(const TNet_Transfer &) = delete;
    TNet_Transfer &operator=(const TNet_Transfer &) = delete;

    void SetLimits(const TTransferLimits &limits);
    const TTransferLimits &Limits() const;
    // Checked between blocks and while connecting; may be null.
    void SetCancelFlag(const std::atomic<bool> *cancel);
    // FTP/SFTP log-in; empty user: anonymous (FTP).
    void SetCredentials(const QString &user, const QString &password);
    void SetPassive(bool passive);
    // The known_hosts file of SFTP (created with mode 0600, and its folder,
    // when missing). A new key is added as "host type key", or
    // "[host]:port type key" for a port other than 22.
    void SetKnownHostsFile(const QString &path);
    // Drops the connection held between requests (without waiting for the
    // server; so does the destructor).
    void Reset();

    // HTTP(S) GET of the body into memory (Limits().MaxBytes applies).
    // A status of 400 or above is an error.
    TTransferResult Get(const QString &url, QByteArray &body, const TTransferProgress &progress = {});
    // HTTP(S) POST of body with the given content type and encoding (the
    // encoding header is left out when empty); the reply is read as Get
    // reads it.
    TTransferResult Post(const QString &url, const QByteArray &body, const QString &contentType,
                         const QString &contentEncoding, QByteArray &reply);
    // GET, FTP or SFTP retrieval of url into the device (open for writing).
    TTransferResult Retrieve(const QString &url, QIODevice &target, const TTransferProgress &progress = {});
    // Directory listing of the folder url (ends in "/"): FTP LIST lines, for
    // SFTP the long listing lines; detailed selects LIST over NLST for FTP.
    TTransferResult List(const QString &folderUrl, QByteArray &listing, bool detailed = true);
    // Uploads the device (open for reading) to url (a file url); the
    // remote file is replaced, never appended to.
    TTransferResult Store(const QString &url, QIODevice &source, const TTransferProgress &progress = {});
    // Runs raw FTP commands (e.g. "MKD name", "CWD /x") on the server
    // after logging in and changing into folderUrl, without a transfer. The
    // first refused command fails the call with its reply code. A folder
    // change among them drops the connection afterwards, so that the next
    // request starts from the log-in folder again.
    TTransferResult Commands(const QString &folderUrl, const QStringList &commands);
    // Logs in at url without transferring anything; entryPath receives the
    // server's folder after log-in (FTP: CURLINFO_FTP_ENTRY_PATH; SFTP: the
    // home folder), "/" when the server names none.
    TTransferResult Connect(const QString &url, QString &entryPath);
    // Connect, tried up to `tries` times (at least once) until one succeeds.
    // Before each attempt `mayTry` may refuse it (a stop); between attempts
    // `pause` waits and answers false to give up. A cancelled attempt ends
    // the tries. The result is the last attempt's (Ok false, Cancelled
    // true when no attempt was made).
    TTransferResult ConnectWithTries(const QString &url, QString &entryPath, int tries,
                                     const std::function<bool()> &mayTry, const std::function<bool()> &pause);

private:
    struct TImpl;
    std::unique_ptr<TImpl> m_impl;
};

// Text of a service's reply: decoded by its byte-order mark (UTF-8,
// UTF-16 LE/BE), else as UTF-8; NUL bytes end nothing and are dropped.
QString DecodeReplyText(const QByteArray &body);

// "scheme://host:port" + path, with each path segment percent-encoded
// (a '/' in path separates segments). Port 0 leaves the port out.
QString MakeUrl(const QString &scheme, const QString &host, int port, const QString &path);
