// The FTP uploader of the report pages against a local FTP server.

#include "network/FtpUploader.h"

#include "HangGuard.h"
#include "LocalServer.h"
#include "TestFiles.h"
#include "WriteBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

// Runs the uploader against a real FTP server, started as a Python script over a temporary folder,
// and judges it by what lands on disk, what the server logged and what the uploader logged and
// reported. The fixture starts the server, builds settings that point to it and collects status
// and error texts. Those texts can come from the uploader's own thread, so a lock guards both
// lists. A test that connects must start the server before it asks for the settings, because they
// take over the server's port.
std::string Joined(const QStringList &list) { return list.join(u'|').toStdString(); }

class FtpUploader : public ::testing::Test {
protected:
    // Starts the server over Root(); false (the test skips) when Python or
    // pyftpdlib is missing.
    QString StartServer(const QStringList &extra = {}) {
        QDir().mkpath(Root());
        // An empty result means the server is up; any other text is the reason the tests print
        // when they skip.
        return m_server.Start(QStringLiteral("ftp_server.py"),
                              QStringList{"--root", Root(), "--user", "u", "--password", "p", "--log", ServerLogFile()} +
                                  extra);
    }
    QString Root() const { return m_dir.filePath(QStringLiteral("root")); }
    QString ServerLogFile() const { return m_dir.filePath(QStringLiteral("server.log")); }
    // Reads the file anew on each call, so a test can poll it while the server is still writing.
    QStringList ServerLog() const {
        return QString::fromUtf8(TestFiles::ReadAll(ServerLogFile())).split(u'\n', Qt::SkipEmptyParts);
    }
    // The file lies beside the server's root, not in it, so a listing of the root shows only what
    // was put there or uploaded.
    QString Local(const QString &name, const QByteArray &content) {
        const QString path = m_dir.filePath(QStringLiteral("local/") + name);
        WriteBytes(path, content);
        return path;
    }

    // The callbacks hold a pointer to the fixture, so an uploader must not outlive it; the tests
    // keep theirs as local variables.
    TUploadSettings Settings() {
        TUploadSettings settings;
        settings.Host = QStringLiteral("127.0.0.1");
        settings.Port = m_server.Port();
        settings.User = QStringLiteral("u");
        settings.Password = QStringLiteral("p");
        settings.LogFolder = m_dir.filePath(QStringLiteral("program/Logfile/FtpSync"));
        // Short waits keep the tests quick.
        settings.ConnectPauseMs = 20;
        settings.StartDelayMs = 0;
        settings.PollMs = 50;
        settings.ShowStatus = [this](const QString &text) {
            std::lock_guard lock(m_lock);
            m_statuses << text;
        };
        settings.ReportError = [this](const QString &text) {
            std::lock_guard lock(m_lock);
            m_errors << text;
        };
        return settings;
    }
    // Returns a copy made under the lock, so the caller can examine it while the uploader adds
    // more.
    QStringList Statuses() {
        std::lock_guard lock(m_lock);
        return m_statuses;
    }
    QStringList Errors() {
        std::lock_guard lock(m_lock);
        return m_errors;
    }
    // Keeps each line from its third blank-separated field on, so the tests can compare whole
    // messages without knowing the time.
    static QStringList LogLines(const TFtpUploader &uploader) {
        QStringList lines;
        for (const QString &line : QString::fromLatin1(TestFiles::ReadAll(uploader.LogFile())).split(u'\n', Qt::SkipEmptyParts))
            lines << line.section(u' ', 2).trimmed();  // without time stamp and "[I]"
        return lines;
    }

    // Members are destroyed in reverse order, so the server object goes before the folder it
    // serves is deleted.
    QTemporaryDir m_dir;
    TLocalServer m_server;
    std::mutex m_lock;
    QStringList m_statuses;
    QStringList m_errors;
};

TEST_F(FtpUploader, WalksThePathFromTheLoginFolderAndReplacesTheFile) {
    struct TCase {
        const char *home;        // the server's login folder below its root
        const char *base;        // what the uploader takes as its base folder
        const char *remotePath;  // as the caller gives it
    };
    // A doubled, leading or trailing slash must make no difference: all three spellings mean "a/b"
    // below the login folder, even "/a/b/" when that folder is "/home/x".
    const TCase cases[] = {
        {"", "/", "a//b"},
        {"home/x", "/home/x", "a//b"},
        {"home/x", "/home/x", "/a/b/"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.home);
        // Each round starts with an empty root and no server log, otherwise folders and MKD lines
        // of the round before would upset the counts below.
        QDir(Root()).removeRecursively();
        QDir().mkpath(Root());
        QFile::remove(ServerLogFile());
        QStringList extra{"--writable"};
        if (*c.home)
            extra << "--home" << c.home;
        if (const QString why = StartServer(extra); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();

        TUploadSettings settings = Settings();
        settings.DetailedLogging = true;
        TFtpUploader uploader(settings);
        ASSERT_TRUE(uploader.Connect()) << uploader.ErrorText().toStdString();
        EXPECT_EQ(uploader.BaseFolder(), QString::fromUtf8(c.base));

        const QString page = Local(QStringLiteral("page.htm"), "<html>first</html>");
        ASSERT_TRUE(uploader.UploadFile(page, QString::fromUtf8(c.remotePath)));
        const QString landed = Root() + u'/' + QString::fromUtf8(c.home) + QStringLiteral("/a/b/page.htm");
        EXPECT_EQ(TestFiles::ReadAll(landed), "<html>first</html>");
        // A base of "/" becomes an empty prefix, so the expected folder is "/a/b" and not "//a/b";
        // with "/home/x" it is "/home/x/a/b".
        const QString folder = QString::fromUtf8(c.base) == "/" ? QString() : QString::fromUtf8(c.base);
        EXPECT_EQ(uploader.CurrentRemoteFolder(), folder + "/a/b");
        EXPECT_EQ(uploader.CurrentRemotePath(), "a/b");
        // Folders are made one level at a time, parent first, and each command names the full
        // path.
        EXPECT_EQ(ServerLog().filter(QStringLiteral("MKD ")), QStringList({"MKD " + folder + "/a", "MKD " + folder + "/a/b"}));
        // Nothing beside the two folders and the page.
        EXPECT_EQ(QDir(Root() + u'/' + c.home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"a"});
        EXPECT_EQ(QDir(Root() + u'/' + c.home + "/a").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"b"});

        // A second connection finds both folders and replaces the page.
        ASSERT_TRUE(uploader.Disconnect());
        ASSERT_TRUE(uploader.Connect());
        // The new page is shorter than the first, so a tail left over from the old content would
        // show.
        WriteBytes(page, "<html>2</html>");
        ASSERT_TRUE(uploader.UploadFile(page, QStringLiteral("a/b")));
        EXPECT_EQ(TestFiles::ReadAll(landed), "<html>2</html>");
        // Still the two commands of the first upload: the second one created nothing.
        EXPECT_EQ(ServerLog().filter(QStringLiteral("MKD ")).size(), 2);
        EXPECT_TRUE(uploader.Disconnect());

        const QStringList log = LogLines(uploader);
        EXPECT_TRUE(QFileInfo(uploader.LogFile()).fileName().startsWith(QStringLiteral("LogFile [")));
        for (const QString &line : {QStringLiteral("Open Connection to FTP Server [127.0.0.1]"),
                                    QStringLiteral("Connected to FTP Server [127.0.0.1]"),
                                    QStringLiteral("Created Directory [a]"), QStringLiteral("Created Directory [b]"),
                                    QStringLiteral("Changing Remote Path [") + folder + "/a/b]",
                                    QStringLiteral("Uploading File [page.htm]"),
                                    QStringLiteral("Close Connection to FTP Server [127.0.0.1]")})
            EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << Joined(log);
        // The next round starts the server again with another login folder.
        m_server.Stop();
    }
}

TEST_F(FtpUploader, AFileNamedLikeTheFolderStopsTheWalkAndNothingIsStored) {
    // The plain file takes the name the walk needs for its first folder, so that folder can be
    // neither entered nor created.
    WriteBytes(Root() + QStringLiteral("/a"), "just a file");
    if (const QString why = StartServer({"--writable"}); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    TFtpUploader uploader(Settings());
    ASSERT_TRUE(uploader.Connect());

    EXPECT_FALSE(uploader.RemoteFolderExists(QStringLiteral("a")));
    const QString page = Local(QStringLiteral("page.htm"), "<html/>");
    EXPECT_FALSE(uploader.UploadFile(page, QStringLiteral("a/b")));

    EXPECT_EQ(TestFiles::ReadAll(Root() + QStringLiteral("/a")), "just a file");
    EXPECT_EQ(QDir(Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"a"});
    EXPECT_TRUE(ServerLog().filter(QStringLiteral("STOR")).isEmpty()) << Joined(ServerLog());
    const QStringList log = LogLines(uploader);
    // The one upload so far logs the failed creation three times before it gives up.
    EXPECT_EQ(log.filter(QStringLiteral("Failed to create Directory [a]")).size(), 3) << Joined(log);
    EXPECT_TRUE(log.filter(QStringLiteral("Uploading File")).isEmpty());
    EXPECT_TRUE(uploader.CurrentRemotePath().isEmpty());

    // A path with a line break never reaches the server as a command.
    EXPECT_FALSE(uploader.UploadFile(page, QStringLiteral("c\r\nDELE a")));
    // FTP ends a command at CR LF, so a path sent as it stands would become a second command that
    // deletes "a". Both the server's log and the file itself are checked.
    EXPECT_TRUE(ServerLog().filter(QStringLiteral("DELE")).isEmpty());
    EXPECT_TRUE(QFile::exists(Root() + QStringLiteral("/a")));

    // The walk goes on from the log-in folder after a failed one.
    EXPECT_TRUE(uploader.UploadFile(page, QStringLiteral("c")));
    EXPECT_EQ(TestFiles::ReadAll(Root() + QStringLiteral("/c/page.htm")), "<html/>");
}

TEST_F(FtpUploader, StatusIsShownOnChangeAndAFailedConnectionIsReported) {
    // This uploader never connects, so it needs no running server.
    TFtpUploader idle(Settings());
    idle.ShowStatus(QStringLiteral("Online"));
    idle.ShowStatus(QStringLiteral("Online"));
    // Two equal calls give one entry, with the prefix added by the uploader.
    EXPECT_EQ(Joined(Statuses()), " FTP Sync: Online");

    if (const QString why = StartServer(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    m_statuses.clear();
    {
        TFtpUploader uploader(Settings());
        ASSERT_TRUE(uploader.Connect());
        EXPECT_TRUE(uploader.Disconnect());
        // Disconnecting again still succeeds, and the four statuses expected below show that it
        // announces nothing new.
        EXPECT_TRUE(uploader.Disconnect());
        EXPECT_FALSE(uploader.IsConnected());
    }
    EXPECT_EQ(Joined(Statuses()),
              " FTP Sync: Connecting| FTP Sync: Synchronizing| FTP Sync: Disconnecting| FTP Sync: Online");
    EXPECT_TRUE(Errors().isEmpty());

    // A port nobody listens on.
    QTcpServer closed;
    // Listening for a moment lets the system pick a free port; after the close, a connection to it
    // is refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    TUploadSettings settings = Settings();
    settings.Port = closed.serverPort();
    closed.close();
    settings.ConnectTries = 2;
    // A log of its own (two uploaders made in the same second share a name).
    settings.LogFolder = m_dir.filePath(QStringLiteral("refused/Logfile/FtpSync"));
    TFtpUploader refused(settings);
    EXPECT_FALSE(refused.Connect());
    EXPECT_FALSE(refused.IsConnected());
    EXPECT_EQ(refused.ErrorText(), "Can not connect to FTP Server [127.0.0.1] !");
    // Two tries, but one report: the error is raised for the connection as a whole, while the log
    // shows each attempt.
    EXPECT_EQ(Errors(), QStringList{"Can not connect to FTP Server [127.0.0.1] !"});
    EXPECT_EQ(LogLines(refused).filter(QStringLiteral("Open Connection to FTP Server [127.0.0.1]")).size(), 2);
    EXPECT_FALSE(refused.UploadFile(Local(QStringLiteral("x.htm"), "x"), QStringLiteral("a")));

    // No server set: no connection at all.
    settings.Host.clear();
    TFtpUploader unset(settings);
    EXPECT_FALSE(unset.Connect());
    EXPECT_FALSE(unset.ErrorText().isEmpty());
}

TEST_F(FtpUploader, AStalledServerFailsTheUploadByTheIdleTimeOut) {
    QDir().mkpath(Root() + QStringLiteral("/a"));
    // The page to be uploaded already exists as "old", so its content tells afterwards whether
    // anything was replaced.
    for (int i = 0; i < 50; ++i)
        WriteBytes(Root() + QStringLiteral("/a/page%1.htm").arg(i), "old");
    if (const QString why = StartServer({"--writable", "--stall-after", "1"}); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    TUploadSettings settings = Settings();
    settings.Limits.IdleTimeoutMs = 1000;
    TFtpUploader uploader(settings);
    ASSERT_TRUE(uploader.Connect());
    const QString page = Local(QStringLiteral("page0.htm"), "new");
    std::atomic<bool> done = false;
    // Starts as true, so the check below fails unless the worker really stored a failure. The
    // plain bool is read only after the join.
    bool uploaded = true;
    {
        // Should the time-out not work, the stop request ends the transfer.
        TScopedThread worker(
            [&] {
                // The listings stall: "a" can neither be seen nor entered.
                uploaded = uploader.UploadFile(page, QStringLiteral("a"));
                done = true;
            },
            [&] { uploader.RequestStop(); });
        ASSERT_TRUE(SpinUntil([&] { return done.load(); }, 2 * HangGuardMs));
        worker.Join();
    }
    EXPECT_FALSE(uploaded);
    // Shows that the idle time-out ended the upload and not the stop request kept as a fallback.
    EXPECT_FALSE(uploader.StopRequested());
    EXPECT_EQ(TestFiles::ReadAll(Root() + QStringLiteral("/a/page0.htm")), "old");
    EXPECT_TRUE(ServerLog().filter(QStringLiteral("STOR")).isEmpty());
}

TEST_F(FtpUploader, TheThreadUploadsQueuedFilesAndStopsAStalledTransfer) {
    if (const QString why = StartServer({"--writable"}); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    {
        TFtpUploader uploader(Settings());
        uploader.Resume();
        uploader.QueueUpload(Local(QStringLiteral("one.htm"), "1"), QStringLiteral("event/heats"));
        uploader.QueueUpload(Local(QStringLiteral("two.htm"), "2"), QStringLiteral("event"));
        const QString one = Root() + QStringLiteral("/event/heats/one.htm");
        const QString two = Root() + QStringLiteral("/event/two.htm");
        // The files are complete before the connection is closed, so the wait also asks for the
        // final "Online"; without it the status list could be compared too early.
        ASSERT_TRUE(SpinUntil([&] {
            return TestFiles::ReadAll(one) == "1" && TestFiles::ReadAll(two) == "2" && uploader.Pending() == 0 &&
                   Statuses().endsWith(QStringLiteral(" FTP Sync: Online"));
        })) << Joined(Statuses());
        // Each status appears once, so both files went over a single connection, which is closed
        // when the queue is empty.
        EXPECT_EQ(Joined(Statuses()),
                  " FTP Sync: Connecting| FTP Sync: Synchronizing| FTP Sync: Disconnecting| FTP Sync: Online");
        EXPECT_FALSE(uploader.IsConnected());
        EXPECT_TRUE(uploader.Stop(HangGuardMs));
    }

    // A transfer that hangs ends as soon as the thread is stopped.
    m_server.Stop();
    // The wait for "LIST" below would otherwise be met at once by lines of the first server.
    QFile::remove(ServerLogFile());
    if (const QString why = StartServer({"--writable", "--stall-after", "1"}); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    TUploadSettings settings = Settings();
    // Ten times the limit given to Stop, so the idle time-out cannot be what ends the transfer in
    // time.
    settings.Limits.IdleTimeoutMs = 10 * HangGuardMs;
    TFtpUploader uploader(settings);
    uploader.Resume();
    uploader.QueueUpload(Local(QStringLiteral("three.htm"), "3"), QStringLiteral("event"));
    // Stopping only after the server has logged a listing makes sure the thread is caught inside a
    // transfer and not while it is still idle or connecting.
    ASSERT_TRUE(SpinUntil([&] { return !ServerLog().filter(QStringLiteral("LIST")).isEmpty(); }));
    EXPECT_TRUE(uploader.Stop(HangGuardMs));
}

} // namespace
