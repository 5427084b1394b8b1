// The test servers and the hostile package writer the update tests rely on:
// each server starts on 127.0.0.1, serves, records what it was asked and
// misbehaves exactly as asked (empty, huge, cut, stalled, throttled replies);
// the package writer's archives say what they are meant to say to an
// independent ZIP reader (Python's zipfile) and to our own.

#include "BadPackages.h"
#include "HangGuard.h"
#include "LocalServer.h"
#include "TestFiles.h"

#include "common/ZipArchive.h"
#include "network/CurlTransfer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <map>

namespace {

// Fills size bytes from a fixed formula, so two calls agree byte for byte and a shorter result is
// a prefix of a longer one. Byte 0 is 0, byte 1 is 131, byte 2 is 262 & 0xFF = 6. The i / 251 term
// moves the sequence on: byte 251 is 114 where the product alone would give 113, so the data does
// not simply repeat every 256 bytes. The product stays within int up to about 16 million bytes.
QByteArray Pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 251) & 0xFF);
    return bytes;
}

// The lines of a log in file order. Empty pieces are dropped because a final newline leaves one:
// "a\nb\n" splits into "a", "b" and "", and a test comparing whole lists expects two.
QStringList LogLines(const QString &path)
{
    QStringList lines;
    for (const QByteArray &line : TestFiles::ReadAll(path).split('\n'))
        if (!line.isEmpty())
            lines << QString::fromUtf8(line);
    return lines;
}

// Reads from the socket until want bytes are there, the peer closed, or no
// byte came for idleMs. True when the peer closed.
bool ReadInto(QTcpSocket &socket, QByteArray &into, qint64 want, int idleMs)
{
    // A negative want has no target size, so only the close or the silence ends the loop. With a
    // target the result may still hold more than want, since readAll takes whatever has arrived.
    while (want < 0 || into.size() < want) {
        // Bytes already buffered are looked for first: waitForReadyRead waits for new data and
        // would sit out idleMs although something is there to read.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(idleMs)) {
            into += socket.readAll();
            // A failed wait means either silence or a close, and only the socket state tells them
            // apart. The stall tests rely on false here, the cut test on true.
            return socket.state() != QAbstractSocket::ConnectedState;
        }
        into += socket.readAll();
    }
    // Enough bytes came. A close that may have followed them is not reported, so a complete reply
    // counts as not closed early.
    return false;
}

// The defaults stand for what never came: Status 0 when there was no connection or no complete
// head, Announced -1 when the head had no Content-Length. That -1 is handed on to ReadInto, where
// it means reading until the close.
struct THttpReply {
    int Status = 0;
    qint64 Announced = -1;
    QByteArray Body;
    bool Closed = false; // the server closed before the announced length
};

// One request on a raw socket. Reading stops at the announced length, at the
// server's close, or after idleMs without a byte.
THttpReply HttpRequest(int port, const QByteArray &target, int idleMs = HangGuardMs,
                       const QByteArray &method = "GET", const QByteArray &body = {})
{
    THttpReply reply;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (!socket.waitForConnected(HangGuardMs))
        return reply;
    // "Connection: close" asks the server to end the connection after its reply, so that a body
    // without an announced length has an end too.
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!body.isEmpty())
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    socket.write(request + "\r\n" + body);
    socket.waitForBytesWritten(HangGuardMs);
    QByteArray data;
    while (!data.contains("\r\n\r\n"))
        if (ReadInto(socket, data, data.size() + 1, HangGuardMs))
            break;
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return reply;
    const QByteArray head = data.left(end);
    // The head ends with four bytes (two line ends). Whatever was read past them already belongs
    // to the body and counts towards the announced length.
    reply.Body = data.mid(end + 4);
    // The second word of the status line: "HTTP/1.1 404 ..." gives 404. A head without a second
    // word gives 0.
    reply.Status = head.split(' ').value(1).toInt();
    // Header names are case-insensitive, hence the i; the m lets ^ match at the start of each
    // header line and not only at the start of the head.
    const QRegularExpression length(QStringLiteral("(?im)^content-length:\\s*(\\d+)"));
    const auto m = length.match(QString::fromLatin1(head));
    if (m.hasMatch())
        reply.Announced = m.captured(1).toLongLong();
    // A reply to HEAD may announce a length but carries no body, so waiting for one would last
    // until the close or the idle time.
    if (method == "HEAD")
        return reply;
    // For a reply cut at 1234 of 50000 bytes the target is never met, the close ends the wait and
    // Closed becomes true. An announced length of 0 returns at once with false.
    reply.Closed = ReadInto(socket, reply.Body, reply.Announced, idleMs);
    return reply;
}

// The folder that each local server test works in. GoogleTest makes a new fixture for every test,
// so files and log lines of one test cannot reach the next. The log and the option files lie
// beside the root and not in it, which keeps them out of what the server hands out.
class LocalServersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.filePath(QStringLiteral("root"));
        m_log = m_dir.filePath(QStringLiteral("requests.log"));
        ASSERT_TRUE(QDir().mkpath(m_root));
    }
    QString Root(const QString &relative) const { return m_root + u'/' + relative; }

    // Deletes the folder with all its contents when the fixture is destroyed.
    QTemporaryDir m_dir;
    QString m_root;
    QString m_log;
};

// ---------------------------------------------------------------- HTTP

TEST_F(LocalServersTest, UpdateServerServesPackagesScriptsAndRecordsEveryRequest)
{
    const QByteArray package = Pattern(100000);
    ASSERT_TRUE(TestFiles::WriteAll(Root("software/package/Software/pack.zip"), package));
    // An update answer as UTF-16 with its byte-order mark: served byte for byte.
    const QByteArray answer = QByteArray("\xFF\xFE[\0U\0]\0\r\0\n\0", 12);
    ASSERT_TRUE(TestFiles::WriteAll(m_dir.filePath("update.ini"), answer));
    ASSERT_TRUE(TestFiles::WriteAll(Root("script/version.php"), "seen"));

    TLocalServer http;
    SKIP_UNLESS_STARTED(http.Start("update_server.py", {"--root", m_root, "--log", m_log, "--update-file",
                                                        m_dir.filePath("update.ini")}));

    const THttpReply file = HttpRequest(http.Port(), "/software/package/Software/pack.zip");
    EXPECT_EQ(file.Status, 200);
    EXPECT_EQ(file.Announced, package.size());
    // Compared as a bool, so a mismatch does not print 100,000 bytes into the test output.
    EXPECT_TRUE(file.Body == package);

    const QByteArray query = "?AppType=20&MajorID=2&MinorID=0&ReleaseID=1&CompilationID=0";
    const THttpReply update = HttpRequest(http.Port(), "/script/update.php" + query);
    EXPECT_EQ(update.Status, 200);
    // All 12 bytes must arrive, the NULs and the byte-order mark included; a server that treated
    // the file as text could change them.
    EXPECT_TRUE(update.Body == answer);
    EXPECT_EQ(HttpRequest(http.Port(), "/script/version.php" + query).Body, QByteArray("seen"));
    EXPECT_EQ(HttpRequest(http.Port(), "/script/connectivity.php").Body, QByteArray("Connectivity=1"));
    // Scripts answer under any folder (the history service has an address of its own).
    EXPECT_EQ(HttpRequest(http.Port(), "/history/history.php?type=1").Status, 404);
    EXPECT_EQ(HttpRequest(http.Port(), "/software/package/Software/missing.zip").Status, 404);
    // Nothing outside the root.
    ASSERT_TRUE(TestFiles::WriteAll(m_dir.filePath("secret.txt"), "secret"));
    // The raw socket sends the ".." as it stands. A client such as libcurl by default resolves it
    // before sending, and the server would never see it.
    const THttpReply escape = HttpRequest(http.Port(), "/../secret.txt");
    EXPECT_EQ(escape.Status, 404);
    EXPECT_FALSE(escape.Body.contains("secret"));
    EXPECT_EQ(HttpRequest(http.Port(), "/x/report.php", HangGuardMs, "POST", "12345").Status, 404);

    // The whole list is compared, so order and number count as well: refused requests are recorded
    // like served ones, queries are kept, and a POST line ends with the size of its body, here 5
    // for "12345".
    EXPECT_EQ(LogLines(m_log),
              QStringList({"GET /software/package/Software/pack.zip", "GET /script/update.php" + QString(query),
                           "GET /script/version.php" + QString(query), "GET /script/connectivity.php",
                           "GET /history/history.php?type=1", "GET /software/package/Software/missing.zip",
                           "GET /../secret.txt", "POST /x/report.php 5"}));
}

TEST_F(LocalServersTest, UpdateServerCannedBodies)
{
    ASSERT_TRUE(TestFiles::WriteAll(m_dir.filePath("history.xml"), "<DATA/>"));
    TLocalServer http;
    // The history script answers only because a history file is given: the server of the previous
    // test had none and replied 404 to the same script name.
    SKIP_UNLESS_STARTED(http.Start("update_server.py", {"--connectivity", "Connectivity=0", "--history-file",
                                                        m_dir.filePath("history.xml")}));
    EXPECT_EQ(HttpRequest(http.Port(), "/script/connectivity.php").Body, QByteArray("Connectivity=0"));
    EXPECT_EQ(HttpRequest(http.Port(), "/h/history.php?type=1&tag=2.0.1&build=93&status=6").Body,
              QByteArray("<DATA/>"));
    // Without a root or file the update answer is an empty 200.
    const THttpReply update = HttpRequest(http.Port(), "/script/update.php?AppType=20");
    EXPECT_EQ(update.Status, 200);
    EXPECT_TRUE(update.Body.isEmpty());
}

// The misbehaving replies, asked for by query parameter on one request
// (names with "_": the services' own queries have keys such as "status").
TEST_F(LocalServersTest, UpdateServerRepliesEmptyHugeCutOrWithAStatus)
{
    const QByteArray package = Pattern(50000);
    ASSERT_TRUE(TestFiles::WriteAll(Root("p/pack.zip"), package));
    TLocalServer http;
    SKIP_UNLESS_STARTED(http.Start("update_server.py", {"--root", m_root, "--log", m_log}));

    const THttpReply empty = HttpRequest(http.Port(), "/p/pack.zip?_empty=1");
    EXPECT_EQ(empty.Status, 200);
    // 0 differs from the default of -1: the server did send a Content-Length, and it says zero.
    EXPECT_EQ(empty.Announced, 0);
    EXPECT_TRUE(empty.Body.isEmpty());

    const THttpReply huge = HttpRequest(http.Port(), "/p/pack.zip?_huge=3");
    // 3 MiB, far beyond the 50,000 bytes of the file, so the body is made up by the server and not
    // read from the package.
    EXPECT_EQ(huge.Announced, 3 * 1024 * 1024);
    EXPECT_EQ(huge.Body.size(), 3 * 1024 * 1024);

    // Cut: the whole length announced, fewer bytes, then the close.
    const THttpReply cut = HttpRequest(http.Port(), "/p/pack.zip?_cut=1234");
    EXPECT_EQ(cut.Announced, package.size());
    // The bytes before the cut are the true start of the package, so a client sees a sound
    // beginning and can notice the loss only by the length or the close.
    EXPECT_EQ(cut.Body, package.left(1234));
    EXPECT_TRUE(cut.Closed);

    const THttpReply refused = HttpRequest(http.Port(), "/p/pack.zip?_status=503");
    EXPECT_EQ(refused.Status, 503);

    // The log keeps the query, so a test can tell from it which misbehaviour was asked for.
    EXPECT_TRUE(LogLines(m_log).contains("GET /p/pack.zip?_cut=1234"));
}

TEST_F(LocalServersTest, UpdateServerStallsAfterTheGivenBytesWithoutClosing)
{
    const QByteArray package = Pattern(50000);
    ASSERT_TRUE(TestFiles::WriteAll(Root("p/pack.zip"), package));
    TLocalServer http;
    // Stalling only the package: the scripts still answer.
    SKIP_UNLESS_STARTED(http.Start("update_server.py", {"--root", m_root, "--stall", "700", "--match", "pack"}));

    EXPECT_EQ(HttpRequest(http.Port(), "/script/connectivity.php").Body, QByteArray("Connectivity=1"));
    // A second of silence is enough to tell: a server that sends on or
    // closes shows it at once.
    const THttpReply stalled = HttpRequest(http.Port(), "/p/pack.zip", 1000);
    EXPECT_EQ(stalled.Announced, package.size());
    EXPECT_EQ(stalled.Body, package.left(700));
    // This tells a stall from a cut: in both the body is short, but here the connection is still
    // open.
    EXPECT_FALSE(stalled.Closed);
}

TEST_F(LocalServersTest, UpdateServerFlagsChangeAtRunTimeAndApplyToMatchingPathsOnly)
{
    const QByteArray package = Pattern(20000);
    ASSERT_TRUE(TestFiles::WriteAll(Root("p/pack.zip"), package));
    ASSERT_TRUE(TestFiles::WriteAll(Root("p/other.zip"), package));
    TLocalServer http;
    SKIP_UNLESS_STARTED(http.Start("update_server.py", {"--root", m_root, "--log", m_log}));

    // Set this way the flags have no leading underscore and last until the reset, for every
    // request whose path matches; the "_" parameters act on their own request only.
    EXPECT_EQ(HttpRequest(http.Port(), "/_control?cut=10&match=pack.zip").Status, 200);
    EXPECT_EQ(HttpRequest(http.Port(), "/p/pack.zip").Body.size(), 10);
    // Checked while the cut is in force, so it shows that the match limits it and not that it has
    // ended.
    EXPECT_TRUE(HttpRequest(http.Port(), "/p/other.zip").Body == package);
    EXPECT_EQ(HttpRequest(http.Port(), "/_control?reset=1").Status, 200);
    EXPECT_TRUE(HttpRequest(http.Port(), "/p/pack.zip").Body == package);
    // Control requests are no requests of the program under test.
    EXPECT_EQ(LogLines(m_log), QStringList({"GET /p/pack.zip", "GET /p/other.zip", "GET /p/pack.zip"}));
}

// Throttled: after a second only a part has come (the server paces itself;
// a slow machine cannot make it faster).
TEST_F(LocalServersTest, UpdateServerSendsSlowly)
{
    const QByteArray package = Pattern(200000);
    ASSERT_TRUE(TestFiles::WriteAll(Root("p/pack.zip"), package));
    TLocalServer http;
    SKIP_UNLESS_STARTED(http.Start("update_server.py", {"--root", m_root, "--slow", "20000"}));

    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(http.Port()));
    ASSERT_TRUE(socket.waitForConnected(HangGuardMs));
    // Written by hand because HttpRequest would go on reading until the whole slow body had come.
    socket.write("GET /p/pack.zip HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray got;
    // Waits for the first byte before the clock starts, so that the time the server takes to begin
    // does not eat into the measured second.
    ASSERT_FALSE(ReadInto(socket, got, 1, HangGuardMs));
    QElapsedTimer clock;
    clock.start();
    // Each wait lasts at most 100 ms, so the loop ends shortly after the second is over. It also
    // ends if the server closes, as then nothing more can come.
    while (clock.elapsed() < 1000 && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(100);
        got += socket.readAll();
    }
    EXPECT_GT(got.size(), 0);
    // The head is counted in as well, but against a limit of 100,000 bytes it does not matter.
    EXPECT_LT(got.size(), package.size() / 2);
}

// The misbehaviour as libcurl sees it through the program's transfer layer:
// each reply fails the request the way the update tests expect.
TEST_F(LocalServersTest, UpdateServerMisbehaviourReachesTheTransferLayer)
{
    const QByteArray package = Pattern(40000);
    ASSERT_TRUE(TestFiles::WriteAll(Root("p/pack.zip"), package));
    TLocalServer http;
    SKIP_UNLESS_STARTED(http.Start("update_server.py", {"--root", m_root}));
    const QString base = "http://127.0.0.1:" + QString::number(http.Port()) + "/p/pack.zip";

    TNet_Transfer transfer;
    TTransferLimits limits;
    // Well below what a stalled transfer would otherwise last, so the stall at the end of this
    // test is found in seconds.
    limits.IdleTimeoutMs = 1500;
    // 1,048,576 bytes: room for the 40,000 of the package, too little for the 2,097,152 of the
    // "_huge=2" reply.
    limits.MaxBytes = 1 << 20;
    transfer.SetLimits(limits);
    QByteArray body;
    TTransferResult r = transfer.Get(base, body);
    EXPECT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_TRUE(body == package);

    // Without this the package of the transfer before could still be in body, and the check for an
    // empty reply would say nothing about this one.
    body.clear();
    r = transfer.Get(base + "?_empty=1", body);
    EXPECT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_TRUE(body.isEmpty());

    r = transfer.Get(base + "?_cut=1000", body);
    EXPECT_FALSE(r.Ok);

    r = transfer.Get(base + "?_huge=2", body);
    EXPECT_FALSE(r.Ok);
    // The flag matters and not just the failure: a cut reply fails too, but for another reason.
    EXPECT_TRUE(r.TooLarge);

    r = transfer.Get(base + "?_status=500", body);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.ResponseCode, 500);

    {
        // The braces keep the watchdog to the one transfer that could hang if the idle timeout did
        // not work.
        THangWatchdog watchdog("a transfer from a stalled server");
        r = transfer.Get(base + "?_stall=100", body);
    }
    EXPECT_FALSE(r.Ok);
    // After 100 bytes the server is silent with the connection open, so only the idle timeout of
    // 1500 ms can end the transfer.
    EXPECT_TRUE(r.TimedOut) << r.Error.toStdString();
}

// ---------------------------------------------------------------- FTP

// The control connection of a hand-driven FTP session.
class TFtpTalk {
public:
    // The server speaks first. Its 220 greeting must be read here, or each later Send would get
    // the reply to the command before its own.
    bool Open(int port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        return m_socket.waitForConnected(HangGuardMs) && Reply().startsWith("220");
    }
    // A whole reply, also one of several lines ("230-..." up to "230 ...").
    QByteArray Reply()
    {
        QByteArray reply;
        for (;;) {
            // A line may come in pieces, so it is read only once its end is there. On silence or a
            // close the reply so far is returned, perhaps empty, and the callers' checks of its
            // first digits then fail.
            while (!m_socket.canReadLine())
                if (!m_socket.waitForReadyRead(HangGuardMs))
                    return reply;
            const QByteArray line = m_socket.readLine();
            reply += line;
            // The last line has a space after its code, and the code of the first line: after
            // "230-Hello" a line "230 Done" ends the reply, while "230-More" or "220 text" does
            // not. When the sizes are equal, this line is the first and the reply has just one.
            if (line.size() >= 4 && line[3] == ' ' && (reply.size() == line.size() || reply.left(3) == line.left(3)))
                return reply;
        }
    }
    // Reads exactly one reply. RETR, STOR and LIST have two, so for these the result is the "1xx"
    // one, and the caller must fetch the closing "226" with Reply() once the data has flowed.
    QByteArray Send(const QByteArray &command)
    {
        m_socket.write(command + "\r\n");
        m_socket.waitForBytesWritten(HangGuardMs);
        return Reply();
    }
    // The password is sent only when the name got a 331. After a refusal the connection stays
    // usable and Login can be called again.
    bool Login(const QByteArray &user = "test", const QByteArray &password = "test")
    {
        return Send("USER " + user).startsWith("331") && Send("PASS " + password).startsWith("230");
    }
    // EPSV data connection.
    bool Passive(QTcpSocket &data)
    {
        const QByteArray reply = Send("EPSV");
        // The answer holds a port and no address, as in "(|||50000|)"; the data connection goes to
        // the host of the control connection.
        const QRegularExpression port(QStringLiteral("\\(\\|\\|\\|(\\d+)\\|\\)"));
        const auto m = port.match(QString::fromLatin1(reply));
        if (!m.hasMatch())
            return false;
        data.connectToHost(QStringLiteral("127.0.0.1"), quint16(m.captured(1).toInt()));
        return data.waitForConnected(HangGuardMs);
    }
    // Logged in as test/test in binary mode, an EPSV data connection open
    // and command (RETR, STOR) answered with "1xx": its data may flow.
    bool OpenTransfer(int port, QTcpSocket &data, const QByteArray &command)
    {
        // Each step needs the one before, so the first failure ends the sequence. The data
        // connection is opened before the command, because the server has to know where the data
        // goes when it answers.
        if (!Open(port) || !Login())
            return false;
        Send("TYPE I");
        return Passive(data) && Send(command).startsWith("1");
    }

private:
    QTcpSocket m_socket;
};

TEST_F(LocalServersTest, FtpServerRetrievesInBothModesAndRecordsCommands)
{
    const QByteArray package = Pattern(150000);
    ASSERT_TRUE(TestFiles::WriteAll(Root("OnlineUpdate/Software/pack.zip"), package));
    TLocalServer ftp;
    SKIP_UNLESS_STARTED(ftp.Start("ftp_server.py", {"--root", m_root, "--user", "racer", "--password", "pw",
                                                    "--log", m_log}));

    TFtpTalk talk;
    ASSERT_TRUE(talk.Open(ftp.Port()));
    // A refused login must not end the session: the next line logs in on the same connection.
    EXPECT_FALSE(talk.Login("racer", "wrong"));
    ASSERT_TRUE(talk.Login("racer", "pw"));
    EXPECT_TRUE(talk.Send("PWD").contains("\"/\""));
    EXPECT_TRUE(talk.Send("CWD OnlineUpdate/").startsWith("250"));
    EXPECT_TRUE(talk.Send("CWD Software").startsWith("250"));
    EXPECT_TRUE(talk.Send("PWD").contains("\"/OnlineUpdate/Software\""));
    EXPECT_TRUE(talk.Send("TYPE I").startsWith("200"));

    {   // Passive
        QTcpSocket data;
        ASSERT_TRUE(talk.Passive(data));
        EXPECT_TRUE(talk.Send("RETR pack.zip").startsWith("1"));
        QByteArray got;
        // FTP in stream mode marks the end of a file by closing the data connection, hence no
        // target size here.
        ReadInto(data, got, -1, HangGuardMs);
        EXPECT_TRUE(got == package);
        // Besides being a check, this takes the second reply of RETR off the control connection;
        // left there, it would be taken for the answer to the next command.
        EXPECT_TRUE(talk.Reply().startsWith("226"));
    }
    {   // Active: the server connects back to a port of ours on 127.0.0.1.
        QTcpServer listener;
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
        const int p = listener.serverPort();
        // PORT carries the port as two bytes, the high one first: 50000 is sent as 195,80, since
        // 195 * 256 + 80 = 50000.
        EXPECT_TRUE(talk.Send("PORT 127,0,0,1," + QByteArray::number(p / 256) + ',' + QByteArray::number(p % 256))
                        .startsWith("200"));
        EXPECT_TRUE(talk.Send("RETR pack.zip").startsWith("1"));
        // The server may already have connected while the reply to RETR was being read, so a
        // pending connection is looked for before waiting for a new one.
        ASSERT_TRUE(listener.hasPendingConnections() || listener.waitForNewConnection(HangGuardMs));
        // The listener is the parent of this socket and would delete it too. Being declared later,
        // the pointer goes first, and the listener then no longer knows the socket.
        std::unique_ptr<QTcpSocket> data(listener.nextPendingConnection());
        QByteArray got;
        ReadInto(*data, got, -1, HangGuardMs);
        EXPECT_TRUE(got == package);
        EXPECT_TRUE(talk.Reply().startsWith("226"));
    }
    {   // Listing
        QTcpSocket data;
        ASSERT_TRUE(talk.Passive(data));
        EXPECT_TRUE(talk.Send("LIST").startsWith("1"));
        QByteArray listing;
        ReadInto(data, listing, -1, HangGuardMs);
        // The size of pack.zip, so the listing gives real file sizes and not just names.
        EXPECT_TRUE(listing.contains("150000")) << listing.constData();
        EXPECT_TRUE(listing.contains("pack.zip"));
        EXPECT_TRUE(talk.Reply().startsWith("226"));
    }
    // Read only unless asked otherwise.
    EXPECT_TRUE(talk.Send("MKD new").startsWith("550"));

    const QStringList log = LogLines(m_log);
    // Checks only that each command was recorded, with its argument as sent, not the order or how
    // often.
    for (const char *line : {"USER racer", "PASS pw", "CWD OnlineUpdate/", "CWD Software", "TYPE I", "EPSV",
                             "RETR pack.zip", "LIST", "MKD new"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line;
}

TEST_F(LocalServersTest, FtpServerLoginFolderAndUploads)
{
    TLocalServer ftp;
    // The test itself does not create home/x under the root, so the server has to provide its
    // login folder.
    SKIP_UNLESS_STARTED(ftp.Start("ftp_server.py", {"--root", m_root, "--home", "home/x", "--writable",
                                                    "--anonymous", "--log", m_log}));

    TFtpTalk talk;
    ASSERT_TRUE(talk.Open(ftp.Port()));
    ASSERT_TRUE(talk.Login("anonymous", "guest@"));
    EXPECT_TRUE(talk.Send("PWD").contains("\"/home/x\""));
    EXPECT_TRUE(talk.Send("MKD a").startsWith("257"));
    // An absolute path counts from the served root, not from the login folder, as the file found
    // under Root("home/x/a") confirms below.
    EXPECT_TRUE(talk.Send("CWD /home/x/a").startsWith("250"));
    EXPECT_TRUE(talk.Send("TYPE I").startsWith("200"));
    QTcpSocket data;
    ASSERT_TRUE(talk.Passive(data));
    EXPECT_TRUE(talk.Send("STOR page.htm").startsWith("1"));
    data.write("<html/>");
    data.waitForBytesWritten(HangGuardMs);
    // Closing the data connection is what ends an upload. Without it the server would wait for
    // more and the 226 would not come.
    data.disconnectFromHost();
    EXPECT_TRUE(talk.Reply().startsWith("226"));
    // Read only after the 226, when the server has declared the upload complete.
    EXPECT_EQ(TestFiles::ReadAll(Root("home/x/a/page.htm")), QByteArray("<html/>"));
    EXPECT_TRUE(LogLines(m_log).contains("STOR page.htm"));
}

TEST_F(LocalServersTest, FtpServerStallsAfterTheGivenBytesWithoutClosing)
{
    ASSERT_TRUE(TestFiles::WriteAll(Root("pack.zip"), Pattern(100000)));
    TLocalServer ftp;
    SKIP_UNLESS_STARTED(ftp.Start("ftp_server.py", {"--root", m_root, "--stall-after", "5000", "--writable"}));

    TFtpTalk talk;
    QTcpSocket data;
    ASSERT_TRUE(talk.OpenTransfer(ftp.Port(), data, "RETR pack.zip"));
    QByteArray got;
    // False means that the 5000 bytes came before any close. More may have been read along with
    // them, which the size check below would show.
    EXPECT_FALSE(ReadInto(data, got, 5000, HangGuardMs));
    EXPECT_FALSE(ReadInto(data, got, -1, 1000)); // a second of silence, still open
    EXPECT_EQ(got.size(), 5000);

    // An upload: the server takes 5000 bytes and then reads no more.
    TFtpTalk upload;
    QTcpSocket sent;
    // A second session while the first still hangs in its stalled download: the server must serve
    // both at once.
    ASSERT_TRUE(upload.OpenTransfer(ftp.Port(), sent, "STOR up.bin"));
    // Far more than 5000 bytes, so the server would have plenty to go on reading if it did not
    // stop.
    sent.write(Pattern(3000000));
    const QString stored = Root("up.bin");
    EXPECT_TRUE(SpinUntil([&] {
        // No event loop runs here, so the queued bytes leave only while the test waits on the
        // socket; without this call the upload might never get going.
        sent.waitForBytesWritten(10);
        return QFileInfo(stored).size() >= 5000;
    }));
    // One more chance, of up to a second, for further bytes to go out and be stored before the
    // size is checked.
    sent.waitForBytesWritten(1000);
    EXPECT_EQ(QFileInfo(stored).size(), 5000);
}

TEST_F(LocalServersTest, FtpServerThrottlesTransfers)
{
    ASSERT_TRUE(TestFiles::WriteAll(Root("pack.zip"), Pattern(200000)));
    TLocalServer ftp;
    SKIP_UNLESS_STARTED(ftp.Start("ftp_server.py", {"--root", m_root, "--throttle", "20000"}));

    TFtpTalk talk;
    QTcpSocket data;
    ASSERT_TRUE(talk.OpenTransfer(ftp.Port(), data, "RETR pack.zip"));
    QByteArray got;
    // As with the slow HTTP server, the second is measured from the first byte on.
    ASSERT_FALSE(ReadInto(data, got, 1, HangGuardMs));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1000 && data.state() == QAbstractSocket::ConnectedState) {
        data.waitForReadyRead(100);
        got += data.readAll();
    }
    EXPECT_GT(got.size(), 0);
    // Half of the file; an unthrottled transfer on the local machine would be expected to pass it
    // well within the second.
    EXPECT_LT(got.size(), 100000);
}

// ---------------------------------------------------------------- SFTP

TEST_F(LocalServersTest, SftpServerServesReadOnlyWithPasswordAndKeepsItsKey)
{
    const QByteArray package = Pattern(120000);
    ASSERT_TRUE(TestFiles::WriteAll(Root("OnlineUpdate/pack.zip"), package));
    ASSERT_TRUE(TestFiles::WriteAll(Root("home/test/mine.txt"), "at home"));
    const QString key = m_dir.filePath("host_key.pem");
    TLocalServer sftp;
    SKIP_UNLESS_STARTED(sftp.Start("sftp_server.py", {"--root", m_root, "--key", key, "--home", "home/test",
                                                      "--log", m_log}));
    // The test wrote no key, so the server has made one and stored it at the given path. The text
    // is kept for the comparison after the restart.
    const QByteArray keyText = TestFiles::ReadAll(key);
    EXPECT_TRUE(keyText.contains("BEGIN EC PRIVATE KEY")) << keyText.constData();

    const QString base = "sftp://127.0.0.1:" + QString::number(sftp.Port());
    TNet_Transfer transfer;
    // A file in the test's own folder, so host keys of test servers do not mix with those of the
    // user's account.
    transfer.SetKnownHostsFile(m_dir.filePath("known_hosts"));
    transfer.SetCredentials("test", "test");
    {
        QBuffer got;
        got.open(QIODevice::WriteOnly);
        const TTransferResult r = transfer.Retrieve(base + "/OnlineUpdate/pack.zip", got);
        EXPECT_TRUE(r.Ok) << r.Error.toStdString() << sftp.Errors().toStdString();
        EXPECT_TRUE(got.data() == package);
    }
    {   // "~" is the login folder
        QBuffer got;
        got.open(QIODevice::WriteOnly);
        const TTransferResult r = transfer.Retrieve(base + "/~/mine.txt", got);
        EXPECT_TRUE(r.Ok) << r.Error.toStdString();
        EXPECT_EQ(got.data(), QByteArray("at home"));
    }
    {
        QByteArray listing;
        const TTransferResult r = transfer.List(base + "/OnlineUpdate/", listing);
        EXPECT_TRUE(r.Ok) << r.Error.toStdString();
        EXPECT_TRUE(listing.contains("pack.zip")) << listing.constData();
    }
    {
        QBuffer upload;
        upload.setData("x");
        upload.open(QIODevice::ReadOnly);
        EXPECT_FALSE(transfer.Store(base + "/OnlineUpdate/new.txt", upload).Ok);
        // A failed result alone could still leave an empty file behind; the read-only server must
        // not have created one.
        EXPECT_FALSE(QFile::exists(Root("OnlineUpdate/new.txt")));
    }
    {
        // An object of its own, so that the refusal cannot be hidden by a connection already
        // logged in with the right password.
        TNet_Transfer wrong;
        wrong.SetKnownHostsFile(m_dir.filePath("known_hosts"));
        wrong.SetCredentials("test", "nope");
        QBuffer got;
        got.open(QIODevice::WriteOnly);
        EXPECT_FALSE(wrong.Retrieve(base + "/OnlineUpdate/pack.zip", got).Ok);
        // Nothing may have been written before the login failed.
        EXPECT_TRUE(got.data().isEmpty());
    }
    const QStringList log = LogLines(m_log);
    for (const char *line : {"AUTH test ok", "AUTH test refused", "OPEN /OnlineUpdate/pack.zip",
                             "READ /OnlineUpdate/pack.zip", "OPEN /home/test/mine.txt", "OPENDIR /OnlineUpdate",
                             "REFUSED OPEN /OnlineUpdate/new.txt"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line;

    // Started again on the same key file, the server shows the same key.
    sftp.Stop();
    // Here a failed start fails the test instead of skipping it, because this server has already
    // run once. Start returns an empty string on success and otherwise the reason.
    const QString again = sftp.Start("sftp_server.py", {"--root", m_root, "--key", key});
    ASSERT_TRUE(again.isEmpty()) << again.toStdString();
    EXPECT_EQ(TestFiles::ReadAll(key), keyText);
}

// ---------------------------------------------------------------- packages

// What Python's zipfile, a reader that owes nothing to ours, makes of a
// package: "names|sizes|modes|check" where check is testzip's answer
// ("ok" or the first bad entry) or the error that opening raised.
QString PythonZipVerdict(const QString &path)
{
    // Names, sizes and modes are listed for fewer than 20 entries; beyond that only the count is
    // given, so 70000 entries read "70000|||ok". The mode comes from the upper 16 bits of the
    // external attributes, where Unix permissions and file type are kept. testzip reads every
    // entry and names the first whose CRC does not fit. With -c, the first own argument is
    // sys.argv[1].
    static const char *script = R"(
import sys, zipfile
try:
    with zipfile.ZipFile(sys.argv[1]) as z:
        infos = z.infolist()
        names = ",".join(i.filename for i in infos) if len(infos) < 20 else str(len(infos))
        sizes = ",".join(str(i.file_size) for i in infos) if len(infos) < 20 else ""
        modes = ",".join(oct(i.external_attr >> 16) for i in infos) if len(infos) < 20 else ""
        try:
            bad = z.testzip()
            check = "ok" if bad is None else "bad " + bad
        except Exception as e:
            check = "error " + type(e).__name__
        print(names + "|" + sizes + "|" + modes + "|" + check)
except Exception as e:
    print("open " + type(e).__name__)
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    // Also taken when Python could not be started. The text equals none of the expected verdicts,
    // so the case fails instead of passing unnoticed.
    if (!python.waitForFinished(HangGuardMs))
        return QStringLiteral("python hung");
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

TEST(BadPackagesTest, ArchivesSayWhatTheyAreMeantToSay)
{
    if (!QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    using namespace BadPackages;
    // Two files are given, but the verdict below lists three entries: the package also gets one
    // for the folder "Languages/", with size 0 and a folder's mode.
    const QByteArray good = GoodPackage({{"Languages/Language_Dutch.lng", "nl"}, {"Readme.txt", "hello"}});
    struct TCase {
        const char *Name;
        QByteArray Bytes;
        const char *Verdict;
    };
    // The expected verdicts pin down what each archive claims, not what it unpacks to. The bomb,
    // for instance, says 1000 bytes for 8 MiB of data and fails its check, and the truncated one
    // has lost the directory at its end and cannot be opened at all.
    const TCase cases[] = {
        {"good", good, "Languages/,Languages/Language_Dutch.lng,Readme.txt|0,2,5|0o40755,0o100644,0o100644|ok"},
        {"dotdot", PackageWithEntry("../x.txt"), "Readme.txt,../x.txt|5,8|0o100644,0o100644|ok"},
        {"absolute", PackageWithEntry("/abs/x.txt"), "Readme.txt,/abs/x.txt|5,8|0o100644,0o100644|ok"},
        {"drive", PackageWithEntry("C:\\x.txt"), "Readme.txt,C:\\x.txt|5,8|0o100644,0o100644|ok"},
        {"symlink", SymlinkPackage("/tmp"),
         "Readme.txt,link,link/x.txt|5,4,17|0o100644,0o120777,0o100644|ok"},
        {"bomb", BombPackage(8 * 1024 * 1024, 1000), "Readme.txt,bomb.bin|5,1000|0o100644,0o100644|bad bomb.bin"},
        {"crc", CrcMismatchPackage(), "Readme.txt,data.txt|5,25|0o100644,0o100644|bad data.txt"},
        // zipfile ends a deflated entry where its data ends and checks only
        // the CRC: the lying sizes show in the directory alone.
        {"size", WrongSizePackage(7), "data.txt|5007|0o100644|ok"},
        {"declared", OverDeclaredPackage(2, 0xF0000000ull),
         "part0.bin,part1.bin|4026531840,4026531840|0o100644,0o100644|ok"},
        {"case", CaseClashPackage(), "A.txt,a.txt|6,6|0o100644,0o100644|ok"},
        {"local name", LocalNameLiePackage(), "Readme.txt|8|0o100644|bad Readme.txt"},
        {"truncated", Truncated(good, good.size() / 2), "open BadZipFile"},
        {"many", ManyEntriesPackage(70000), "70000|||ok"},
    };
    for (const TCase &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.Name) + ".zip");
        ASSERT_TRUE(TRawZip::WriteBytes(path, c.Bytes));
        EXPECT_EQ(PythonZipVerdict(path), QString::fromLatin1(c.Verdict)) << c.Name;
    }
}

// Our own reader takes the honest archives as they are: the good package
// with its folder entry and the one beyond 65,535 entries.
TEST(BadPackagesTest, OurReaderOpensTheHonestOnes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    using namespace BadPackages;
    const QString good = dir.filePath("good.zip");
    ASSERT_TRUE(TRawZip::WriteBytes(good, GoodPackage({{"Help/de/index.htm", "<p/>"}, {"x.txt", "x"}})));
    TZipArchive zip;
    ASSERT_TRUE(zip.OpenFile(good));
    // Two files and the folders above the first: "Help/", "Help/de/", "Help/de/index.htm" and
    // "x.txt".
    ASSERT_EQ(zip.Count(), 4);
    EXPECT_TRUE(zip.GetEntry(0)->IsFolder());
    QByteArray data;
    EXPECT_TRUE(zip.ExtractToStream("Help/de/index.htm", data));
    EXPECT_EQ(data, QByteArray("<p/>"));

    const QString many = dir.filePath("many.zip");
    // The classic end record of a ZIP counts entries in 16 bits, at most 65,535, so reading all
    // 70,000 takes the ZIP64 records.
    ASSERT_TRUE(TRawZip::WriteBytes(many, ManyEntriesPackage(70000)));
    TZipArchive big;
    ASSERT_TRUE(big.OpenFile(many));
    EXPECT_EQ(big.Count(), 70000);
    // The names count from 0, so this is the last entry, well past the 16-bit limit. data still
    // holds "<p/>" from above, so the check below also needs the extraction to replace it and not
    // append.
    EXPECT_TRUE(big.ExtractToStream("f69999.txt", data));
    EXPECT_EQ(data, QByteArray("x"));

    TZipArchive link;
    ASSERT_TRUE(TRawZip::WriteBytes(dir.filePath("link.zip"), SymlinkPackage()));
    ASSERT_TRUE(link.OpenFile(dir.filePath("link.zip")));
    // Entry 0 is Readme.txt and entry 1 the link, in the order the Python verdict shows for this
    // kind of package.
    EXPECT_TRUE(link.GetEntry(1)->IsSymlink());
}

} // namespace
