// The libcurl layer against local servers: HTTP replies good and hostile
// (missing, empty, huge, stalled, cut short by a cancel, redirected to another
// protocol), the reply decoding and URL building, and one pass each over FTP
// and SFTP with the host-key store.

#include "network/CurlTransfer.h"

#include "HangGuard.h"
#include "LocalServer.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
int ClosedPort()
{
    // The zeroed sin_port asks the kernel for a free port, and getsockname then reads back which
    // one it gave. The socket is never put into listen, so once it is closed a connect to that
    // number is refused. The number is reserved only until the close, so use it at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    // In and out value: it has to hold the size of the buffer before getsockname is called.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Answers one HTTP request on 127.0.0.1 with fixed bytes and closes: for the
// replies the update server does not make (no length, a redirect).
class TOneReplyServer {
public:
    // Binds and listens before the thread exists, so Url() is valid and a client may connect as
    // soon as the constructor returns: the kernel queues the connection until Serve accepts it.
    // The thread starts last because Serve reads m_listen and m_reply.
    explicit TOneReplyServer(QByteArray reply) : m_reply(std::move(reply))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listen, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::make_unique<TScopedThread>([this] { Serve(); }, [this] { m_stop = true; });
    }
    // The order matters: m_stop lets the loops in Serve run out, the thread is dropped next, and
    // only then is the listening socket closed. Closed earlier, its descriptor number could be
    // reused while Serve still polls it.
    ~TOneReplyServer()
    {
        m_stop = true;
        m_thread.reset();
        ::close(m_listen);
    }
    int Port() const { return m_port; }
    QString Url(const QString &path = QStringLiteral("/")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }

private:
    // Polls in slices of 50 ms, so that m_stop is noticed soon even when nobody connects. A
    // hang-up or socket error also counts as readable; the accept or recv that follows then
    // reports it. False means that the server is being stopped.
    bool WaitReadable(int fd)
    {
        while (!m_stop) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 50) > 0)
                return true;
        }
        return false;
    }
    // Takes a single connection and then ends, so a second request to the same object gets no
    // reply. Build a new server for each request.
    void Serve()
    {
        if (!WaitReadable(m_listen))
            return;
        const int client = ::accept(m_listen, nullptr, nullptr);
        if (client < 0)
            return;
        QByteArray request;
        char buffer[4096];
        // Reads up to the blank line that ends the request headers, in as many pieces as they
        // come. Closing a socket with unread input can reset the connection and cost the client
        // the end of the reply. A request body is not waited for.
        while (!request.contains("\r\n\r\n") && WaitReadable(client)) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, got);
        }
        qsizetype sent = 0;
        while (sent < m_reply.size() && !m_stop) {
            // send may take only a part, so the loop goes on from the count sent so far. A client
            // that gives up early, as one does on an oversized reply, makes send fail; without
            // MSG_NOSIGNAL that would raise SIGPIPE and end the whole test program.
            const ssize_t n = ::send(client, m_reply.constData() + sent, size_t(m_reply.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        ::close(client);
    }

    QByteArray m_reply;
    int m_listen = -1;
    int m_port = 0;
    // Written by the owning thread and read by the serving one, hence atomic.
    std::atomic<bool> m_stop = false;
    std::unique_ptr<TScopedThread> m_thread;
};

// Runs update_server.py over a temporary folder. A test puts files there with Serve, fetches them
// through Url, and reads the server's log through Requests. Query parameters such as _status,
// _empty, _huge, _stall and _slow make the server misbehave for that one request.
class CurlTransferHttp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_log = m_dir.filePath(QStringLiteral("requests.log"));
        SKIP_UNLESS_STARTED(m_server.Start(QStringLiteral("update_server.py"),
                                           {QStringLiteral("--root"), m_dir.filePath(QStringLiteral("root")),
                                            QStringLiteral("--log"), m_log}));
    }

    QString Url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.Port()).arg(path);
    }
    // The path must start with a slash, as it is appended straight to the folder name:
    // "/x/answer.ini" becomes root/x/answer.ini and is fetched as Url("/x/answer.ini").
    bool Serve(const QString &path, const QByteArray &bytes)
    {
        return TestFiles::WriteAll(m_dir.filePath(QStringLiteral("root") + path), bytes);
    }
    // One entry per logged line. Skipping empty parts drops the piece after the last line break,
    // so the size can be compared before and after a call.
    QStringList Requests() const
    {
        return QString::fromUtf8(TestFiles::ReadAll(m_log)).split(u'\n', Qt::SkipEmptyParts);
    }
    // The default of -1 must not act as a cap: the stalled-server test receives 3000 bytes under
    // it.
    static TTransferLimits Limits(int64_t maxBytes = -1, int idleMs = 30000)
    {
        TTransferLimits limits;
        limits.MaxBytes = maxBytes;
        limits.IdleTimeoutMs = idleMs;
        return limits;
    }

    // Declared before m_server, so it is destroyed after it: the folder is removed once the server
    // object using it is gone.
    QTemporaryDir m_dir;
    QString m_log;
    TLocalServer m_server;
};

// Every byte value, so that a text conversion on the way would show.
QByteArray AllBytes(int size)
{
    // Since 31 is odd, each full run of 256 bytes holds all 256 values, and i / 256 shifts every
    // run by one against the run before. Byte 0 is 0 but byte 256 is (7936 + 1) & 0xFF = 1, so a
    // lost or doubled block shows up in a comparison. The result depends on size alone, so tests
    // call it again for the expected bytes. i * 31 stays within int up to about 69 million bytes.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + i / 256) & 0xFF);
    return bytes;
}

// Two rounds on one transfer object show that a finished request leaves nothing behind that
// disturbs the next.
TEST_F(CurlTransferHttp, GetReadsTheBodyByteForByteAgainAndAgain)
{
    const QByteArray content = AllBytes(300000);
    ASSERT_TRUE(Serve(QStringLiteral("/software/package/a/pack.zip"), content));
    TNet_Transfer transfer;
    THangWatchdog watchdog("Get");
    for (int round = 0; round < 2; ++round) {
        // Filled beforehand: Get has to replace the contents, not append to them.
        QByteArray body = "left over";
        const TTransferResult result = transfer.Get(Url(QStringLiteral("/software/package/a/pack.zip")), body);
        EXPECT_TRUE(result.Ok) << result.Error.toStdString();
        EXPECT_EQ(result.ResponseCode, 200);
        EXPECT_TRUE(result.Error.isEmpty());
        EXPECT_EQ(body, content);
    }
}

TEST_F(CurlTransferHttp, FailedRepliesGiveNoBody)
{
    // 404 for a missing file, the status the server is told to answer,
    // and a reply that stays within MaxBytes but is empty.
    TNet_Transfer transfer;
    THangWatchdog watchdog("Get");
    QByteArray body;
    TTransferResult result = transfer.Get(Url(QStringLiteral("/software/package/none.zip")), body);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.ResponseCode, 404);
    EXPECT_TRUE(result.Error.contains(QStringLiteral("404"))) << result.Error.toStdString();
    EXPECT_TRUE(body.isEmpty());
    // A plain HTTP error sets none of the three flags, so a caller can tell it from a cancel, an
    // oversized reply or a stall.
    EXPECT_FALSE(result.Cancelled || result.TooLarge || result.TimedOut);

    result = transfer.Get(Url(QStringLiteral("/script/update.php?_status=500")), body);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.ResponseCode, 500);
    EXPECT_TRUE(body.isEmpty());

    // The file has content, so the emptiness comes from the _empty query. An empty 200 reply
    // counts as success, and the old text in body must be gone all the same.
    ASSERT_TRUE(Serve(QStringLiteral("/x/answer.ini"), "[Update]"));
    transfer.SetLimits(Limits(1024 * 1024));
    body = "old";
    result = transfer.Get(Url(QStringLiteral("/x/answer.ini?_empty=1")), body);
    EXPECT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_TRUE(body.isEmpty());
}

TEST_F(CurlTransferHttp, ReplyOverMaxBytesFailsAndIsNeverTruncated)
{
    // The file itself is 25 bytes; the _huge query is what takes the reply over the limit of 1
    // MiB.
    ASSERT_TRUE(Serve(QStringLiteral("/script/update.php"), "[Update]\r\nSoftware=True\r\n"));
    TNet_Transfer transfer;
    transfer.SetLimits(Limits(1024 * 1024));
    THangWatchdog watchdog("Get");
    QByteArray body;
    TTransferResult result = transfer.Get(Url(QStringLiteral("/script/update.php?_huge=10")), body);
    EXPECT_FALSE(result.Ok);
    EXPECT_TRUE(result.TooLarge);
    EXPECT_FALSE(result.Error.isEmpty());
    EXPECT_TRUE(body.isEmpty());

    // Exactly MaxBytes is still fine.
    ASSERT_TRUE(Serve(QStringLiteral("/x/exact.bin"), AllBytes(1024 * 1024)));
    // 1048576 bytes against a limit of 1048576 pass, so the limit is the largest size allowed and
    // not the first one refused. The same transfer failed just before, so TooLarge must not stick
    // to the object.
    result = transfer.Get(Url(QStringLiteral("/x/exact.bin")), body);
    EXPECT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_EQ(body.size(), 1024 * 1024);

    // Into a device the limit holds as well.
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    // Only the verdict is checked here. Unlike the body of Get, the device is not expected to be
    // empty after the failure, so a caller should not use its contents unless Ok is set.
    result = transfer.Retrieve(Url(QStringLiteral("/script/update.php?_huge=3")), target);
    EXPECT_TRUE(result.TooLarge);
    EXPECT_FALSE(result.Ok);
}

TEST(CurlTransfer, ReplyWithoutLengthOverMaxBytesFailsWhileReading)
{
    // No Content-Length: the limit can only be found while the bytes come.
    TOneReplyServer server("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(3 * 1024 * 1024, 'x'));
    TNet_Transfer transfer;
    TTransferLimits limits;
    // 3 MiB are on offer against 1 MiB allowed. With no length announced, the end of the
    // connection would be the end of the body, so the transfer has to count what it receives and
    // break off.
    limits.MaxBytes = 1024 * 1024;
    transfer.SetLimits(limits);
    THangWatchdog watchdog("Get");
    QByteArray body;
    const TTransferResult result = transfer.Get(server.Url(), body);
    EXPECT_FALSE(result.Ok);
    EXPECT_TRUE(result.TooLarge);
    EXPECT_TRUE(body.isEmpty());
}

TEST(CurlTransfer, RedirectToAnotherProtocolIsNotFollowed)
{
    // The redirect's own body is empty, so any byte in body could only have come from the file it
    // points to. An unfollowed 302 must also be reported as a failure and not as an empty success.
    TOneReplyServer server("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n"
                           "Connection: close\r\n\r\n");
    TNet_Transfer transfer;
    THangWatchdog watchdog("Get");
    QByteArray body;
    const TTransferResult result = transfer.Get(server.Url(), body);
    EXPECT_FALSE(result.Ok);
    EXPECT_TRUE(body.isEmpty());
}

TEST_F(CurlTransferHttp, StalledServerFailsAfterTheIdleTime)
{
    ASSERT_TRUE(Serve(QStringLiteral("/software/package/a/pack.zip"), AllBytes(200000)));
    TNet_Transfer transfer;
    // No size cap, only a short idle time, so the stall is the one limit that can end the first
    // transfer.
    transfer.SetLimits(Limits(-1, 1500));
    THangWatchdog watchdog("Retrieve from a stalled server");
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    const TTransferResult result = transfer.Retrieve(Url(QStringLiteral("/software/package/a/pack.zip?_stall=1000")), target);
    EXPECT_FALSE(result.Ok);
    // TimedOut without Cancelled lets a caller tell a silent server from a user who stopped the
    // transfer.
    EXPECT_TRUE(result.TimedOut);
    EXPECT_FALSE(result.Cancelled);
    EXPECT_FALSE(result.Error.isEmpty());

    // A slow server that keeps sending is not idle.
    ASSERT_TRUE(Serve(QStringLiteral("/x/small.bin"), AllBytes(3000)));
    QByteArray body;
    // Runs under the same 1500 ms, as limits stay set on the transfer from one request to the
    // next. The idle time is therefore measured against silence, not against the length of the
    // whole transfer.
    const TTransferResult slow = transfer.Get(Url(QStringLiteral("/x/small.bin?_slow=2000")), body);
    EXPECT_TRUE(slow.Ok) << slow.Error.toStdString();
    EXPECT_EQ(body, AllBytes(3000));
}

TEST_F(CurlTransferHttp, CancelStopsATransferUnderWay)
{
    ASSERT_TRUE(Serve(QStringLiteral("/software/package/a/pack.zip"), AllBytes(4 * 1024 * 1024)));
    // 4 MiB at a slowed pace, so that the transfer is still running when the cancel comes.
    const QString url = Url(QStringLiteral("/software/package/a/pack.zip?_slow=50000"));
    THangWatchdog watchdog("cancelled transfers");

    // By the flag, set from another thread once bytes arrive.
    {
        // Both values are shared with the canceller thread, hence atomic. They are declared before
        // the transfer, which is given the address of cancel, and so outlive it.
        std::atomic<bool> cancel = false;
        std::atomic<int64_t> seen = 0;
        TNet_Transfer transfer;
        transfer.SetCancelFlag(&cancel);
        // Waits for the first bytes before it sets the flag, so that a running transfer is
        // cancelled and not one that has yet to start. The second function fakes progress: if no
        // byte ever came, the wait would otherwise not end and neither would the thread.
        TScopedThread canceller([&] {
            SpinUntil([&] { return seen.load() > 0; });
            cancel = true;
        }, [&] { seen = 1; });
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        int64_t lastTotal = 0;
        // The callback agrees to go on each time, so the flag alone can end this transfer.
        const TTransferResult result = transfer.Retrieve(url, target, [&](int64_t done, int64_t total) {
            seen = done;
            lastTotal = total;
            return true;
        });
        EXPECT_FALSE(result.Ok);
        EXPECT_TRUE(result.Cancelled);
        EXPECT_FALSE(result.TimedOut);
        // The announced size reaches the callback in full although the transfer was cut short,
        // while the target stays smaller.
        EXPECT_EQ(lastTotal, 4 * 1024 * 1024);
        EXPECT_LT(target.size(), 4 * 1024 * 1024);
    }
    // By the progress callback's answer.
    {
        TNet_Transfer transfer;
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        // Goes on while nothing has arrived and answers false at the first bytes. No cancel flag
        // is set here, so Cancelled must come from this answer.
        const TTransferResult result =
            transfer.Retrieve(url, target, [](int64_t done, int64_t) { return done == 0; });
        EXPECT_TRUE(result.Cancelled);
        EXPECT_FALSE(result.Ok);
    }
    // A flag set before the start: nothing is asked at all.
    {
        // The server logs its requests, so an unchanged count shows that the cancelled Get did not
        // reach it.
        const int before = Requests().size();
        std::atomic<bool> cancel = true;
        TNet_Transfer transfer;
        transfer.SetCancelFlag(&cancel);
        QByteArray body;
        const TTransferResult result = transfer.Get(Url(QStringLiteral("/script/connectivity.php?")), body);
        EXPECT_TRUE(result.Cancelled);
        EXPECT_EQ(Requests().size(), before);
    }
}

TEST(CurlTransfer, ClosedPortGivesAnError)
{
    TNet_Transfer transfer;
    THangWatchdog watchdog("Get from a closed port");
    QByteArray body;
    const TTransferResult result =
        transfer.Get(QStringLiteral("http://127.0.0.1:%1/script/connectivity.php?").arg(ClosedPort()), body);
    EXPECT_FALSE(result.Ok);
    // A refused connection is an ordinary failure with a message, not a cancel.
    EXPECT_FALSE(result.Cancelled);
    EXPECT_FALSE(result.Error.isEmpty());
}

TEST(CurlTransfer, OnlyTheProgramsProtocolsAreSpoken)
{
    QTemporaryDir dir;
    // The file exists and can be read, so the failure comes from the protocol and not from a
    // missing file.
    ASSERT_TRUE(TestFiles::WriteAll(dir.filePath(QStringLiteral("secret.txt")), "secret"));
    TNet_Transfer transfer;
    QByteArray body;
    const TTransferResult result = transfer.Get(QStringLiteral("file://") + dir.filePath(QStringLiteral("secret.txt")), body);
    EXPECT_FALSE(result.Ok);
    EXPECT_TRUE(body.isEmpty());
}

TEST_F(CurlTransferHttp, PostSendsTheBodyWithItsHeaders)
{
    ASSERT_TRUE(Serve(QStringLiteral("/post/answer.ini"), "[Message]\r\nValue=thanks\r\n"));
    TNet_Transfer transfer;
    transfer.SetLimits(Limits(1024 * 1024));
    // A UTF-16 document with its mark: 2 + 8 = 10 bytes. The explicit lengths are needed because
    // the text holds NUL bytes, at which a plain C string would end.
    QByteArray document = QByteArray("\xFF\xFE", 2) + QByteArray("<\0a\0/\0>\0", 8);
    QByteArray reply;
    THangWatchdog watchdog("Post");
    const TTransferResult result = transfer.Post(Url(QStringLiteral("/post/answer.ini")), document,
                                                 QStringLiteral("text/xml"), QStringLiteral("identity"), reply);
    EXPECT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_EQ(reply, "[Message]\r\nValue=thanks\r\n");
    // The log line gives method, path and body size. The 10 shows that the body was not cut at its
    // first NUL, which would have left 3 bytes.
    EXPECT_TRUE(Requests().contains(QStringLiteral("POST /post/answer.ini 10")));
}

TEST(CurlTransfer, ReplyTextIsDecodedByItsByteOrderMark)
{
    const QString text = QStringLiteral("[Message]\r\nValue=Grüße €");
    // The same text in both byte orders, each after its own mark. The euro sign, U+20AC, becomes
    // AC 20 in the little-endian array and 20 AC in the big-endian one.
    QByteArray utf16le("\xFF\xFE", 2), utf16be("\xFE\xFF", 2);
    for (const QChar c : text) {
        utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    struct Case {
        const char *name;
        QByteArray bytes;
        QString expected;
    };
    // The rules held here: text without a mark is read as UTF-8, the mark itself gives no
    // character, half a UTF-16 unit at the end is dropped, and NULs vanish from within the text as
    // well as from its end. The NUL case needs its length of 16, or it would stop after "Connec".
    const Case cases[] = {
        {"UTF-8", text.toUtf8(), text},
        {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), text},
        {"UTF-16 LE", utf16le, text},
        {"UTF-16 BE", utf16be, text},
        {"UTF-16 LE, odd last byte", utf16le + 'x', text},
        {"NUL bytes dropped", QByteArray("Connec\0tivity=1\0", 16), QStringLiteral("Connectivity=1")},
        {"empty", QByteArray(), QString()},
        {"mark only", QByteArray("\xFF\xFE", 2), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodeReplyText(c.bytes), c.expected) << c.name;
    // Binary garbage gives text, never a crash, and no NUL.
    const QString garbage = DecodeReplyText(AllBytes(5000));
    // The input starts with 0, 31, 62, which is no byte order mark, and holds NULs as well as
    // bytes that are not valid UTF-8.
    EXPECT_FALSE(garbage.contains(QChar(u'\0')));
}

TEST_F(CurlTransferHttp, Utf16ReplyReadsAsText)
{
    QByteArray utf16("\xFF\xFE", 2);
    for (const QChar c : QStringLiteral("Connectivity=1 ü"))
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    ASSERT_TRUE(Serve(QStringLiteral("/x/reply.txt"), utf16));
    TNet_Transfer transfer;
    QByteArray body;
    THangWatchdog watchdog("Get");
    // Get hands over the raw bytes, mark included. Turning them into text is a separate step that
    // the caller takes with DecodeReplyText.
    ASSERT_TRUE(transfer.Get(Url(QStringLiteral("/x/reply.txt")), body).Ok);
    EXPECT_EQ(DecodeReplyText(body), QStringLiteral("Connectivity=1 ü"));
}

TEST(CurlTransfer, MakeUrlEncodesEachSegment)
{
    struct Case {
        QString scheme, host;
        int port;
        QString path, expected;
    };
    // The path is given unencoded: a percent sign becomes %25, so one encoded already would be
    // encoded twice. Slashes stay separators, a double one at the start is kept, and a missing
    // first one is added unless the path is empty. Port 0 leaves the port out, while any other is
    // written even when it is the usual one, such as 80 for http. An IPv6 host gets brackets, and
    // letters outside ASCII are encoded as UTF-8, so ö becomes %C3%B6.
    const Case cases[] = {
        {"ftp", "files.example.org", 0, "/OnlineUpdate/Software/pack 1.zip",
         "ftp://files.example.org/OnlineUpdate/Software/pack%201.zip"},
        {"ftp", "127.0.0.1", 2121, "OnlineUpdate/", "ftp://127.0.0.1:2121/OnlineUpdate/"},
        {"sftp", "host", 22, "/~/", "sftp://host:22/~/"},
        {"http", "h", 8080, "/a#b/c?d/e%f", "http://h:8080/a%23b/c%3Fd/e%25f"},
        {"ftp", "h", 0, "//abs/x", "ftp://h//abs/x"},
        {"http", "h", 0, "", "http://h"},
        {"http", "::1", 80, "/", "http://[::1]:80/"},
        {"ftp", "h", 0, "/Größe.zip", "ftp://h/Gr%C3%B6%C3%9Fe.zip"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MakeUrl(c.scheme, c.host, c.port, c.path), c.expected) << c.path.toStdString();
}

// --- FTP and SFTP ----------------------------------------------------------

class CurlTransferFtp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.filePath(QStringLiteral("root"));
        m_log = m_dir.filePath(QStringLiteral("ftp.log"));
        // The server is started with home/x as the login folder, and URL paths are taken from
        // there: "/OnlineUpdate/Software/pack.zip" finds this file without naming home/x.
        ASSERT_TRUE(TestFiles::WriteAll(m_root + QStringLiteral("/home/x/OnlineUpdate/Software/pack.zip"), AllBytes(70000)));
        SKIP_UNLESS_STARTED(m_server.Start(QStringLiteral("ftp_server.py"),
                                           {QStringLiteral("--root"), m_root, QStringLiteral("--home"),
                                            QStringLiteral("home/x"), QStringLiteral("--writable"),
                                            QStringLiteral("--log"), m_log}));
    }
    QString Url(const QString &path) const { return MakeUrl(QStringLiteral("ftp"), QStringLiteral("127.0.0.1"), m_server.Port(), path); }
    QStringList Commands() const
    {
        return QString::fromUtf8(TestFiles::ReadAll(m_log)).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_dir;
    QString m_root;
    QString m_log;
    TLocalServer m_server;
};

TEST_F(CurlTransferFtp, ConnectListRetrieveStoreAndCommandsOnOneLogin)
{
    // Each mode gets its own transfer, and with it its own login, so neither can profit from a
    // connection the other opened.
    for (const bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        TNet_Transfer transfer;
        transfer.SetCredentials(QStringLiteral("test"), QStringLiteral("test"));
        transfer.SetPassive(passive);
        THangWatchdog watchdog("FTP");

        QString entry;
        TTransferResult result = transfer.Connect(Url(QStringLiteral("/")), entry);
        ASSERT_TRUE(result.Ok) << result.Error.toStdString();
        // Connect reports the folder the login lands in, as the server names it, not the path of
        // the URL.
        EXPECT_EQ(entry, QStringLiteral("/home/x"));

        QByteArray listing;
        result = transfer.List(Url(QStringLiteral("/OnlineUpdate/Software/")), listing);
        ASSERT_TRUE(result.Ok) << result.Error.toStdString();
        EXPECT_TRUE(listing.contains(" pack.zip")) << listing.constData();
        EXPECT_TRUE(listing.contains("70000"));
        // With false as the last argument the listing holds bare names. The exact comparison also
        // shows that the long listing from the call before was replaced.
        result = transfer.List(Url(QStringLiteral("/OnlineUpdate/Software/")), listing, false);
        ASSERT_TRUE(result.Ok);
        EXPECT_EQ(listing.trimmed(), "pack.zip");

        QBuffer target;
        target.open(QIODevice::WriteOnly);
        result = transfer.Retrieve(Url(QStringLiteral("/OnlineUpdate/Software/pack.zip")), target);
        ASSERT_TRUE(result.Ok) << result.Error.toStdString();
        EXPECT_EQ(target.data(), AllBytes(70000));

        // Both rounds work on the same server folder, so each needs a name of its own; a second
        // MKD of the same one would meet an existing folder.
        const QString folder = passive ? QStringLiteral("up-passive") : QStringLiteral("up-active");
        result = transfer.Commands(Url(QStringLiteral("/")), {QStringLiteral("MKD ") + folder});
        ASSERT_TRUE(result.Ok) << result.Error.toStdString();
        // Stored twice: the second replaces the first.
        for (const QByteArray &content : {QByteArray("first, longer content"), QByteArray("second")}) {
            QBuffer source;
            source.setData(content);
            source.open(QIODevice::ReadOnly);
            // The space is encoded in the URL but must arrive as a space in the file name on disk.
            // The second content, 6 bytes after 21, is shorter on purpose: a file overwritten
            // without being cut would keep the tail of the first.
            result = transfer.Store(Url(QStringLiteral("/") + folder + QStringLiteral("/page 1.htm")), source);
            ASSERT_TRUE(result.Ok) << result.Error.toStdString();
        }
        EXPECT_EQ(TestFiles::ReadAll(m_root + QStringLiteral("/home/x/") + folder + QStringLiteral("/page 1.htm")),
                  "second");

        // A command the server refuses fails with its reply code, and the
        // next request still finds its folder.
        result = transfer.Commands(Url(QStringLiteral("/")), {QStringLiteral("CWD /missing")});
        EXPECT_FALSE(result.Ok);
        EXPECT_EQ(result.ResponseCode, 550);
        // After a folder change sent by hand, this listing is expected to log in afresh. That
        // makes two logins per round, and 2 rounds x 2 = 4 USER lines in the log.
        result = transfer.List(Url(QStringLiteral("/OnlineUpdate/Software/")), listing, false);
        ASSERT_TRUE(result.Ok) << result.Error.toStdString();
        EXPECT_EQ(listing.trimmed(), "pack.zip");
    }
    // One login for everything up to the folder change of our own.
    EXPECT_EQ(Commands().filter(QStringLiteral("USER ")).size(), 4);
}

TEST_F(CurlTransferFtp, WrongPasswordAndMissingFileFail)
{
    TNet_Transfer transfer;
    THangWatchdog watchdog("FTP");
    transfer.SetCredentials(QStringLiteral("test"), QStringLiteral("wrong"));
    QString entry;
    TTransferResult result = transfer.Connect(Url(QStringLiteral("/")), entry);
    EXPECT_FALSE(result.Ok);
    EXPECT_FALSE(result.Error.isEmpty());

    // The same object is used again after the refused login, so new credentials have to take
    // effect with the next request. The missing file must then leave the target untouched.
    transfer.SetCredentials(QStringLiteral("test"), QStringLiteral("test"));
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    result = transfer.Retrieve(Url(QStringLiteral("/OnlineUpdate/Software/none.zip")), target);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(target.size(), 0);
}

class CurlTransferSftp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.filePath(QStringLiteral("root"));
        // Nothing in this fixture creates Config/Key, so the folders have to appear together with
        // the file when the first key is stored.
        m_knownHosts = m_dir.filePath(QStringLiteral("Config/Key/known_hosts"));
        ASSERT_TRUE(TestFiles::WriteAll(m_root + QStringLiteral("/home/test/OnlineUpdate/pack.zip"), AllBytes(50000)));
        // Both servers offer the same files but have a key file each, host0.pem and host1.pem. The
        // second can thus stand in for a host whose key has changed.
        for (int i = 0; i < 2; ++i) {
            SKIP_UNLESS_STARTED(m_servers[i].Start(
                QStringLiteral("sftp_server.py"),
                {QStringLiteral("--root"), m_root, QStringLiteral("--home"), QStringLiteral("home/test"),
                 QStringLiteral("--key"), m_dir.filePath(QStringLiteral("host%1.pem").arg(i))}));
        }
    }
    QString Url(int server, const QString &path) const
    {
        return MakeUrl(QStringLiteral("sftp"), QStringLiteral("127.0.0.1"), m_servers[server].Port(), path);
    }
    QStringList KnownHosts() const
    {
        return QString::fromUtf8(TestFiles::ReadAll(m_knownHosts)).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_dir;
    QString m_root;
    QString m_knownHosts;
    TLocalServer m_servers[2];
};

TEST_F(CurlTransferSftp, UnknownKeyIsAddedKnownKeyKeptChangedKeyRefused)
{
    THangWatchdog watchdog("SFTP");
    {
        TNet_Transfer transfer;
        transfer.SetCredentials(QStringLiteral("test"), QStringLiteral("test"));
        transfer.SetKnownHostsFile(m_knownHosts);
        QString home;
        TTransferResult result = transfer.Connect(Url(0, QStringLiteral("/")), home);
        ASSERT_TRUE(result.Ok) << result.Error.toStdString();
        EXPECT_EQ(home, QStringLiteral("/home/test"));

        QByteArray listing;
        // A path under /~/ starts at the login folder, while the Retrieve below names the same
        // folder absolutely as /home/test. Both forms have to work.
        result = transfer.List(Url(0, QStringLiteral("/~/OnlineUpdate/")), listing);
        ASSERT_TRUE(result.Ok) << result.Error.toStdString();
        EXPECT_TRUE(listing.contains("pack.zip"));
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        result = transfer.Retrieve(Url(0, QStringLiteral("/home/test/OnlineUpdate/pack.zip")), target);
        ASSERT_TRUE(result.Ok) << result.Error.toStdString();
        EXPECT_EQ(target.data(), AllBytes(50000));
    }
    // The key was stored for this host and port, readable by the owner only.
    const QStringList lines = KnownHosts();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[127.0.0.1]:%1 ecdsa-sha2-").arg(m_servers[0].Port())))
        << lines[0].toStdString();
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(m_knownHosts).constData(), &status), 0);
    // The mask strips the file type bits from st_mode and leaves the permissions.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Again: the key is known and kept as it is.
    {
        // A new transfer, so the key has to be recognised from the file and not from anything the
        // first object remembers. An unchanged list also rules out a second entry for the same
        // host.
        TNet_Transfer transfer;
        transfer.SetCredentials(QStringLiteral("test"), QStringLiteral("test"));
        transfer.SetKnownHostsFile(m_knownHosts);
        QString home;
        EXPECT_TRUE(transfer.Connect(Url(0, QStringLiteral("/")), home).Ok);
        EXPECT_EQ(KnownHosts(), lines);
    }
    // The second server answers with another key where the file says the
    // first one's: refused, and the file stays.
    QString changed = lines[0];
    // Moves the first server's key to the second server's port. The colon and the space around the
    // number keep the match to the port field, so digits within the key stay as they are.
    changed.replace(QStringLiteral(":%1 ").arg(m_servers[0].Port()), QStringLiteral(":%1 ").arg(m_servers[1].Port()));
    // The line break was lost when the file was split into lines and has to be put back for a
    // well-formed entry.
    ASSERT_TRUE(TestFiles::WriteAll(m_knownHosts, (changed + u'\n').toUtf8()));
    {
        TNet_Transfer transfer;
        transfer.SetCredentials(QStringLiteral("test"), QStringLiteral("test"));
        transfer.SetKnownHostsFile(m_knownHosts);
        QString home;
        const TTransferResult result = transfer.Connect(Url(1, QStringLiteral("/")), home);
        EXPECT_FALSE(result.Ok);
        EXPECT_EQ(result.Error, QStringLiteral("host key changed"));
        EXPECT_EQ(KnownHosts(), QStringList{changed});
    }
}

// The process of a server this test started, found among our own children
// by a text of its command line; 0 when there is none.
pid_t ChildProcess(const QString &commandLinePart)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        const QByteArray stat = TestFiles::ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
        // The second field of stat is the process name in parentheses, which may itself hold
        // spaces or parentheses, so parsing starts after the last one. "812 (python3) S 640 ..."
        // gives "S" and "640": the state, then the parent's id. An empty read, as for a process
        // that has just ended, gives a single field and is skipped.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // Matching the parent keeps the servers of another test run on the same machine out of the
        // search.
        if (fields.size() < 2 || fields[1].toInt() != ::getpid())
            continue;
        QByteArray commandLine = TestFiles::ReadAll(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // The arguments are separated by NUL bytes; as spaces they form one searchable line.
        commandLine.replace('\0', ' ');
        if (QString::fromUtf8(commandLine).contains(commandLinePart))
            return pid;
    }
    return 0;
}

TEST_F(CurlTransferSftp, ServerThatStopsAnsweringNeverHangsTheCaller)
{
    // A server frozen in the middle of a transfer: the idle time ends the
    // transfer, and neither that nor dropping the connection waits for it.
    ASSERT_TRUE(TestFiles::WriteAll(m_root + QStringLiteral("/big.bin"), QByteArray(64 * 1024 * 1024, 'b')));
    // The key file lies in this test's temporary folder and is passed to the first server only, so
    // its path tells that server from the second.
    const pid_t server = ChildProcess(m_dir.filePath(QStringLiteral("host0.pem")));
    // Must stop here on 0, because kill with a process id of 0 signals the caller's whole process
    // group.
    ASSERT_NE(server, 0);
    // Wakes the server on every way out of the test, a failed assertion included, since a stopped
    // process does not act on an ordinary termination signal. It is declared outside the block
    // below, so the transfer is destroyed while the server is still frozen, which is the second
    // thing tested here.
    struct TResume {
        pid_t Pid;
        ~TResume() { ::kill(Pid, SIGCONT); }
    } resume{server};
    THangWatchdog watchdog("SFTP transfer from a frozen server");
    {
        TNet_Transfer transfer;
        transfer.SetCredentials(QStringLiteral("test"), QStringLiteral("test"));
        transfer.SetKnownHostsFile(m_knownHosts);
        TTransferLimits limits;
        limits.IdleTimeoutMs = 1500;
        transfer.SetLimits(limits);
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        // Set only if the signal was really sent; otherwise the test could pass without the server
        // ever having been stopped.
        bool frozen = false;
        const TTransferResult result =
            transfer.Retrieve(Url(0, QStringLiteral("/big.bin")), target, [&](int64_t done, int64_t) {
                // Waits for the first bytes, so that the freeze falls within the transfer and not
                // within the login, and then signals once.
                if (done > 0 && !frozen)
                    frozen = ::kill(server, SIGSTOP) == 0;
                return true;
            });
        EXPECT_TRUE(frozen);
        EXPECT_FALSE(result.Ok);
        EXPECT_TRUE(result.TimedOut) << result.Error.toStdString();
        // 64 MiB are far more than can be under way at the moment of the freeze, so the transfer
        // cannot finish from data already sent.
        EXPECT_LT(target.size(), 64 * 1024 * 1024);
    }
}

}  // namespace
