// The FTP and HTTP package downloaders and the FTP manager, against test
// servers on 127.0.0.1.

#include "test_downloader_fixture.h"

#include <QTcpServer>

#include "SmallDisk.h"

#include <atomic>

namespace {

// Drives the FTP and HTTP downloaders and their manager against server programs started for the
// single test, and judges them by return values, error texts, files on disk and the HTTP server's
// request log. The usual path is Connect, ChangeDirectory, LocateFile, optionally SetTargetFile,
// then StartDownload and a wait for IsDone before Result, Bytes or the target file are looked at.
// A server has to be started before a downloader is given its port or address. The failure tests
// lay down an earlier file under the target's name first, and check that it survives and that no
// .part file stays behind.
class FtpDownloader : public DownloaderFixture {
protected:
    // Starts the FTP server on the root with the extra arguments; skips the
    // test when pyftpdlib is missing.
    QString StartFtp(const QStringList &extra = {})
    {
        m_log = Program(QStringLiteral("ftp.log"));
        return m_ftp.Start(QStringLiteral("ftp_server.py"),
                           QStringList{QStringLiteral("--root"), Root(), QStringLiteral("--user"), QStringLiteral("u"),
                                       QStringLiteral("--password"), QStringLiteral("p"), QStringLiteral("--log"), m_log} +
                               extra);
    }

    // Reads the port from m_ftp, so START_FTP has to come first. User and password are the ones
    // StartFtp hands to the server.
    bool Connect(TFtpDownloader &downloader)
    {
        return downloader.Connect(QStringLiteral("127.0.0.1"), QStringLiteral("u"), m_ftp.Port(), QStringLiteral("p"));
    }

    // Connected, in OnlineUpdate/ and with pack.zip of the Software folder
    // located.
    void Locate(TFtpDownloader &downloader, const QString &fileName = QStringLiteral("pack.zip"))
    {
        // The ASSERT_ macros return from the function they stand in, which is why this one is
        // void. A failure here ends Locate, not the test that called it.
        ASSERT_TRUE(Connect(downloader)) << downloader.ErrorText().toStdString();
        ASSERT_TRUE(downloader.ChangeDirectory(QStringLiteral("OnlineUpdate/")));
        ASSERT_EQ(downloader.LocateFile(QStringLiteral("Software"), fileName), TBaseDownloader::Found);
    }

    TLocalServer m_ftp;
    QString m_log;
};

// Variadic because the preprocessor splits a braced list at its commas: START_FTP({a, b}) arrives
// as two arguments, and __VA_ARGS__ puts them together again.
#define START_FTP(...) SKIP_UNLESS_STARTED(StartFtp(__VA_ARGS__))

TEST_F(FtpDownloader, InitialFolderAndChangeDirectory)
{
    // The first file serves the log-in at the root, the second the log-in at home/x further down.
    ServerFile(QStringLiteral("OnlineUpdate/Software/pack.zip"), "x");
    ServerFile(QStringLiteral("home/x/OnlineUpdate/pack.zip"), "x");
    START_FTP();
    TFtpDownloader downloader(Settings());
    ASSERT_TRUE(Connect(downloader)) << downloader.ErrorText().toStdString();
    EXPECT_TRUE(downloader.ErrorText().isEmpty());
    EXPECT_EQ(downloader.InitialFolder(), QStringLiteral("/"));
    // One trailing "/" goes.
    EXPECT_TRUE(downloader.ChangeDirectory(QStringLiteral("OnlineUpdate/")));
    EXPECT_EQ(downloader.CurrentFolder(), QStringLiteral("/OnlineUpdate"));
    // Always counted from the initial folder.
    EXPECT_TRUE(downloader.ChangeDirectory(QStringLiteral("OnlineUpdate/Software")));
    // Counted from the current folder, the path would have been
    // /OnlineUpdate/OnlineUpdate/Software, which the root does not hold.
    EXPECT_EQ(downloader.CurrentFolder(), QStringLiteral("/OnlineUpdate/Software"));
    EXPECT_FALSE(downloader.ChangeDirectory(QStringLiteral("Missing/")));
    EXPECT_TRUE(downloader.Disconnect());

    // A log-in folder without a trailing "/" is still a folder of its own.
    m_ftp.Stop();
    START_FTP({QStringLiteral("--home"), QStringLiteral("home/x")});
    TFtpDownloader atHome(Settings());
    ASSERT_TRUE(Connect(atHome)) << atHome.ErrorText().toStdString();
    EXPECT_EQ(atHome.InitialFolder(), QStringLiteral("/home/x"));
    EXPECT_TRUE(atHome.ChangeDirectory(QStringLiteral("OnlineUpdate/")));
    // The join has to supply the "/" itself: plain appending to /home/x would ask for
    // /home/xOnlineUpdate.
    EXPECT_EQ(atHome.CurrentFolder(), QStringLiteral("/home/x/OnlineUpdate"));
    // An empty folder name means the current folder, here /home/x/OnlineUpdate.
    EXPECT_EQ(atHome.LocateFile(QString(), QStringLiteral("pack.zip")), TBaseDownloader::Found);
}

TEST_F(FtpDownloader, LocateFileResults)
{
    // No file is called just pack.zip here. The case that looks for it is Found only because the
    // listing line of oldpack.zip holds that name.
    ServerFile(QStringLiteral("OnlineUpdate/Software/oldpack.zip"), "old");
    ServerFile(QStringLiteral("OnlineUpdate/Software/Sub/deep.zip"), "deep");
    ServerFile(QStringLiteral("OnlineUpdate/secret.zip"), "s");
    START_FTP();
    TFtpDownloader downloader(Settings());
    ASSERT_TRUE(Connect(downloader)) << downloader.ErrorText().toStdString();

    struct TCase {
        const char *Folder;
        const char *File;
        int Result;
    };
    // secret.zip really lies in /OnlineUpdate, so "../OnlineUpdate" and "/OnlineUpdate" lead to an
    // existing file and are still refused, for their form alone. A refused name gives LocateError
    // and not NotFound, which is kept for a folder that was listed without a match.
    const TCase cases[] = {
        // Any listing line that holds the name counts.
        {"Software", "pack.zip", TBaseDownloader::Found},
        {"Software", "oldpack.zip", TBaseDownloader::Found},
        {"Software/Sub", "deep.zip", TBaseDownloader::Found},
        {"Software", "new.zip", TBaseDownloader::NotFound},
        {"", "secret.zip", TBaseDownloader::Found},
        {"Missing", "pack.zip", TBaseDownloader::LocateError},
        // Names that would reach out of the download folder.
        {"Software", "../secret.zip", TBaseDownloader::LocateError},
        {"../OnlineUpdate", "secret.zip", TBaseDownloader::LocateError},
        {"/OnlineUpdate", "secret.zip", TBaseDownloader::LocateError},
        {"Software", "..", TBaseDownloader::LocateError},
        {"Software", "a\\b.zip", TBaseDownloader::LocateError},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Folder) + " " + c.File);
        // Back to the start for each case, because LocateFile moves the current folder. After a
        // case in Software, the next "Software" would otherwise mean
        // /OnlineUpdate/Software/Software.
        ASSERT_TRUE(downloader.ChangeDirectory(QStringLiteral("OnlineUpdate/")));
        EXPECT_EQ(downloader.LocateFile(QString::fromUtf8(c.Folder), QString::fromUtf8(c.File)), c.Result);
        // The name is remembered whatever the result, even when it was refused.
        EXPECT_EQ(downloader.FileName(), QString::fromUtf8(c.File));
        // Locating alone does not count as a finished download.
        EXPECT_FALSE(downloader.IsDone());
    }
    // The folder counts from the current one, which it becomes.
    ASSERT_TRUE(downloader.ChangeDirectory(QStringLiteral("OnlineUpdate/")));
    ASSERT_EQ(downloader.LocateFile(QStringLiteral("Software"), QStringLiteral("oldpack.zip")), TBaseDownloader::Found);
    EXPECT_EQ(downloader.CurrentFolder(), QStringLiteral("/OnlineUpdate/Software"));
    // "Sub" is found below Software, where the call before left off. ChangeDirectory differs: it
    // counts from the initial folder.
    EXPECT_EQ(downloader.LocateFile(QStringLiteral("Sub"), QStringLiteral("deep.zip")), TBaseDownloader::Found);
    EXPECT_EQ(downloader.CurrentFolder(), QStringLiteral("/OnlineUpdate/Software/Sub"));
}

TEST_F(FtpDownloader, ConnectFailsWithTheHostInTheErrorText)
{
    // A port nobody listens on.
    QTcpServer probe;
    // Listening without a port number lets the system pick a free one, and closing the probe
    // leaves that number without a listener.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // Read before close(), since a QTcpServer that no longer listens reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();

    TFtpDownloader downloader(Settings());
    {
        THangWatchdog watchdog("Connect to a closed port");
        EXPECT_FALSE(downloader.Connect(QStringLiteral("127.0.0.1"), QStringLiteral("u"), port, QStringLiteral("p")));
    }
    EXPECT_EQ(downloader.ErrorText(), QStringLiteral("Can not connect to FTP Server [127.0.0.1] !"));
    // Without a connection the later steps fail by their return value. LocateFile gives
    // LocateError, so the caller does not take the file for missing on the server.
    EXPECT_FALSE(downloader.ChangeDirectory(QStringLiteral("OnlineUpdate/")));
    EXPECT_EQ(downloader.LocateFile(QString(), QStringLiteral("pack.zip")), TBaseDownloader::LocateError);

    // No host, or one that would turn the address into another: nothing is tried.
    EXPECT_FALSE(downloader.Connect(QString(), QStringLiteral("u"), 21, QStringLiteral("p")));
    // The error text quotes the host as it was given, so an empty one leaves empty brackets.
    EXPECT_EQ(downloader.ErrorText(), QStringLiteral("Can not connect to FTP Server [] !"));
    const QString twisted = QStringLiteral("x@127.0.0.1:%1/").arg(port);
    EXPECT_FALSE(downloader.Connect(twisted, QStringLiteral("u"), 21, QStringLiteral("p")));
    EXPECT_EQ(downloader.ErrorText(), QStringLiteral("Can not connect to FTP Server [%1] !").arg(twisted));
}

TEST_F(FtpDownloader, CancelEndsTheConnectPause)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();

    TDownloaderSettings settings = Settings();
    settings.ConnectTries = 4;
    // A closed port is refused quickly, so the time of Connect goes into the pauses between its
    // four tries. A single pause lasts ten times HangGuardMs, so an early return is only possible
    // when Cancel cuts it short.
    settings.ConnectPauseMs = 10 * HangGuardMs;
    TFtpDownloader downloader(settings);
    // Written by the test's thread and read by the cancelling one, hence atomic.
    std::atomic<bool> returned{false};
    // Cancels until Connect gave up (a cancel before Connect began does
    // not count for it).
    TScopedThread canceller([&] {
        // The loop ends only when returned is set, by the test body or by the second callable
        // handed to TScopedThread. Either way the thread can then be joined.
        while (!returned.load()) {
            downloader.Cancel();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }, [&] { returned = true; });
    {
        THangWatchdog watchdog("Connect while cancelled");
        EXPECT_FALSE(downloader.Connect(QStringLiteral("127.0.0.1"), QStringLiteral("u"), port, QStringLiteral("p")));
    }
    // Has to come before Join, which would otherwise wait for a loop that never ends.
    returned = true;
    canceller.Join();
}

TEST_F(FtpDownloader, DownloadsIntoMemoryAndIntoAFile)
{
    const QByteArray payload = Payload(300 * 1024);
    ServerFile(QStringLiteral("OnlineUpdate/Software/pack.zip"), payload);
    START_FTP();
    TFtpDownloader downloader(Settings());
    Locate(downloader);
    // 2 stands before the first download. After one, 0 means success and 1 failure.
    EXPECT_EQ(downloader.Result(), 2);

    // No target file is set, so the data collects in Bytes().
    ASSERT_TRUE(downloader.StartDownload());
    ASSERT_TRUE(WaitDone(downloader));
    EXPECT_EQ(downloader.Result(), 0) << downloader.DownloadError().toStdString();
    EXPECT_EQ(downloader.Bytes(), payload);
    EXPECT_FALSE(downloader.IsTransferring());
    // Once at the end, with the whole size.
    ASSERT_FALSE(ProgressSeen().empty());
    EXPECT_EQ(ProgressSeen().back(), payload.size());

    // Into a file, over an older one of that name.
    downloader.Reset();
    // Reset throws away the bytes of the last download, so a caller who needs them has to copy
    // them first.
    EXPECT_TRUE(downloader.Bytes().isEmpty());
    const QString target = Program(QStringLiteral("pack.zip"));
    ASSERT_TRUE(TestFiles::WriteAll(target, "older"));
    // The current folder outlives Reset: the empty folder name still finds pack.zip in
    // /OnlineUpdate/Software.
    ASSERT_EQ(downloader.LocateFile(QString(), QStringLiteral("pack.zip")), TBaseDownloader::Found);
    downloader.SetTargetFile(target);
    ASSERT_TRUE(downloader.StartDownload());
    ASSERT_TRUE(WaitDone(downloader));
    EXPECT_EQ(downloader.Result(), 0) << downloader.DownloadError().toStdString();
    EXPECT_EQ(TestFiles::ReadAll(target), payload);
    // The data arrives under the target's name with .part added. That file must be gone once the
    // download has taken the target's name.
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".part")));
    // A download goes either into the target file or into memory, not into both.
    EXPECT_TRUE(downloader.Bytes().isEmpty());
    EXPECT_TRUE(downloader.Disconnect());
}

TEST_F(FtpDownloader, ThrottledDownloadReportsProgressAlongTheWay)
{
    const QByteArray payload = Payload(160 * 1024);
    ServerFile(QStringLiteral("OnlineUpdate/Software/pack.zip"), payload);
    // The throttle draws the transfer out, so that there is progress to report before the end and
    // the second StartDownload meets a running one.
    START_FTP({QStringLiteral("--throttle"), QStringLiteral("65536")});
    TFtpDownloader downloader(Settings());
    Locate(downloader);
    const QString target = Program(QStringLiteral("pack.zip"));
    downloader.SetTargetFile(target);
    ASSERT_TRUE(downloader.StartDownload());
    EXPECT_FALSE(downloader.StartDownload());  // one at a time
    ASSERT_TRUE(WaitDone(downloader));
    ASSERT_EQ(downloader.Result(), 0) << downloader.DownloadError().toStdString();
    EXPECT_EQ(TestFiles::ReadAll(target), payload);

    const std::vector<int64_t> seen = ProgressSeen();
    // Also needed for front() and back() below, which must not be called on an empty vector.
    ASSERT_GE(seen.size(), 3u);
    // The reports are running totals, not steps. For these 163840 bytes, 40000, 120000, 163840
    // would pass and so would a repeated total, but one that falls back would not.
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_LE(seen[i - 1], seen[i]);
    EXPECT_GT(seen.front(), 0);
    EXPECT_LT(seen.front(), payload.size());
    EXPECT_EQ(seen.back(), payload.size());
}

TEST_F(FtpDownloader, StalledDownloadFailsAndLeavesTheEarlierFile)
{
    ServerFile(QStringLiteral("OnlineUpdate/Software/pack.zip"), Payload(200 * 1024));
    START_FTP({QStringLiteral("--stall-after"), QStringLiteral("4096")});
    TDownloaderSettings settings = Settings();
    // The server goes quiet with the connection still open, so only the idle limit can end a try.
    // One second keeps the test short, as Settings() allows two tries.
    settings.Limits.IdleTimeoutMs = 1000;
    TFtpDownloader downloader(settings);
    Locate(downloader);
    const QString target = Program(QStringLiteral("pack.zip"));
    ASSERT_TRUE(TestFiles::WriteAll(target, "good old package"));
    // ExpectFailedDownload uses ASSERT_ macros, which leave only the helper. This wrapper ends the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(ExpectFailedDownload(downloader, target, "good old package"));
}

TEST_F(FtpDownloader, CancelledDownloadFailsAndLeavesTheEarlierFile)
{
    ServerFile(QStringLiteral("OnlineUpdate/Software/pack.zip"), Payload(4 * 1024 * 1024));
    START_FTP({QStringLiteral("--throttle"), QStringLiteral("32768")});
    TDownloaderSettings settings = Settings();
    // Leaves three tries after the one that is cancelled: Cancel has to end the download as a
    // whole and not just the try under way.
    settings.DownloadTries = 4;
    TFtpDownloader downloader(settings);
    Locate(downloader);
    const QString target = Program(QStringLiteral("pack.zip"));
    ASSERT_TRUE(TestFiles::WriteAll(target, "good old package"));
    downloader.SetTargetFile(target);
    ASSERT_TRUE(downloader.StartDownload());
    // Waits for the first bytes, so that Cancel hits a transfer in progress and not one that is
    // still being set up.
    ASSERT_TRUE(SpinUntil([&] { return ProgressArrived(); }));
    EXPECT_TRUE(downloader.IsTransferring());
    downloader.Cancel();
    ASSERT_TRUE(WaitDone(downloader));
    // A cancelled download has no result of its own and counts as failed.
    EXPECT_EQ(downloader.Result(), 1);
    ExpectNothingLeft(target, "good old package");

    // The next download, once the caller cleared the cancel, is not
    // refused for the cancel before.
    ServerFile(QStringLiteral("OnlineUpdate/Software/small.zip"), "small");
    // Reset also drops the target file, which is why small.zip ends up in Bytes() further down.
    downloader.Reset();
    // A separate step after Reset, because a Cancel stays in force until ClearCancel lifts it.
    downloader.ClearCancel();
    ASSERT_EQ(downloader.LocateFile(QString(), QStringLiteral("small.zip")), TBaseDownloader::Found);
    ASSERT_TRUE(downloader.StartDownload());
    ASSERT_TRUE(WaitDone(downloader));
    EXPECT_EQ(downloader.Result(), 0) << downloader.DownloadError().toStdString();
    EXPECT_EQ(downloader.Bytes(), QByteArray("small"));
}

TEST_F(FtpDownloader, FullDiskFailsWithoutPartFile)
{
    ServerFile(QStringLiteral("OnlineUpdate/Software/pack.zip"), Payload(512 * 1024));
    START_FTP();
    const QString folder = Program(QStringLiteral("Update/Temp"));
    ASSERT_TRUE(TestFiles::WriteAll(folder + QStringLiteral("/pack.zip"), "good old package"));
    // Declared before the downloader and therefore destroyed after it, so the downloader is gone
    // from the folder before the disk is.
    TSmallDisk disk;
    const QString why = disk.Mount(folder, 64);
    // An empty text means the disk is in place. Otherwise it tells why not, and a machine that
    // cannot provide one skips the test instead of failing it.
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    TFtpDownloader downloader(Settings());
    Locate(downloader);
    const QString target = folder + QStringLiteral("/pack.zip");
    ASSERT_NO_FATAL_FAILURE(ExpectFailedDownload(downloader, target, "good old package"));
}

TEST_F(FtpDownloader, ManagerClearEndsARunningDownload)
{
    ServerFile(QStringLiteral("OnlineUpdate/Software/pack.zip"), Payload(4 * 1024 * 1024));
    START_FTP({QStringLiteral("--throttle"), QStringLiteral("32768")});
    TCore_FtpManager manager(Settings());
    // GetDownloader returns the base type, while Locate takes a TFtpDownloader. The manager owns
    // the object, so the pointer must not be used after Clear.
    auto *downloader = dynamic_cast<TFtpDownloader *>(manager.GetDownloader(TBaseDownloader::Ftp));
    ASSERT_NE(downloader, nullptr);
    Locate(*downloader);
    const QString target = Program(QStringLiteral("pack.zip"));
    downloader->SetTargetFile(target);
    ASSERT_TRUE(downloader->StartDownload());
    ASSERT_TRUE(SpinUntil([&] { return ProgressArrived(); }));
    {
        THangWatchdog watchdog("TCore_FtpManager::Clear during a download");
        manager.Clear();
    }
    // There was no earlier file in this test, so nothing at all may stand under the target's name.
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".part")));
    // A new downloader after the clear.
    EXPECT_NE(manager.GetDownloader(TBaseDownloader::Ftp), nullptr);
}

// --- HTTP -------------------------------------------------------------------

class HttpDownloader : public DownloaderFixture {
protected:
    QString StartHttp(const QStringList &extra = {})
    {
        // A log of its own for every start.
        m_log = Program(QStringLiteral("http-%1.log").arg(++m_starts));
        return m_http.Start(QStringLiteral("update_server.py"),
                            QStringList{QStringLiteral("--root"), Root(), QStringLiteral("--log"), m_log} + extra);
    }
    // Contains the port of the running server, so HttpSettings() has to be called after
    // START_HTTP.
    QString Address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_http.Port()); }
    TDownloaderSettings HttpSettings()
    {
        TDownloaderSettings settings = Settings();
        settings.ServerAddress = Address();
        return settings;
    }
    QStringList Requests() const
    {
        // One entry per request. The log's last line break would leave an empty entry at the end,
        // which SkipEmptyParts drops and which would otherwise spoil the counts.
        return QString::fromUtf8(TestFiles::ReadAll(m_log)).split(u'\n', Qt::SkipEmptyParts);
    }

    TLocalServer m_http;
    QString m_log;
    int m_starts = 0;
};

#define START_HTTP(...) SKIP_UNLESS_STARTED(StartHttp(__VA_ARGS__))

TEST_F(HttpDownloader, ConnectIsTheConnectivityTest)
{
    struct TCase {
        const char *Body;
        bool Reachable;
    };
    // "Connectivity=10" passes too: the answer only has to hold "Connectivity=1", not equal it. An
    // empty answer counts as not reachable.
    for (const TCase c : {TCase{"Connectivity=1", true}, TCase{"Connectivity=10", true},
                          TCase{"Connectivity=0", false}, TCase{"", false}}) {
        SCOPED_TRACE(c.Body);
        START_HTTP({QStringLiteral("--connectivity"), QString::fromUtf8(c.Body)});
        THttpDownloader downloader(HttpSettings());
        // Host, user, port and password stay empty, as the HTTP downloader takes its address from
        // ServerAddress in the settings.
        EXPECT_EQ(downloader.Connect(QString(), QString(), 0, QString()), c.Reachable);
        // contains() on a string list compares whole entries, so the logged request has to end
        // right after the "?".
        EXPECT_TRUE(Requests().contains(QStringLiteral("GET /script/connectivity.php?"))) << Requests().join(u'|').toStdString();
        // The same m_http is started again in the next round with another answer.
        m_http.Stop();
    }
    // No address: nothing is asked.
    THttpDownloader unset(Settings());
    EXPECT_FALSE(unset.Connect(QString(), QString(), 0, QString()));
    // Found although there is no server to ask: over HTTP, trouble with the address or the file
    // shows only in the result of the download.
    ASSERT_TRUE(unset.LocateFile(QStringLiteral("Program"), QStringLiteral("pack.zip")) == TBaseDownloader::Found);
    ASSERT_TRUE(unset.StartDownload());
    ASSERT_TRUE(WaitDone(unset));
    EXPECT_EQ(unset.Result(), 1);
}

TEST_F(HttpDownloader, DownloadsFromThePackageAddress)
{
    const QByteArray payload = Payload(200 * 1024);
    ServerFile(QStringLiteral("software/package/Program/pack.zip"), payload);
    ServerFile(QStringLiteral("software/package/top.zip"), "top");
    START_HTTP();
    THttpDownloader downloader(HttpSettings());
    // Accepted without effect: "anything" appears in none of the addresses requested below.
    EXPECT_TRUE(downloader.ChangeDirectory(QStringLiteral("anything")));
    EXPECT_EQ(downloader.LocateFile(QStringLiteral("Program"), QStringLiteral("pack.zip")), TBaseDownloader::Found);
    const QString target = Program(QStringLiteral("pack.zip"));
    downloader.SetTargetFile(target);
    ASSERT_TRUE(downloader.StartDownload());
    ASSERT_TRUE(WaitDone(downloader));
    EXPECT_EQ(downloader.Result(), 0) << downloader.DownloadError().toStdString();
    EXPECT_EQ(TestFiles::ReadAll(target), payload);
    ASSERT_FALSE(ProgressSeen().empty());
    EXPECT_EQ(ProgressSeen().back(), payload.size());

    downloader.Reset();
    EXPECT_EQ(downloader.LocateFile(QString(), QStringLiteral("top.zip")), TBaseDownloader::Found);
    ASSERT_TRUE(downloader.StartDownload());
    ASSERT_TRUE(WaitDone(downloader));
    EXPECT_EQ(downloader.Result(), 0) << downloader.DownloadError().toStdString();
    EXPECT_EQ(downloader.Bytes(), QByteArray("top"));

    const QStringList requests = Requests();
    EXPECT_TRUE(requests.contains(QStringLiteral("GET /software/package/Program/pack.zip"))) << requests.join(u'|').toStdString();
    // Compared as a whole entry, so an empty folder name must not leave a double "/" before
    // top.zip.
    EXPECT_TRUE(requests.contains(QStringLiteral("GET /software/package/top.zip"))) << requests.join(u'|').toStdString();
    // Unlike FTP, where it is true after a connection, Disconnect answers false here even after
    // two good downloads.
    EXPECT_FALSE(downloader.Disconnect());

    // Unsafe names are refused before anything is asked.
    EXPECT_EQ(downloader.LocateFile(QStringLiteral("Program"), QStringLiteral("../../x")), TBaseDownloader::LocateError);
}

TEST_F(HttpDownloader, WithoutAFileNameNothingHappens)
{
    ServerFile(QStringLiteral("software/package/top.zip"), "top");
    START_HTTP();
    THttpDownloader downloader(HttpSettings());
    ASSERT_EQ(downloader.LocateFile(QString(), QStringLiteral("top.zip")), TBaseDownloader::Found);
    ASSERT_TRUE(downloader.StartDownload());
    ASSERT_TRUE(WaitDone(downloader));
    ASSERT_EQ(downloader.Bytes(), QByteArray("top"));
    // Taken after the first download, so that an equal count later proves that the nameless one
    // sent no request.
    const int asked = int(Requests().size());

    // No file name: done at once, the bytes of the last download stay.
    downloader.LocateFile(QString(), QString());
    ASSERT_TRUE(downloader.StartDownload());
    ASSERT_TRUE(WaitDone(downloader));
    // Success although nothing was fetched. The result alone does not tell a caller that new bytes
    // have arrived.
    EXPECT_EQ(downloader.Result(), 0);
    EXPECT_EQ(downloader.Bytes(), QByteArray("top"));
    EXPECT_EQ(Requests().size(), asked);

    // A failed download does not hand out the bytes of the one before.
    downloader.LocateFile(QString(), QStringLiteral("missing.zip"));
    ASSERT_TRUE(downloader.StartDownload());
    ASSERT_TRUE(WaitDone(downloader));
    EXPECT_EQ(downloader.Result(), 1);
    EXPECT_TRUE(downloader.Bytes().isEmpty());
}

TEST_F(HttpDownloader, CutOrRefusedDownloadLeavesNoFile)
{
    ServerFile(QStringLiteral("software/package/Program/pack.zip"), Payload(100 * 1024));
    for (const QStringList &args : {QStringList{QStringLiteral("--cut"), QStringLiteral("5000")},
                                    QStringList{QStringLiteral("--status"), QStringLiteral("404")},
                                    QStringList{QStringLiteral("--stall"), QStringLiteral("5000")}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        START_HTTP(args);
        TDownloaderSettings settings = HttpSettings();
        // Needed for the --stall round, where the server sends no more and the idle limit has to
        // end the try.
        settings.Limits.IdleTimeoutMs = 1000;
        THttpDownloader downloader(settings);
        ASSERT_EQ(downloader.LocateFile(QStringLiteral("Program"), QStringLiteral("pack.zip")), TBaseDownloader::Found);
        const QString target = Program(QStringLiteral("pack.zip"));
        ASSERT_TRUE(TestFiles::WriteAll(target, "good old package"));
        ASSERT_NO_FATAL_FAILURE(ExpectFailedDownload(downloader, target, "good old package"));
        // Every try was made.
        EXPECT_EQ(Requests().filter(QStringLiteral("GET /software/package/Program/pack.zip")).size(), 2);
        m_http.Stop();
    }
}

// --- Manager ----------------------------------------------------------------

TEST(FtpManager, OneDownloaderPerKind)
{
    TCore_FtpManager manager;
    // The kinds are passed as plain numbers: 0 has to give FTP, 1 SFTP and 2 HTTP, which the casts
    // below check.
    TBaseDownloader *ftp = manager.GetDownloader(0);
    TBaseDownloader *sftp = manager.GetDownloader(1);
    TBaseDownloader *http = manager.GetDownloader(2);
    ASSERT_NE(ftp, nullptr);
    ASSERT_NE(sftp, nullptr);
    ASSERT_NE(http, nullptr);
    EXPECT_NE(dynamic_cast<TFtpDownloader *>(ftp), nullptr);
    EXPECT_NE(dynamic_cast<TSecureFtpDownloader *>(sftp), nullptr);
    EXPECT_NE(dynamic_cast<THttpDownloader *>(http), nullptr);
    // Asking again returns the same object, so whatever was set on it before still holds.
    EXPECT_EQ(manager.GetDownloader(0), ftp);
    EXPECT_EQ(manager.GetDownloader(2), http);
    EXPECT_EQ(manager.GetDownloader(3), nullptr);
    EXPECT_EQ(manager.GetDownloader(-1), nullptr);
    EXPECT_TRUE(ftp->IsSuspended());
    EXPECT_EQ(ftp->Result(), 2);
    {
        // None of the three was ever started, so there is no end of a download that Clear could
        // wait for. It has to return all the same.
        THangWatchdog watchdog("TCore_FtpManager::Clear of idle downloaders");
        manager.Clear();
    }
}

TEST_F(HttpDownloader, ManagerHandsItsSettingsOn)
{
    ServerFile(QStringLiteral("software/package/top.zip"), "top");
    START_HTTP();
    TDownloaderSettings settings = Settings();
    // Takes out the fixture's own callback, so that a report can only arrive through SetProgress.
    settings.Progress = nullptr;
    TCore_FtpManager manager(settings);
    manager.SetServerAddress(Address());
    // Starts at -1, which is no possible byte count, so a callback that never ran cannot pass for
    // a report. Atomic, as the reports may come from another thread.
    std::atomic<int64_t> last{-1};
    manager.SetProgress([&](int64_t received) { last = received; });
    TBaseDownloader *downloader = manager.GetDownloader(TBaseDownloader::Http);
    ASSERT_NE(downloader, nullptr);
    EXPECT_TRUE(downloader->Connect(QString(), QString(), 0, QString()));
    ASSERT_EQ(downloader->LocateFile(QString(), QStringLiteral("top.zip")), TBaseDownloader::Found);
    ASSERT_TRUE(downloader->StartDownload());
    ASSERT_TRUE(WaitDone(*downloader));
    EXPECT_EQ(downloader->Result(), 0) << downloader->DownloadError().toStdString();
    // "top" is three bytes long, and the last report carries the whole size.
    EXPECT_EQ(last.load(), 3);
}

}  // namespace

#undef START_FTP
#undef START_HTTP
