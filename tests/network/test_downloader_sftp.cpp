// The SFTP package downloader against a test server on 127.0.0.1: host
// keys, the given port, locating and fetching a file.

#include "test_downloader_fixture.h"

namespace {

// Checks the SFTP downloader against a server program that logs the user in at home/u below the
// served root. One test follows the host key through three connections, from unknown to known to
// changed, by way of the known_hosts file in the program folder. The others locate a file and
// fetch it, once with success and once after it has vanished from the server. Each test starts its
// server first and passes the port on to Connect.
class SftpDownloader : public DownloaderFixture {
protected:
    // Starts the SFTP server with the host key file (made when missing);
    // port 0: any free port.
    QString StartSftp(const QString &keyFile, int port = 0)
    {
        return m_sftp.Start(QStringLiteral("sftp_server.py"),
                            {QStringLiteral("--root"), Root(), QStringLiteral("--key"), Program(keyFile),
                             QStringLiteral("--user"), QStringLiteral("u"), QStringLiteral("--password"),
                             QStringLiteral("p"), QStringLiteral("--home"), QStringLiteral("home/u"),
                             QStringLiteral("--port"), QString::number(port), QStringLiteral("--log"),
                             Program(QStringLiteral("sftp.log"))});
    }

    bool Connect(TSecureFtpDownloader &downloader, int port)
    {
        return downloader.Connect(QStringLiteral("127.0.0.1"), QStringLiteral("u"), port, QStringLiteral("p"));
    }

    // Lies below the ProgramFolder of the settings. The downloader writes this file, and the tests
    // only read it.
    QString KnownHosts() const { return Program(QStringLiteral("Config/Key/known_hosts")); }

    TLocalServer m_sftp;
};

#define START_SFTP(...) SKIP_UNLESS_STARTED(StartSftp(__VA_ARGS__))

TEST_F(SftpDownloader, KeepsTheHostKeyAndRefusesAChangedOne)
{
    START_SFTP(QStringLiteral("key-a.pem"));
    // Kept for the second server, which has to answer at the same host and port. At another port,
    // its key could count as that of a new host.
    const int port = m_sftp.Port();
    {
        // The test server's port is not 22: the given port is used.
        TSecureFtpDownloader first(Settings());
        ASSERT_TRUE(Connect(first, port)) << first.ErrorText().toStdString();
        EXPECT_TRUE(first.ErrorText().isEmpty());
        EXPECT_EQ(first.HomeFolder(), QStringLiteral("/home/u"));
        EXPECT_TRUE(first.Disconnect());
    }
    // The first connection accepts the unknown key and writes it down, creating the file on the
    // way.
    ASSERT_TRUE(QFileInfo::exists(KnownHosts()));
    // Readable by its owner only (0600).
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Any right for group or others leaves a bit standing after the mask: 0600 gives nothing,
    // while 0644 would leave ReadGroup and ReadOther.
    EXPECT_FALSE(QFile::permissions(KnownHosts()) & others);
    // Checked on its own, because a file with no rights at all would pass the mask above.
    EXPECT_TRUE(QFile::permissions(KnownHosts()) & QFileDevice::ReadOwner);
    const QByteArray stored = TestFiles::ReadAll(KnownHosts());
    ASSERT_FALSE(stored.isEmpty());
    {
        TSecureFtpDownloader again(Settings());
        EXPECT_TRUE(Connect(again, port)) << again.ErrorText().toStdString();
    }
    // Meeting the known key again must not add a second entry, so the file stays the same byte for
    // byte.
    EXPECT_EQ(TestFiles::ReadAll(KnownHosts()), stored);

    // The same address answers with another key.
    m_sftp.Stop();
    START_SFTP(QStringLiteral("key-b.pem"), port);
    TSecureFtpDownloader changed(Settings());
    EXPECT_FALSE(Connect(changed, port));
    // The same text as for a server that cannot be reached. It does not tell the caller that the
    // key was the reason.
    EXPECT_EQ(changed.ErrorText(), QStringLiteral("Can not connect to FTP Server [127.0.0.1] !"));
    EXPECT_FALSE(changed.ChangeDirectory(QStringLiteral("OnlineUpdate/")));
    // The refused key is neither added nor put in place of the old one, so a server with the first
    // key would still match.
    EXPECT_EQ(TestFiles::ReadAll(KnownHosts()), stored);
}

TEST_F(SftpDownloader, LocatesAndFetchesBelowTheHomeFolder)
{
    const QByteArray payload = Payload(300 * 1024);
    ServerFile(QStringLiteral("home/u/OnlineUpdate/Software/pack.zip"), payload);
    ServerFile(QStringLiteral("home/u/OnlineUpdate/Help/oldhelp.zip"), "old help");
    START_SFTP(QStringLiteral("key.pem"));
    TSecureFtpDownloader downloader(Settings());
    ASSERT_TRUE(Connect(downloader, m_sftp.Port())) << downloader.ErrorText().toStdString();
    ASSERT_TRUE(downloader.ChangeDirectory(QStringLiteral("OnlineUpdate/")));
    // The log-in folder is part of the path, as ChangeDirectory counts from /home/u.
    EXPECT_EQ(downloader.CurrentFolder(), QStringLiteral("/home/u/OnlineUpdate"));
    EXPECT_FALSE(downloader.ChangeDirectory(QStringLiteral("Missing/")));

    struct TCase {
        const char *Folder;
        const char *File;
        int Result;
    };
    // The folders begin with OnlineUpdate although that is already the current one: here
    // LocateFile counts from the home folder, where the FTP downloader counts from the current
    // folder. No ChangeDirectory is needed between the cases for that reason.
    const TCase cases[] = {
        {"OnlineUpdate/Help", "help.zip", TBaseDownloader::Found},  // a name holding it counts
        {"OnlineUpdate/Help", "new.zip", TBaseDownloader::NotFound},
        {"OnlineUpdate/Missing", "help.zip", TBaseDownloader::LocateError},
        {"OnlineUpdate/Help", "../x.zip", TBaseDownloader::LocateError},
        {"OnlineUpdate/Software", "pack.zip", TBaseDownloader::Found},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Folder) + " " + c.File);
        EXPECT_EQ(downloader.LocateFile(QString::fromUtf8(c.Folder), QString::fromUtf8(c.File)), c.Result);
    }

    const QString target = Program(QStringLiteral("pack.zip"));
    ASSERT_TRUE(TestFiles::WriteAll(target, "older"));
    downloader.SetTargetFile(target);
    // Fetches what the last case of the table located, so the pack.zip case has to stay at its
    // end.
    ASSERT_TRUE(downloader.StartDownload());
    ASSERT_TRUE(WaitDone(downloader));
    EXPECT_EQ(downloader.Result(), 0) << downloader.DownloadError().toStdString();
    EXPECT_EQ(TestFiles::ReadAll(target), payload);
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".part")));
    ASSERT_FALSE(ProgressSeen().empty());
    EXPECT_EQ(ProgressSeen().back(), payload.size());
    EXPECT_TRUE(downloader.Disconnect());
}

TEST_F(SftpDownloader, MissingFileFailsAndLeavesTheEarlierFile)
{
    ServerFile(QStringLiteral("home/u/OnlineUpdate/pack.zip"), "x");
    START_SFTP(QStringLiteral("key.pem"));
    TSecureFtpDownloader downloader(Settings());
    ASSERT_TRUE(Connect(downloader, m_sftp.Port())) << downloader.ErrorText().toStdString();
    // Found only says that the listing held the name at that moment. The fetch can still fail, as
    // it does here once the file is removed.
    ASSERT_EQ(downloader.LocateFile(QStringLiteral("OnlineUpdate"), QStringLiteral("pack.zip")), TBaseDownloader::Found);
    // Gone between listing and fetching.
    ASSERT_TRUE(QFile::remove(Root(QStringLiteral("home/u/OnlineUpdate/pack.zip"))));
    const QString target = Program(QStringLiteral("pack.zip"));
    ASSERT_TRUE(TestFiles::WriteAll(target, "good old package"));
    ExpectFailedDownload(downloader, target, "good old package");
}

}  // namespace

#undef START_SFTP
