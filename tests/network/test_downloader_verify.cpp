// A downloaded file is judged before it takes its name, and a Cancel stays
// in force until the caller starts a new step.

#include "test_downloader_fixture.h"

#include <QTcpServer>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

class DownloaderVerify : public DownloaderFixture {
protected:
    QString StartFtp()
    {
        return m_ftp.Start(QStringLiteral("ftp_server.py"),
                           QStringList{QStringLiteral("--root"), Root(), QStringLiteral("--user"), QStringLiteral("u"),
                                       QStringLiteral("--password"), QStringLiteral("p")});
    }
    bool Connect(TBaseDownloader &downloader)
    {
        return downloader.Connect(QStringLiteral("127.0.0.1"), QStringLiteral("u"), m_ftp.Port(), QStringLiteral("p"));
    }
    TLocalServer m_ftp;
};

// A refused file never replaces the one of the target's name, leaves no
// .part, fails with the verifier's reason and is not fetched again; the
// verifier saw the complete file. An accepted one takes the name.
TEST_F(DownloaderVerify, RefusedFileNeverReplacesTheTarget)
{
    const QByteArray payload = Payload(200 * 1024);
    ServerFile(QStringLiteral("OnlineUpdate/pack.zip"), payload);
    SKIP_UNLESS_STARTED(StartFtp());
    TFtpDownloader downloader(Settings());  // two download tries
    ASSERT_TRUE(Connect(downloader)) << downloader.ErrorText().toStdString();
    ASSERT_EQ(downloader.LocateFile(QStringLiteral("OnlineUpdate"), QStringLiteral("pack.zip")),
              TBaseDownloader::Found);
    const QString target = Program(QStringLiteral("pack.zip"));
    ASSERT_TRUE(TestFiles::WriteAll(target, "good kept package"));

    std::mutex lock;
    int calls = 0;
    QByteArray seen;
    bool flagGiven = false;
    downloader.SetTargetFile(target);
    downloader.SetVerifier([&](const QString &part, const std::atomic<bool> *cancel) {
        std::lock_guard hold(lock);
        ++calls;
        seen = TestFiles::ReadAll(part);
        flagGiven = cancel != nullptr;
        return QStringLiteral("entry 2 is damaged");
    });
    ASSERT_TRUE(downloader.StartDownload());
    ASSERT_TRUE(WaitDone(downloader));
    EXPECT_EQ(downloader.Result(), 1);
    EXPECT_EQ(downloader.DownloadError(), QStringLiteral("entry 2 is damaged"));
    ExpectNothingLeft(target, "good kept package");
    {
        std::lock_guard hold(lock);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(seen, payload);
        EXPECT_TRUE(flagGiven);
    }

    // A throwing verifier refuses as well.
    downloader.SetVerifier([](const QString &, const std::atomic<bool> *) -> QString { throw std::bad_alloc(); });
    ASSERT_TRUE(downloader.StartDownload());
    ASSERT_TRUE(WaitDone(downloader));
    EXPECT_EQ(downloader.Result(), 1);
    EXPECT_FALSE(downloader.DownloadError().isEmpty());
    ExpectNothingLeft(target, "good kept package");

    downloader.SetVerifier([](const QString &, const std::atomic<bool> *) { return QString(); });
    ASSERT_TRUE(downloader.StartDownload());
    ASSERT_TRUE(WaitDone(downloader));
    EXPECT_EQ(downloader.Result(), 0) << downloader.DownloadError().toStdString();
    EXPECT_EQ(TestFiles::ReadAll(target), payload);
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".part")));

    // Reset drops the verifier with the rest of the download's settings.
    downloader.SetVerifier([](const QString &, const std::atomic<bool> *) { return QStringLiteral("no"); });
    downloader.Reset();
    // The current folder is OnlineUpdate/ now.
    ASSERT_EQ(downloader.LocateFile(QString(), QStringLiteral("pack.zip")),
              TBaseDownloader::Found);
    ASSERT_TRUE(downloader.StartDownload());
    ASSERT_TRUE(WaitDone(downloader));
    EXPECT_EQ(downloader.Result(), 0) << downloader.DownloadError().toStdString();
    EXPECT_EQ(downloader.Bytes(), payload);
}

// A Cancel given before Connect began (as when the user cancels before the
// caller's worker reaches Connect) ends Connect at once, whatever the kind,
// against a server that accepts the connection but never says a word. Only
// ClearCancel forgets it.
TEST_F(DownloaderVerify, CancelBeforeConnectIsNeverLost)
{
    QTcpServer silent;  // the kernel accepts; nobody ever answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const int port = silent.serverPort();

    TDownloaderSettings settings = Settings();
    settings.ServerAddress = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // Limits far beyond the guard: only the cancel can end Connect in time.
    settings.Limits = TTransferLimits{4 * HangGuardMs, 4 * HangGuardMs, -1};
    settings.ConnectTries = 1;
    TCore_FtpManager manager(settings);
    for (const int kind : {int(TBaseDownloader::Ftp), int(TBaseDownloader::Sftp), int(TBaseDownloader::Http)}) {
        SCOPED_TRACE(kind);
        TBaseDownloader *downloader = manager.GetDownloader(kind);
        ASSERT_NE(downloader, nullptr);
        downloader->Cancel();

        // Reaching the guard means the Cancel was forgotten; the guard then
        // cancels again so that nothing is left waiting.
        std::mutex lock;
        std::condition_variable wake;
        bool returned = false;
        std::atomic<bool> guardReached{false};
        const auto release = [&] {
            {
                std::lock_guard hold(lock);
                returned = true;
            }
            wake.notify_all();
        };
        bool connected = true;
        {
            TScopedThread guard(
                [&] {
                    std::unique_lock hold(lock);
                    if (!wake.wait_for(hold, std::chrono::milliseconds(HangGuardMs), [&] { return returned; })) {
                        guardReached = true;
                        downloader->Cancel();
                    }
                },
                release);
            connected = downloader->Connect(QStringLiteral("127.0.0.1"), QStringLiteral("u"), port, QStringLiteral("p"));
            release();
        }
        EXPECT_FALSE(connected);
        EXPECT_FALSE(guardReached) << "Connect forgot the Cancel given before it";
        downloader->Reset();
        downloader->ClearCancel();
    }
}

// After ClearCancel the next step runs as usual.
TEST_F(DownloaderVerify, ClearCancelLetsTheNextStepRun)
{
    ServerFile(QStringLiteral("OnlineUpdate/small.zip"), "small");
    SKIP_UNLESS_STARTED(StartFtp());
    TFtpDownloader downloader(Settings());
    downloader.Cancel();
    EXPECT_FALSE(Connect(downloader));
    downloader.ClearCancel();
    ASSERT_TRUE(Connect(downloader)) << downloader.ErrorText().toStdString();
    ASSERT_EQ(downloader.LocateFile(QStringLiteral("OnlineUpdate"), QStringLiteral("small.zip")),
              TBaseDownloader::Found);
    ASSERT_TRUE(downloader.StartDownload());
    ASSERT_TRUE(WaitDone(downloader));
    EXPECT_EQ(downloader.Result(), 0) << downloader.DownloadError().toStdString();
    EXPECT_EQ(downloader.Bytes(), QByteArray("small"));
}

}  // namespace
