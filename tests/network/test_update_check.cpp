// The update check against a local stand-in of the update server: what it
// sends, how it reads the answer, what a hostile reply does, and the
// start-up thread that posts the new-version notice.

#include "network/SoftwareUpdate.h"

#include "common/TextCodec.h"

#include "support/HangGuard.h"
#include "support/LocalServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Ends each line with CRLF, the last one too, so {"a", "b"} becomes "a\r\nb\r\n". The literals are
// joined as raw bytes, with no conversion.
QByteArray Utf8Lines(std::initializer_list<const char *> lines) {
    QByteArray out;
    for (const char *line : lines)
        out += QByteArray(line) + "\r\n";
    return out;
}

const QByteArray SoftwareAnswer = Utf8Lines({"[Update]", "Software=True", "Language=False", "[Software]", "Count=1",
                                             "[Version]", "Major=2", "Minor=0", "Release=1", "Compilation=94",
                                             "[Software-1]", "Name=QOR", "Major=2", "Minor=0", "Release=1",
                                             "Compilation=94", "VersionFile=qor"});
// Offers a language but no program, and carries compilation 93 where SoftwareAnswer has 94. The
// flags and the version text both show which of the two answers a check currently holds.
const QByteArray LanguageAnswer = Utf8Lines({"[Update]", "Software=False", "Language=True", "[Language]", "Count=1",
                                             "[Version]", "Major=2", "Minor=0", "Release=1", "Compilation=93",
                                             "[Language-1]", "Name=French", "NodeName=Francais"});

// Gives each test its own directory, answer file, request log and server. The order matters: SetUp
// writes the answer, the test starts the server, and only then does it build settings, because
// these carry the server's port.
class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_answerFile = m_dir.filePath(QStringLiteral("update.ini"));
        m_log = m_dir.filePath(QStringLiteral("requests.log"));
        SetAnswer(SoftwareAnswer);
    }

    // The server is given the path of this file and not its bytes, so a test can swap the answer
    // between two checks without a restart. An empty array is a valid answer and leaves an empty
    // file. A failed ASSERT here leaves only this helper; the test itself runs on, marked as
    // failed.
    void SetAnswer(const QByteArray &bytes) {
        QFile file(m_answerFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Starts the server; false (with the test skipped) when python3 or a
    // module is missing.
    bool StartServer(const QStringList &extra = {}) {
        // Start returns an empty string on success and otherwise the reason as text. The extra
        // arguments go behind the fixed ones.
        const QString why = m_server.Start(QStringLiteral("update_server.py"),
                                           QStringList{QStringLiteral("--update-file"), m_answerFile,
                                                       QStringLiteral("--log"), m_log} +
                                               extra);
        if (!why.isEmpty()) {
            // A missing interpreter or module returns false without recording a failure, which
            // START_SERVER_OR_SKIP turns into a skip. Any other reason is recorded as a failure
            // first. Only the wording separates the two, so these strings must keep matching the
            // messages that Start gives.
            if (why.contains(QStringLiteral("python3 is not installed")) || why.contains(QStringLiteral("module")))
                return false;
            ADD_FAILURE() << why.toStdString();
            return false;
        }
        return true;
    }
    // Asks for the port on every call. The connectivity test starts the server repeatedly and
    // builds new settings after each start, so it does not rely on an earlier port.
    QString Address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.Port()); }

    // The defaults let a check through at once: the core counts as started, the connection as
    // present, and the thread has no start delay. PostNotice and NoticeFormat stay unset, so a
    // test that counts notices or changes their wording must set them before it builds the checker
    // or thread.
    TSoftwareUpdateSettings Settings(const QString &version = QStringLiteral("2.0.1.93")) const {
        TSoftwareUpdateSettings settings;
        settings.ServerAddress = Address();
        settings.FileVersion = version;
        settings.CoreStarted = [] { return true; };
        settings.IsInternetConnected = [] { return true; };
        settings.StartDelayMs = 0;
        return settings;
    }

    // Reads the whole log anew on each call. A log that can't be opened counts as no requests, and
    // skipping empty parts drops the piece after the last line break, so size() is the number of
    // logged requests.
    QStringList Requests() const {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Changes how the server misbehaves from now on.
    void Control(const QString &query) {
        TNet_Transfer transfer;
        QByteArray body;
        const TTransferResult result = transfer.Get(Address() + QStringLiteral("/_control?") + query, body);
        ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    }

    // Members are destroyed in reverse order, so m_server goes first and the directory with its
    // answer and log is removed last.
    QTemporaryDir m_dir;
    QString m_answerFile;
    QString m_log;
    TLocalServer m_server;
};

// This has to be a macro: GTEST_SKIP and return must leave the test body itself, which a helper
// function could not do. When StartServer has recorded a failure, the test just returns and stays
// failed instead of being reported as skipped. The loop makes it a single statement that needs its
// semicolon.
#define START_SERVER_OR_SKIP(...)                                                                                      \
    do {                                                                                                               \
        if (!StartServer(__VA_ARGS__)) {                                                                               \
            if (!HasFailure())                                                                                         \
                GTEST_SKIP() << "python3 with http.server is needed";                                                  \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)

TEST_F(UpdateCheckTest, SendsTheVersionQueriesTheServerRecords) {
    START_SERVER_OR_SKIP();
    // A three-part version sends CompilationID 0; a slash after the
    // address gives no double slash.
    TSoftwareUpdateSettings settings = Settings(QStringLiteral("2.0.1"));
    settings.ServerAddress += u'/';
    TUpdateCheck check(settings);
    EXPECT_EQ(check.ScriptBase(), Address() + QStringLiteral("/script/"));
    EXPECT_TRUE(check.ReportVersion());
    EXPECT_TRUE(check.CheckForUpdates());
    EXPECT_TRUE(check.TestConnectivity());

    TUpdateCheck full(Settings());
    EXPECT_TRUE(full.ReportVersion());
    // Compares the whole log, so an additional, missing or reordered request fails the test as
    // well. The connectivity query carries no version fields and ends in a bare "?".
    EXPECT_EQ(Requests(), (QStringList{
                              "GET /script/version.php?AppType=20&MajorID=2&MinorID=0&ReleaseID=1&CompilationID=0",
                              "GET /script/update.php?AppType=20&MajorID=2&MinorID=0&ReleaseID=1&CompilationID=0",
                              "GET /script/connectivity.php?",
                              "GET /script/version.php?AppType=20&MajorID=2&MinorID=0&ReleaseID=1&CompilationID=93",
                          }));
}

TEST_F(UpdateCheckTest, ReadsTheAnswerAndItsNotice) {
    START_SERVER_OR_SKIP();
    TUpdateCheck check(Settings());
    ASSERT_TRUE(check.CheckForUpdates());
    EXPECT_TRUE(check.Offer().Flags[int(TPackageKind::Software)]);
    EXPECT_EQ(check.Offer().Counts[int(TPackageKind::Software)], 1);
    EXPECT_EQ(check.NewVersionText(), QStringLiteral("v2.0.1.94"));
    EXPECT_EQ(check.NoticeText(), QStringLiteral("A new QOR Version is available for downloading: v2.0.1.94"));

    // Software=False with Language=True: something is offered.
    SetAnswer(LanguageAnswer);
    // The same checker is used again, so the Software flag of the first answer must be cleared by
    // the second and not merged with it.
    EXPECT_TRUE(check.CheckForUpdates());
    EXPECT_FALSE(check.Offer().Flags[int(TPackageKind::Software)]);
    EXPECT_TRUE(check.Offer().Flags[int(TPackageKind::Language)]);

    // The language text is never a format: only its one "%s" is replaced.
    const struct {
        const char *Format;
        const char *Notice;
    } cases[] = {
        {"Neue Version %s verfügbar", "Neue Version v2.0.1.93 verfügbar"},
        {"%1 100% %d %s", "%1 100% %d v2.0.1.93"},
        {"", "A new QOR Version is available for downloading: v2.0.1.93"},
        {"%s and %s", "A new QOR Version is available for downloading: v2.0.1.93"},
        {"no marker", "A new QOR Version is available for downloading: v2.0.1.93"},
    };
    // A format without "%s", or with two of them, falls back to the built-in English sentence.
    // "%1", "100%" and "%d" must come through unchanged, which rules out filling the text with
    // QString::arg or a printf-style call.
    for (const auto &c : cases) {
        TSoftwareUpdateSettings settings = Settings();
        settings.NoticeFormat = [&c] { return QString::fromUtf8(c.Format); };
        TUpdateCheck formatted(settings);
        // Feeds the text in directly, without a request, so the loop tests only how the notice is
        // built.
        formatted.LoadAnswer(QString::fromUtf8(LanguageAnswer));
        EXPECT_EQ(formatted.NoticeText(), QString::fromUtf8(c.Notice)) << c.Format;
    }
}

TEST_F(UpdateCheckTest, HostileRepliesNeverLeaveAWrongAnswer) {
    START_SERVER_OR_SKIP();
    TUpdateCheck check(Settings());
    // The accepted answer is the baseline: its Software flag and version 94 must survive the
    // failed checks that follow.
    ASSERT_TRUE(check.CheckForUpdates());

    // Empty: nothing offered, the previous answer kept.
    SetAnswer(QByteArray());
    EXPECT_FALSE(check.CheckForUpdates());
    EXPECT_TRUE(check.Offer().Flags[int(TPackageKind::Software)]);
    EXPECT_EQ(check.NewVersionText(), QStringLiteral("v2.0.1.94"));
    // Line breaks and blanks alone count as an empty answer, so the stored one stays.
    SetAnswer("\r\n  \r\n");
    EXPECT_FALSE(check.CheckForUpdates());
    EXPECT_TRUE(check.Offer().Flags[int(TPackageKind::Software)]);

    // 10 MB: the request fails whole; nothing of it is read as an answer.
    SetAnswer(LanguageAnswer);
    // The file now offers a language while the checker still holds the software answer. A Language
    // flag after this check would mean that the reply had replaced the stored answer.
    Control(QStringLiteral("huge=10&match=update.php"));
    EXPECT_FALSE(check.CheckForUpdates());
    EXPECT_FALSE(check.LastError().isEmpty());
    EXPECT_TRUE(check.Offer().Flags[int(TPackageKind::Software)]);
    EXPECT_FALSE(check.Offer().Flags[int(TPackageKind::Language)]);
    // A server error is a failed request, too.
    Control(QStringLiteral("reset=1&status=500&match=update.php"));
    EXPECT_FALSE(check.CheckForUpdates());
    EXPECT_TRUE(check.Offer().Flags[int(TPackageKind::Software)]);
    // Brings back normal replies; otherwise the UTF-16 check below would still get status 500.
    Control(QStringLiteral("reset=1"));

    // UTF-16 with its mark reads as the same answer.
    SetAnswer(TextCodec::ToUtf16Le(QString::fromUtf8(LanguageAnswer), true));
    EXPECT_TRUE(check.CheckForUpdates());
    EXPECT_TRUE(check.Offer().Flags[int(TPackageKind::Language)]);
    EXPECT_EQ(check.NewVersionText(), QStringLiteral("v2.0.1.93"));

    // Binary bytes and broken INI offer nothing (and never hang the parse).
    QByteArray binary;
    // A fixed pattern, so a failure can be repeated. 7919 is odd, so its multiples run through all
    // 256 byte values before they repeat: 0, 239, 222, 205 and so on. That puts zero bytes and
    // control characters into the answer.
    for (int i = 0; i < 70000; ++i)
        binary += char((i * 7919) & 0xFF);
    // The third sample needs its explicit length of 11, because the constructor would otherwise
    // stop at the first zero byte. In the second the section bracket is never closed, so its
    // Software=True must not count.
    for (const QByteArray &bad : {binary, QByteArray("[Update\r\nSoftware=True"), QByteArray("]]]][[[[=\0\0", 11),
                                  QByteArray("<html><body>404</body></html>")}) {
        SetAnswer(bad);
        EXPECT_FALSE(check.CheckForUpdates());
        // Unlike a blank reply, text that arrives but can't be understood replaces the stored
        // answer: the Language flag from the UTF-16 check is gone.
        EXPECT_FALSE(check.Offer().Any());
    }
}

// The reply counts as reachable when it contains "Connectivity=1" in exactly this case. That is
// why "Connectivity=10" passes and "connectivity=1" does not.
TEST_F(UpdateCheckTest, ConnectivityIsASubstringTest) {
    const struct {
        const char *Body;
        bool Reachable;
    } cases[] = {{"Connectivity=1", true}, {"Connectivity=10", true}, {"xx Connectivity=1<br>", true},
                 {"Connectivity=0", false}, {"connectivity=1", false}, {"", false}};
    for (const auto &c : cases) {
        // The reply is a start argument of the server, so each case starts it again.
        const QStringList args{QStringLiteral("--connectivity"), QString::fromLatin1(c.Body)};
        if (!StartServer(args)) {
            if (!HasFailure())
                GTEST_SKIP() << "python3 with http.server is needed";
            return;
        }
        TUpdateCheck check(Settings());
        EXPECT_EQ(check.TestConnectivity(), c.Reachable) << c.Body;
    }
    // Nobody listening: false, with the cause.
    const int port = m_server.Port();
    m_server.Stop();
    TSoftwareUpdateSettings settings = Settings();
    settings.ServerAddress = QStringLiteral("http://127.0.0.1:%1").arg(port);
    TUpdateCheck gone(settings);
    EXPECT_FALSE(gone.TestConnectivity());
    EXPECT_FALSE(gone.LastError().isEmpty());
}

TEST_F(UpdateCheckTest, WithoutAnAddressNothingIsSent) {
    START_SERVER_OR_SKIP();
    TSoftwareUpdateSettings settings = Settings();
    // An address of blanks only is treated like none. ReportVersion then returns false, whereas
    // before the core has started it returns true without sending.
    settings.ServerAddress = QStringLiteral("  ");
    TUpdateCheck check(settings);
    EXPECT_TRUE(check.ScriptBase().isEmpty());
    EXPECT_FALSE(check.ReportVersion());
    EXPECT_FALSE(check.CheckForUpdates());
    EXPECT_FALSE(check.TestConnectivity());
    EXPECT_FALSE(check.LastError().isEmpty());

    std::atomic<int> notices{0};
    settings.PostNotice = [&notices](const QString &) { ++notices; };
    TCore_SoftwareUpdate thread(settings);
    thread.Resume();
    // PassDone tells that the thread has finished its first pass, not that it has ended. Without
    // this wait, the zero counts below could simply mean that it had not got that far.
    ASSERT_TRUE(SpinUntil([&thread] { return thread.PassDone(); }));
    EXPECT_TRUE(thread.Stop(HangGuardMs));
    EXPECT_EQ(notices, 0);
    EXPECT_TRUE(Requests().isEmpty());
}

TEST_F(UpdateCheckTest, NothingGoesOutBeforeTheCoreHasStarted) {
    START_SERVER_OR_SKIP();
    std::atomic<bool> started{false};
    std::atomic<int> asked{0};
    TSoftwareUpdateSettings settings = Settings();
    // Captures by reference, so the direct checker and the thread share the counter and the flag,
    // and the test can open the gate later by setting started.
    settings.CoreStarted = [&] {
        ++asked;
        return started.load();
    };
    TUpdateCheck direct(settings);
    EXPECT_TRUE(direct.ReportVersion());  // nothing sent, and no failure
    EXPECT_FALSE(direct.CheckForUpdates());
    EXPECT_TRUE(Requests().isEmpty());

    // The list may be filled by the thread while the test reads it, so both sides take the lock.
    // Lock and list are declared before the thread and so outlive it, which keeps the references
    // in PostNotice valid.
    std::mutex lock;
    QStringList notices;
    settings.PostNotice = [&](const QString &text) {
        std::lock_guard<std::mutex> guard(lock);
        notices << text;
    };
    TCore_SoftwareUpdate thread(settings);
    thread.Resume();
    // It keeps asking, and sends nothing meanwhile.
    ASSERT_TRUE(SpinUntil([&] { return asked >= 5; }));
    EXPECT_FALSE(thread.PassDone());
    EXPECT_TRUE(Requests().isEmpty());
    started = true;
    ASSERT_TRUE(SpinUntil([&thread] { return thread.PassDone(); }));
    // One pass sends two requests: the version report and the update query.
    EXPECT_EQ(Requests().size(), 2);
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(notices, QStringList{"A new QOR Version is available for downloading: v2.0.1.94"});
    }
    EXPECT_EQ(thread.LastAnswer().ReadString(QStringLiteral("Software-1"), QStringLiteral("Name"), {}),
              QStringLiteral("QOR"));
    EXPECT_TRUE(thread.Stop(HangGuardMs));
}

TEST_F(UpdateCheckTest, TheThreadPostsANoticeOnlyForANewProgram) {
    START_SERVER_OR_SKIP();
    SetAnswer(LanguageAnswer);
    std::atomic<int> notices{0};
    TSoftwareUpdateSettings settings = Settings();
    settings.PostNotice = [&notices](const QString &) { ++notices; };
    TCore_SoftwareUpdate thread(settings);
    thread.Resume();
    ASSERT_TRUE(SpinUntil([&thread] { return thread.PassDone(); }));
    EXPECT_TRUE(thread.Stop(HangGuardMs));
    // The answer does offer something, but only a language. The two logged requests show that the
    // pass ran in full and that the missing notice is not due to a skipped check.
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(Requests().size(), 2);
    // The wizard's own copy of what the thread heard.
    const TIniText answer = thread.LastAnswer();
    EXPECT_TRUE(TUpdateOffer::Read(answer).Flags[int(TPackageKind::Language)]);
}

TEST_F(UpdateCheckTest, NoConnectionAtTheFirstPassMeansNoneLater) {
    START_SERVER_OR_SKIP();
    std::atomic<bool> connected{false};
    std::atomic<int> tests{0};
    std::atomic<int> notices{0};
    TSoftwareUpdateSettings settings = Settings();
    settings.IsInternetConnected = [&] {
        ++tests;
        return connected.load();
    };
    settings.PostNotice = [&notices](const QString &) { ++notices; };
    TCore_SoftwareUpdate thread(settings);
    thread.Resume();
    ASSERT_TRUE(SpinUntil([&thread] { return thread.PassDone(); }));
    // Set after the pass is over. The thread is still running at this point, yet the count of 1
    // below shows that it asked for the connection once and did not ask again.
    connected = true;
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.Stop(HangGuardMs));
    EXPECT_EQ(tests, 1);
    EXPECT_EQ(notices, 0);
    EXPECT_TRUE(Requests().isEmpty());
}

TEST_F(UpdateCheckTest, StoppingAbortsARequestInFlight) {
    START_SERVER_OR_SKIP();
    // Holds back only the reply to update.php, so the version report before it still completes.
    Control(QStringLiteral("stall=10&match=update.php"));
    TSoftwareUpdateSettings settings = Settings();
    // Far longer than the stop below may take: only the cancel ends it.
    settings.Limits.IdleTimeoutMs = 10 * HangGuardMs;
    TCore_SoftwareUpdate thread(settings);
    thread.Resume();
    // The second logged request is the update query, so from here on the thread is waiting for a
    // reply. Stopping sooner could miss the case under test.
    ASSERT_TRUE(SpinUntil([this] { return Requests().size() == 2; }));
    EXPECT_TRUE(thread.Stop(HangGuardMs));
    // Whether the pass counts as done after a cancel is left open. What must not happen is a
    // finished pass that holds an offer, since no reply was received.
    EXPECT_FALSE(thread.PassDone() && TUpdateOffer::Read(thread.LastAnswer()).Any());
}

// Needs no server: package files are read from disk and go through the same offer and version text
// as a downloaded answer.
TEST(UpdatePackageInfo, LoadsUtf16AndUtf8FilesAndKeepsTheAnswerWhenUnreadable) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString utf16 = dir.filePath(QStringLiteral("Package [07032026-0905].upc"));
    const QString utf8 = dir.filePath(QStringLiteral("other.upc"));
    ASSERT_TRUE(TextCodec::WriteUtf16File(utf16, QString::fromUtf8(SoftwareAnswer)));
    {
        QFile file(utf8);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Puts the UTF-8 byte order mark in front. It must be dropped on reading, or it would
        // stick to the "[Update]" line and hide that section. The surrounding block closes the
        // file, so the bytes are written out before it is loaded.
        file.write("\xEF\xBB\xBF" + LanguageAnswer);
    }
    TUpdateCheck check(TSoftwareUpdateSettings{});
    ASSERT_TRUE(check.LoadPackageInfo(utf16));
    EXPECT_TRUE(check.Offer().Flags[int(TPackageKind::Software)]);
    EXPECT_EQ(check.NewVersionText(), QStringLiteral("v2.0.1.94"));
    ASSERT_TRUE(check.LoadPackageInfo(utf8));
    EXPECT_FALSE(check.Offer().Flags[int(TPackageKind::Software)]);
    EXPECT_TRUE(check.Offer().Flags[int(TPackageKind::Language)]);
    EXPECT_EQ(check.Answer().ReadString(QStringLiteral("Language-1"), QStringLiteral("NodeName"), {}),
              QStringLiteral("Francais"));

    EXPECT_FALSE(check.LoadPackageInfo(dir.filePath(QStringLiteral("missing.upc"))));
    // A directory is a path that exists but can't be read as a file. Like the missing file it
    // fails, and the Language flag from the last good load stays.
    EXPECT_FALSE(check.LoadPackageInfo(dir.path()));
    EXPECT_FALSE(check.LastError().isEmpty());
    EXPECT_TRUE(check.Offer().Flags[int(TPackageKind::Language)]);
}

} // namespace

#undef START_SERVER_OR_SKIP
