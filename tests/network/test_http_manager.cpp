// The HTTP manager: ticket texts and lists, the release-history request as
// the service sees it (and no request at all without an address), the
// answers of posted jobs and the job loop's event-log lines.

#include "network/HttpManager.h"

#include "HangGuard.h"
#include "LocalServer.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// The texts are compared whole, so a table entry that is missed, wrongly matched or decoded twice
// shows up here. Decoding works on exact spellings and is not a general entity parser, which is
// why half-finished entities and a lone "&" have to come out unchanged.
TEST(TicketText, EntitiesAreReplacedInOnePass)
{
    // "&#xDF;" becomes the two letters "ss", so "Stra&#xDF;e" gives "Strasse" and not a sharp s.
    // Carriage return and line feed are matched as a pair: "&#13;&#10;" turns into CR LF, while
    // "&#13;" alone stays. The hex digits must be upper case, as "&#xfc;" is not replaced.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("&#xFC;ber"), QStringLiteral("über")},
        {QStringLiteral("Stra&#xDF;e"), QStringLiteral("Strasse")},
        {QStringLiteral("&#xE4;&#xF6;&#xDC;&#xC4;&#xD6;"), QStringLiteral("äöÜÄÖ")},
        {QStringLiteral("a&#13;&#10;b"), QStringLiteral("a\r\nb")},
        {QStringLiteral("&quot;x&quot; &lt;b&gt;"), QStringLiteral("\"x\" <b>")},
        {QStringLiteral("&lsqb;1&rsqb; &lcub;2&rcub;"), QStringLiteral("[1] {2}")},
        {QStringLiteral("it&#x2019;s"), QStringLiteral("it's")},
        // A replacement is never read again.
        {QStringLiteral("&amp;lt;"), QStringLiteral("&lt;")},
        {QStringLiteral("&amp;amp;"), QStringLiteral("&amp;")},
        {QStringLiteral("&amp;#xFC;"), QStringLiteral("&#xFC;")},
        // What the table does not name stays as written.
        {QStringLiteral("&#13; alone, &#xfc; lower, &nbsp;, & and &"), QStringLiteral("&#13; alone, &#xfc; lower, &nbsp;, & and &")},
        {QStringLiteral("&"), QStringLiteral("&")},
        {QStringLiteral("end &am"), QStringLiteral("end &am")},
        {QString(), QString()},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(DecodeTicketText(text), expected) << text.toStdString();

    // The fields keep the raw text and the getters decode on the way out. Decoding when storing as
    // well would run twice and turn "&amp;lt;" into "<" instead of "&lt;".
    TTicket ticket;
    ticket.Title = QStringLiteral("Gr&#xFC;&#xDF;e");
    ticket.Description = QStringLiteral("&lt;p&gt;&amp;lt;");
    EXPECT_EQ(ticket.GetTitle(), QStringLiteral("Grüsse"));
    EXPECT_EQ(ticket.GetDescription(), QStringLiteral("<p>&lt;"));
    EXPECT_EQ(ticket.Title, QStringLiteral("Gr&#xFC;&#xDF;e"));  // stored as sent
}

TEST(TicketList, OneTicketPerChildOfData)
{
    TTicketList list;
    // The attribute values reach the ticket with their entities unresolved. Title still reads "Lap
    // &amp;lt; 1 s" after loading, and GetTitle makes "Lap &lt; 1 s" of it. If loading resolved
    // entities too, the getter would go one step too far and return "Lap < 1 s".
    ASSERT_TRUE(list.LoadFromXml(QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<DATA>\r\n"
        "  <TICKET PrimaryKey=\"812\" Title=\"Lap &amp;lt; 1 s\" Description=\"A&#13;&#10;B\" Priority=\"high\""
        " Status=\"closed\" Type=\"bug\" Tag=\"2.0.1\" SeqNumber=\"17\"/>\r\n"
        "  <Anything PrimaryKey=\"x12\" Title=\"second\"></Anything>\r\n"
        "  <T Title=\"third\"/>\r\n"
        "</DATA>\r\n")));
    // The three children are named TICKET, Anything and T, so a child counts whatever its element
    // name. The check is an ASSERT because the items are dereferenced below.
    ASSERT_EQ(list.Count(), 3);
    const TTicket *first = list.GetItem(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->PrimaryKey, 812);
    EXPECT_EQ(first->Title, QStringLiteral("Lap &amp;lt; 1 s"));
    EXPECT_EQ(first->GetTitle(), QStringLiteral("Lap &lt; 1 s"));
    EXPECT_EQ(first->GetDescription(), QStringLiteral("A\r\nB"));
    EXPECT_EQ(first->Priority, QStringLiteral("high"));
    EXPECT_EQ(first->Status, QStringLiteral("closed"));
    EXPECT_EQ(first->Type, QStringLiteral("bug"));
    EXPECT_EQ(first->Tag, QStringLiteral("2.0.1"));
    EXPECT_EQ(first->SeqNumber, QStringLiteral("17"));
    EXPECT_EQ(list.GetItem(1)->PrimaryKey, 0);  // not a number
    EXPECT_EQ(list.GetItem(2)->PrimaryKey, 0);  // missing
    EXPECT_TRUE(list.GetItem(2)->Status.isEmpty());
    // Indexes outside 0 to Count() - 1 give a null pointer, at both ends, so callers can test the
    // result instead of the index.
    EXPECT_EQ(list.GetItem(3), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

// The return value tells whether the text is well-formed XML, not whether it held tickets. Callers
// have to look at Count() to tell an empty history from a filled one.
TEST(TicketList, DataMissingOrEmptyGivesNoTicketsAndBadTextFails)
{
    struct Case {
        const char *name;
        QString text;
        bool ok;
    };
    // DATA counts only as the top node: below ROOT its ticket is not picked up, yet the load
    // succeeds. In the "cut short" text one complete ticket stands before the break, and the count
    // must still be 0, so a failed load keeps nothing of what it had read.
    const Case cases[] = {
        {"DATA empty", QStringLiteral("<?xml version=\"1.0\"?><DATA></DATA>"), true},
        {"DATA as one tag", QStringLiteral("<DATA/>"), true},
        {"no DATA", QStringLiteral("<?xml version=\"1.0\"?><RESULT><T Title=\"x\"/></RESULT>"), true},
        {"DATA below another node", QStringLiteral("<ROOT><DATA><T Title=\"x\"/></DATA></ROOT>"), true},
        {"cut short", QStringLiteral("<DATA><T Title=\"x\"/><T Ti"), false},
        {"mismatched end", QStringLiteral("<DATA><T></DATA>"), false},
        {"not XML", QStringLiteral("Internal Server Error"), false},
        {"empty", QString(), false},
    };
    for (const Case &c : cases) {
        TTicketList list;
        EXPECT_EQ(list.LoadFromXml(c.text), c.ok) << c.name;
        EXPECT_EQ(list.Count(), 0) << c.name;
    }
}

TEST(HttpManager, VersionParts)
{
    const std::tuple<QString, QString, QString> cases[] = {
        {QStringLiteral("2.0.1.93"), QStringLiteral("2.0.1"), QStringLiteral("93")},
        {QStringLiteral("2.0.1"), QStringLiteral("2.0"), QStringLiteral("1")},
        {QStringLiteral("7"), QString(), QStringLiteral("7")},
        {QStringLiteral("2.0."), QStringLiteral("2.0"), QString()},
        {QString(), QString(), QString()},
    };
    for (const auto &[version, major, rest] : cases) {
        EXPECT_EQ(TCore_HttpManager::VersionMajorPart(version), major) << version.toStdString();
        EXPECT_EQ(TCore_HttpManager::VersionRestPart(version), rest) << version.toStdString();
    }
}

// An answer is INI text with the verdict in [Update] Status and a message in [Message] Value. The
// verdict and the message are read independently, so a refused or statusless answer still delivers
// its message.
TEST(HttpManager, ReadAnswer)
{
    struct Case {
        QString answer;
        uint8_t kind;
        bool result;
        QString message;
    };
    // Ok, True and 1 count as success, but only together with kind 1; kinds 0 and 2 fail even with
    // Status=Ok. An unknown word such as "maybe" or an empty answer is a failure, not an error.
    const Case cases[] = {
        {QStringLiteral("[Update]\r\nStatus=Ok\r\n[Message]\r\nValue=stored"), 1, true, QStringLiteral("stored")},
        {QStringLiteral("[Update]\r\nStatus=Nok\r\n[Message]\r\nValue=refused"), 1, false, QStringLiteral("refused")},
        {QStringLiteral("[Update]\r\nStatus=True"), 1, true, QString()},
        {QStringLiteral("[Update]\r\nStatus=1"), 1, true, QString()},
        {QStringLiteral("[Update]\r\nStatus=0"), 1, false, QString()},
        {QStringLiteral("[Update]\r\nStatus=maybe"), 1, false, QString()},
        {QStringLiteral("[Message]\r\nValue=no status"), 1, false, QStringLiteral("no status")},
        {QStringLiteral("[Update]\r\nStatus=Ok\r\n[Message]\r\nValue=kind 0"), 0, false, QStringLiteral("kind 0")},
        {QStringLiteral("[Update]\r\nStatus=Ok"), 2, false, QString()},
        {QString(), 1, false, QString()},
    };
    // One manager reads all the answers in turn, so a message must not outlive its answer:
    // "Status=True" comes right after "refused" and has to leave LastMessage empty.
    TCore_HttpManager manager;
    for (const Case &c : cases) {
        EXPECT_EQ(manager.ReadAnswer(c.answer, c.kind), c.result) << c.answer.toStdString();
        EXPECT_EQ(manager.LastMessage(), c.message) << c.answer.toStdString();
    }
}

TEST(HttpManager, ConnectedWhenAnAddressIsSetOrTheTestSaysSo)
{
    TCore_HttpManager manager;
    EXPECT_FALSE(manager.IsInternetConnected());
    THttpManagerSettings settings;
    settings.ServerAddress = QStringLiteral("https://update.example.org");
    // Settings are copied in by a call, so changing the local struct afterwards has no effect
    // until SetSettings is called again.
    manager.SetSettings(settings);
    EXPECT_TRUE(manager.IsInternetConnected());
    // A ConnectionTest, once given, decides the result even though the server address is still
    // set.
    settings.ConnectionTest = [] { return false; };
    manager.SetSettings(settings);
    EXPECT_FALSE(manager.IsInternetConnected());
    EXPECT_TRUE(manager.EventSaved());
}

// The history service and the job answers on the local update server.
class HttpManagerServer : public ::testing::Test {
protected:
    // A failed ASSERT here ends SetUp and keeps the test body from running on half-written files.
    // The history file lies outside the root folder because the server gets it by its own option,
    // while the post answers are found by their path below the root.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_log = m_dir.filePath(QStringLiteral("requests.log"));
        m_history = m_dir.filePath(QStringLiteral("history.xml"));
        m_root = m_dir.filePath(QStringLiteral("root"));
        ASSERT_TRUE(TestFiles::WriteAll(m_root + QStringLiteral("/post/ok.ini"),
                                        "[Update]\r\nStatus=Ok\r\n[Message]\r\nValue=saved\r\n"));
        ASSERT_TRUE(TestFiles::WriteAll(m_root + QStringLiteral("/post/nok.ini"),
                                        "[Update]\r\nStatus=Nok\r\n[Message]\r\nValue=not today\r\n"));
        ASSERT_TRUE(TestFiles::WriteAll(
            m_history, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DATA>\r\n"
                       "<TICKET PrimaryKey=\"5\" Title=\"&#xFC;ber\" Status=\"done\" Tag=\"2.0.1\"/>\r\n"
                       "<TICKET PrimaryKey=\"6\" Title=\"second\"/>\r\n</DATA>\r\n"));
    }
    // Returns false when the server did not start and leaves the reason in m_skip for
    // START_SERVER. The extra arguments go after the fixed ones.
    bool StartServer(QStringList extra = {})
    {
        const QString why = m_server.Start(QStringLiteral("update_server.py"),
                                           QStringList{QStringLiteral("--root"), m_root, QStringLiteral("--log"), m_log,
                                                       QStringLiteral("--history-file"), m_history} +
                                               extra);
        m_skip = why;
        return why.isEmpty();
    }
    // The port is that of the running server, so this, and Settings() which uses it, must be
    // called after the server has started. A restart calls for new settings as well.
    QString Address(const QString &path = QStringLiteral("/qor/")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.Port()).arg(path);
    }
    // The log is read anew on each call and grows over the whole test, so indexes count from the
    // first request since the log began.
    QStringList Requests() const
    {
        return QString::fromUtf8(TestFiles::ReadAll(m_log)).split(u'\n', Qt::SkipEmptyParts);
    }
    THttpManagerSettings Settings()
    {
        THttpManagerSettings settings;
        settings.ReleaseHistoryAddress = Address();
        settings.ServerAddress = Address(QStringLiteral("/"));
        settings.FileVersion = QStringLiteral("2.0.1.93");
        // The callback holds a pointer to the fixture. The managers are locals of the test bodies
        // and are gone before the fixture is. The lock is needed because a test polls Lines()
        // while the job loop may be adding to the list.
        settings.EventLog = [this](int type, const QString &text) {
            std::lock_guard lock(m_linesLock);
            m_lines.emplace_back(type, text);
        };
        settings.PollMs = 10;
        return settings;
    }
    // Hands out a copy made under the lock, so a test can walk through it while further lines
    // arrive.
    std::vector<std::pair<int, QString>> Lines()
    {
        std::lock_guard lock(m_linesLock);
        return m_lines;
    }

    // Members are destroyed in reverse order, so m_server goes before m_dir, whose destructor
    // removes the folder the server reads from and logs to.
    QTemporaryDir m_dir;
    QString m_log, m_history, m_root, m_skip;
    TLocalServer m_server;
    std::mutex m_linesLock;
    std::vector<std::pair<int, QString>> m_lines;
};

// This has to be a macro: GTEST_SKIP returns from the function it stands in, and inside a helper
// it would leave only the helper while the test ran on. Being variadic, it also accepts a braced
// list, whose commas would otherwise split it into several macro arguments.
#define START_SERVER(...)                                 \
    do {                                                  \
        if (!StartServer(__VA_ARGS__))                    \
            GTEST_SKIP() << m_skip.toStdString();         \
    } while (0)

TEST_F(HttpManagerServer, ReleaseHistoryAsksForTheRunningVersion)
{
    START_SERVER();
    TCore_HttpManager manager(Settings());
    THangWatchdog watchdog("LoadReleaseHistory");
    // Three outcomes are kept apart: a list when the service answered, an empty optional when
    // nothing was asked, and an exception when the request or its answer failed.
    std::optional<TTicketList> tickets;
    // If the call does throw, the first event-log line is added to the failure text, since it
    // holds the cause that the exception leaves out.
    EXPECT_NO_THROW(tickets = manager.LoadReleaseHistory())
        << (Lines().empty() ? std::string() : Lines()[0].second.toStdString());
    ASSERT_TRUE(tickets.has_value());
    ASSERT_EQ(tickets->Count(), 2);
    EXPECT_EQ(tickets->GetItem(0)->PrimaryKey, 5);
    EXPECT_EQ(tickets->GetItem(0)->GetTitle(), QStringLiteral("über"));
    EXPECT_EQ(tickets->GetItem(1)->Title, QStringLiteral("second"));
    EXPECT_EQ(Requests(), QStringList{QStringLiteral("GET /qor/history.php?type=1&tag=2.0.1&build=93&status=6")});

    // An address without its closing "/" asks the same script.
    THttpManagerSettings settings = Settings();
    settings.ReleaseHistoryAddress = Address(QStringLiteral("/qor"));
    settings.FileVersion = QStringLiteral("3.1.0.7");
    manager.SetSettings(settings);
    ASSERT_TRUE(manager.LoadReleaseHistory().has_value());
    // value(1) is the second request in the log and gives an empty string if none was sent, so a
    // missing request fails the comparison instead of reading past the end.
    EXPECT_EQ(Requests().value(1), QStringLiteral("GET /qor/history.php?type=1&tag=3.1.0&build=7&status=6"));
}

TEST_F(HttpManagerServer, NoAddressOrNoConnectionSendsNothing)
{
    START_SERVER();
    THangWatchdog watchdog("LoadReleaseHistory");
    THttpManagerSettings settings = Settings();
    // ServerAddress is still set here; the history request depends on its own address.
    settings.ReleaseHistoryAddress.clear();
    TCore_HttpManager manager(settings);
    EXPECT_FALSE(manager.LoadReleaseHistory().has_value());

    settings = Settings();
    settings.ConnectionTest = [] { return false; };
    manager.SetSettings(settings);
    EXPECT_FALSE(manager.LoadReleaseHistory().has_value());

    settings = Settings();
    // The flag is raised before the call, so the load has to look at it before sending anything.
    settings.Cancel = std::make_shared<std::atomic<bool>>(true);
    manager.SetSettings(settings);
    EXPECT_FALSE(manager.LoadReleaseHistory().has_value());

    // A job without an address fails without a request.
    manager.SetSettings(Settings());
    THttpJob job;
    job.Kind = 1;
    job.FailureFormat = QStringLiteral("Upload failed: %s");
    manager.QueueJob(job);
    manager.Resume();
    EXPECT_TRUE(SpinUntil([&] { return !Lines().empty(); }));
    manager.Stop();
    EXPECT_EQ(Lines().front().first, 2);
    // The log has been running since the server started, so this one check covers the three
    // history calls and the job together.
    EXPECT_TRUE(Requests().isEmpty());
}

// The raised text names the host alone, without port or path, and is the same for all causes. What
// went wrong is found only in the event log.
TEST_F(HttpManagerServer, FailedHistoryRaisesTheErrorWithTheHostName)
{
    const QString expected = QStringLiteral("Could not load release history from webserver: '127.0.0.1'");
    const QString script = m_root + QStringLiteral("/script/history.php");
    const QByteArray good = TestFiles::ReadAll(m_history);
    START_SERVER();
    // Without --history-file the server answers from the root's script file.
    m_server.Stop();
    // START_SERVER has already shown that the server can run here, so a failure to start again is
    // a test failure and not a reason to skip.
    const QString why = m_server.Start(QStringLiteral("update_server.py"),
                                       {QStringLiteral("--root"), m_root, QStringLiteral("--log"), m_log});
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    struct Case {
        const char *name;
        QByteArray content;  // empty: no file, 404
        QString modes;
    };
    // The last three cases put a valid history in place and spoil the answer through the server's
    // modes, so the error cannot come from a missing or malformed file.
    const Case cases[] = {
        {"missing", QByteArray(), QString()},
        {"not XML", "<html><body>Fatal error", QString()},
        {"cut short", "<DATA><T Title=\"x\"></DATA>", QString()},
        {"empty body", good, QStringLiteral("empty=1")},
        {"10 MB", good, QStringLiteral("huge=10")},
        {"stalled", good, QStringLiteral("stall=20")},
    };
    THangWatchdog watchdog("LoadReleaseHistory");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the previous case has to go first, or a case without content would be
        // answered with it instead of a 404.
        QFile::remove(script);
        if (!c.content.isEmpty()) {
            ASSERT_TRUE(TestFiles::WriteAll(script, c.content));
        }
        TNet_Transfer control;
        QByteArray reply;
        // The server keeps its modes between requests, so each case resets them before setting its
        // own, for example "reset=1&stall=20". Otherwise an earlier mode would spoil the later
        // cases.
        ASSERT_TRUE(control.Get(Address(QStringLiteral("/_control?reset=1&")) + c.modes, reply).Ok);

        THttpManagerSettings settings = Settings();
        settings.Limits.IdleTimeoutMs = 1000;
        TCore_HttpManager manager(settings);
        {
            std::lock_guard lock(m_linesLock);
            // The lines of earlier cases are dropped so that the count of one below belongs to
            // this case.
            m_lines.clear();
        }
        try {
            manager.LoadReleaseHistory();
            // Without this line a load that returned normally would pass unnoticed, as the checks
            // on the text stand in the catch block.
            ADD_FAILURE() << "no error raised";
        } catch (const std::runtime_error &error) {
            EXPECT_EQ(QString::fromStdString(error.what()), expected);
        }
        // The cause goes to the event log.
        const std::vector<std::pair<int, QString>> lines = Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, 2);
        // The raised text must match exactly, whereas the logged line may go on after it with the
        // cause.
        EXPECT_TRUE(lines[0].second.startsWith(expected)) << lines[0].second.toStdString();
    }
}

// Five jobs go through one queue and are logged in the order they were queued. The refused and
// failed ones in the middle must not keep the last one from being sent.
TEST_F(HttpManagerServer, JobsArePostedAndTheirAnswersLogged)
{
    START_SERVER();
    TCore_HttpManager manager(Settings());
    // The "%s" in FailureFormat is filled with the reason, so nok.ini leads to "Job failed: not
    // today". Jobs that must fail carry the success text "never", which would stand out in the
    // log.
    auto job = [&](const QString &path, uint8_t kind, const QString &success) {
        THttpJob j;
        j.Address = Address(path);
        j.Kind = kind;
        j.SuccessText = success;
        j.FailureFormat = QStringLiteral("Job failed: %s");
        j.ContentType = QStringLiteral("text/xml");
        // The length is given because the bytes contain zeros; without it the array would end
        // after the first three. They are a UTF-16 LE mark and "<x/>", 2 + 4 * 2 = 10 bytes, the
        // number the server logs for the post.
        j.Document = QByteArray("\xFF\xFE<\0x\0/\0>\0", 10);
        return j;
    };
    manager.QueueJob(job(QStringLiteral("/post/ok.ini"), 1, QStringLiteral("first stored")));
    manager.QueueJob(job(QStringLiteral("/post/nok.ini"), 1, QStringLiteral("never")));
    manager.QueueJob(job(QStringLiteral("/post/ok.ini"), 0, QStringLiteral("never")));
    manager.QueueJob(job(QStringLiteral("/post/missing.ini"), 1, QStringLiteral("never")));
    manager.QueueJob(job(QStringLiteral("/post/ok.ini"), 1, QStringLiteral("last stored")));
    THangWatchdog watchdog("job loop");
    manager.Resume();
    // Waiting for at least five lines, stopping, and then asking for exactly five also catches a
    // job that is logged twice.
    ASSERT_TRUE(SpinUntil([&] { return Lines().size() >= 5; }));
    manager.Stop();

    const std::vector<std::pair<int, QString>> lines = Lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], std::make_pair(1, QStringLiteral("first stored")));
    EXPECT_EQ(lines[1], std::make_pair(2, QStringLiteral("Job failed: not today")));
    // Kind 0 never succeeds, whatever the answer says.
    EXPECT_EQ(lines[2], std::make_pair(2, QStringLiteral("Job failed: saved")));
    EXPECT_EQ(lines[3].first, 2);
    EXPECT_TRUE(lines[3].second.contains(QStringLiteral("404"))) << lines[3].second.toStdString();
    EXPECT_EQ(lines[4], std::make_pair(1, QStringLiteral("last stored")));
    EXPECT_EQ(Requests().first(), QStringLiteral("POST /post/ok.ini 10"));
    // The job that met the 404 was sent as well, so five jobs make five requests, with no repeats
    // after a failure.
    EXPECT_EQ(Requests().size(), 5);
}

TEST_F(HttpManagerServer, StopEndsAJobUnderWay)
{
    START_SERVER({QStringLiteral("--stall"), QStringLiteral("3")});
    TCore_HttpManager manager(Settings());
    THttpJob job;
    job.Address = Address(QStringLiteral("/post/ok.ini"));
    job.Kind = 1;
    manager.QueueJob(job);
    THangWatchdog watchdog("Stop during a post");
    manager.Resume();
    // The request must have reached the server before Stop is called; otherwise the job might not
    // have begun and Stop would have nothing to interrupt.
    ASSERT_TRUE(SpinUntil([&] { return !Requests().isEmpty(); }));
    EXPECT_TRUE(manager.Stop(HangGuardMs));
}

}  // namespace

#undef START_SERVER
