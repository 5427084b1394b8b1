#include "platform/LogFile.h"

#include "common/Clock.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>

namespace {

// A program folder in a temporary folder and a clock the test sets.
class LogFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // 5 March 2026, 14:07:09.042 local time.
    QDateTime now{QDate(2026, 3, 5), QTime(14, 7, 9, 42)};
    TCore_LogClock clock = [this] { return now; };

    QString Root() const { return dir.path() + u'/'; }
};

TEST_F(LogFileTest, LineKindsGiveTheirMarksAndUnknownKindsWriteNothing)
{
    struct Case { int kind; QByteArray line; } cases[] = {
        {lkInfo, "05032026140709.042 [I] abc\r\n"},
        {lkError, "05032026140709.042 [E] abc\r\n"},
        {lkReceived, "05032026140709.042 [<] abc\r\n"},
        {lkSent, "05032026140709.042 [>] abc\r\n"},
        {4, ""},
        {-1, ""},
    };
    for (const auto &c : cases) {
        const QString path = Root() + QString::number(c.kind) + QStringLiteral("/LogFile.log");
        TCore_Logfile log(path, clock);
        log.WriteLine(QStringLiteral("abc"), c.kind);
        EXPECT_EQ(TestFiles::ReadAll(path), c.line) << "kind " << c.kind;
        // An unknown kind does not even leave an empty file behind.
        EXPECT_EQ(QFileInfo::exists(path), !c.line.isEmpty()) << "kind " << c.kind;
        EXPECT_FALSE(log.IsOpen());
    }
}

TEST_F(LogFileTest, FirstLineCreatesFileAndFolderChainLaterLinesAppend)
{
    TCore_LogManager manager(dir.path(), clock);
    TCore_Logfile *log = manager.GetLog(TCore_LogManager::SystemLogId, nmDaily);
    const QString path = Root() + QStringLiteral("Logfile/System/LogFile [05-03-2026].log");
    ASSERT_EQ(log->FileName(), path);
    EXPECT_EQ(log->Folder(), Root() + QStringLiteral("Logfile/System"));
    EXPECT_EQ(log->LogId(), TCore_LogManager::SystemLogId);
    EXPECT_TRUE(QFileInfo(log->Folder()).isDir());  // the folder comes with the log
    EXPECT_FALSE(QFileInfo::exists(path));          // the file with its first line

    log->WriteInfo(QStringLiteral("first"));
    now = now.addMSecs(1);
    manager.WriteLog(TCore_LogManager::SystemLogId, QStringLiteral("second"), lkError);
    EXPECT_EQ(TestFiles::ReadAll(path), QByteArray("05032026140709.042 [I] first\r\n"
                                                   "05032026140709.043 [E] second\r\n"));
}

TEST_F(LogFileTest, AppendsToAFileThatExists)
{
    const QString path = Root() + QStringLiteral("LogFile.log");
    ASSERT_TRUE(TestFiles::WriteAll(path, "earlier run\r\n"));

    TCore_Logfile(path, clock).WriteInfo(QStringLiteral("now"));
    EXPECT_EQ(TestFiles::ReadAll(path), QByteArray("earlier run\r\n05032026140709.042 [I] now\r\n"));
}

TEST_F(LogFileTest, WriteBytesRawOrHex)
{
    struct Case { QByteArray bytes; bool asHex; int kind; QByteArray text; } cases[] = {
        {QByteArray("\x02\x41\x0D", 3), true, lkReceived, "[<] 02410D"},
        {QByteArray("\x02\x41\x0D", 3), false, lkReceived, "[<] \x02" "A\r"},
        // High bytes reach the file unchanged, even where Windows-1252 has no
        // character (0x81); the hex form is the bytes' values, not the code page's.
        {QByteArray("\x80\x81\xE4\xFF"), false, lkSent, "[>] \x80\x81\xE4\xFF"},
        {QByteArray("\x80\x81\xE4\xFF"), true, lkSent, "[>] 8081E4FF"},
        {QByteArray("\x00\x0F", 2), true, lkSent, "[>] 000F"},
        {QByteArray(), true, lkSent, "[>] "},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString path = Root() + QString::number(++n) + QStringLiteral(".log");
        TCore_Logfile(path, clock).WriteBytes(c.bytes, c.kind, c.asHex);
        EXPECT_EQ(TestFiles::ReadAll(path), "05032026140709.042 " + c.text + "\r\n") << "case " << n;
    }
}

TEST(LogFile, BytesToHexIsUpperCaseWithAtLeastTwoDigits)
{
    struct Case { QString text; QString hex; } cases[] = {
        {QStringLiteral("AB"), QStringLiteral("4142")},
        {QString(), QString()},
        {QString(QChar(0x0A)) + QChar(0xFF), QStringLiteral("0AFF")},
        {QString(QChar(0x20AC)), QStringLiteral("20AC")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TCore_Logfile::BytesToHex(c.text), c.hex) << c.text.toStdString();
}

TEST_F(LogFileTest, FixedIdsHaveTheirFoldersAndNameModes)
{
    struct Case { int32_t id; const char *folder; bool perRun; } cases[] = {
        {10000, "Logfile/System/", false},
        {10001, "Logfile/Audit/", false},
        {10002, "Logfile/Debug/", false},
        {10010, "Logfile/Import/", true},
        {10011, "Logfile/Export/", true},
        {10020, "Logfile/ChipCard/", false},
        {12345, "Logfile/", false},
        {9999, "Logfile/", false},
    };
    TCore_LogManager manager(dir.path(), clock);
    for (const auto &c : cases) {
        EXPECT_EQ(TCore_LogManager::GetFolder(c.id), QString::fromLatin1(c.folder)) << c.id;
        EXPECT_EQ(TCore_LogManager::IsPerRunLog(c.id), c.perRun) << c.id;
        manager.WriteLog(c.id, QString::number(c.id), lkInfo);
        const QString name = c.perRun ? QStringLiteral("LogFile [05-03-2026 14.07.09].log")
                                      : QStringLiteral("LogFile [05-03-2026].log");
        const QString path = Root() + QString::fromLatin1(c.folder) + name;
        EXPECT_EQ(manager.FindById(c.id)->FileName(), path) << c.id;
        // 12345 and 9999 share the one daily file directly in Logfile.
        EXPECT_TRUE(TestFiles::ReadAll(path).endsWith("05032026140709.042 [I] " + QByteArray::number(c.id) + "\r\n")) << c.id;
    }
    EXPECT_EQ(TestFiles::ReadAll(Root() + QStringLiteral("Logfile/LogFile [05-03-2026].log")),
              QByteArray("05032026140709.042 [I] 12345\r\n05032026140709.042 [I] 9999\r\n"));
    EXPECT_EQ(manager.Count(), int(std::size(cases)));
}

TEST_F(LogFileTest, FileNamesForBothNameModes)
{
    TCore_LogManager manager(dir.path(), clock);
    EXPECT_EQ(manager.GetFileName(nmDaily), QStringLiteral("LogFile [05-03-2026].log"));
    EXPECT_EQ(manager.GetFileName(nmPerRun), QStringLiteral("LogFile [05-03-2026 14.07.09].log"));
    now = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999));
    EXPECT_EQ(manager.GetFileName(nmDaily), QStringLiteral("LogFile [31-12-2026].log"));
    EXPECT_EQ(manager.GetFileName(nmPerRun), QStringLiteral("LogFile [31-12-2026 23.59.59].log"));
}

TEST_F(LogFileTest, FileNameIsFixedWhenTheLogIsMade)
{
    // Two lines of the import log in one run share its time-stamped file, and
    // the daily system log stays with the day it was first used, past midnight.
    now = QDateTime(QDate(2026, 3, 5), QTime(23, 59, 58, 0));
    TCore_LogManager manager(dir.path(), clock);
    manager.WriteLog(TCore_LogManager::ImportLogId, QStringLiteral("one"), lkInfo);
    manager.WriteLog(TCore_LogManager::SystemLogId, QStringLiteral("one"), lkInfo);
    now = now.addSecs(3);
    manager.WriteLog(TCore_LogManager::ImportLogId, QStringLiteral("two"), lkInfo);
    manager.WriteLog(TCore_LogManager::SystemLogId, QStringLiteral("two"), lkInfo);

    const QByteArray lines = "05032026235958.000 [I] one\r\n06032026000001.000 [I] two\r\n";
    EXPECT_EQ(TestFiles::ReadAll(Root() + QStringLiteral("Logfile/Import/LogFile [05-03-2026 23.59.58].log")), lines);
    EXPECT_EQ(TestFiles::ReadAll(Root() + QStringLiteral("Logfile/System/LogFile [05-03-2026].log")), lines);
    EXPECT_EQ(QDir(Root() + QStringLiteral("Logfile/Import")).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(QDir(Root() + QStringLiteral("Logfile/System")).entryList(QDir::Files).size(), 1);
}

TEST_F(LogFileTest, TextIsWrittenInWindows1252)
{
    const QString path = Root() + QStringLiteral("LogFile.log");
    // ä and € have bytes of their own; Greek Omega and an emoji (a surrogate
    // pair) do not and become one '?' each.
    TCore_Logfile(path, clock).WriteInfo(QStringLiteral("\u00E4 \u20AC \u03A9 \U0001F600."));
    EXPECT_EQ(TestFiles::ReadAll(path), QByteArray("05032026140709.042 [I] \xE4 \x80 ? ?.\r\n"));
}

TEST_F(LogFileTest, CustomLogsGetIdsFromTwoUpAndTheirOwnFolders)
{
    TCore_LogManager manager(dir.path(), clock);
    TCore_Logfile *system = manager.GetLog(TCore_LogManager::SystemLogId, nmDaily);
    TCore_Logfile *decoder = manager.AddCustomLog(QStringLiteral("Logfile\\AMB Decoder"), false, nmPerRun);
    TCore_Logfile *ftp = manager.AddCustomLog(QStringLiteral("Logfile/FtpSync/"), true, nmDaily);

    EXPECT_EQ(decoder->LogId(), 2);
    EXPECT_EQ(ftp->LogId(), 3);
    EXPECT_EQ(decoder->FileName(), Root() + QStringLiteral("Logfile/AMB Decoder/LogFile [05-03-2026 14.07.09].log"));
    EXPECT_EQ(ftp->FileName(), Root() + QStringLiteral("Logfile/FtpSync/LogFile [05-03-2026].log"));
    EXPECT_TRUE(QFileInfo(decoder->Folder()).isDir());
    EXPECT_FALSE(decoder->KeepOpen());
    EXPECT_TRUE(ftp->KeepOpen());
    EXPECT_FALSE(system->KeepOpen());

    EXPECT_EQ(manager.FindById(3), ftp);
    EXPECT_EQ(manager.GetLog(2, nmDaily), decoder);  // found, not made again
    EXPECT_EQ(manager.FindById(4), nullptr);
    ASSERT_EQ(manager.Count(), 3);
    EXPECT_EQ(manager.Item(0), system);
    EXPECT_EQ(manager.Item(2), ftp);
    EXPECT_EQ(manager.Item(3), nullptr);
    EXPECT_EQ(manager.Item(-1), nullptr);
}

TEST_F(LogFileTest, KeptOpenLogHasEveryLineInTheFileAtOnce)
{
    TCore_LogManager manager(dir.path(), clock);
    TCore_Logfile *log = manager.AddCustomLog(QStringLiteral("Logfile/Decoder"), true, nmPerRun);
    log->WriteLine(QStringLiteral("abc"), lkReceived);
    EXPECT_TRUE(log->IsOpen());
    // Read by another handle while the log still holds the file open.
    EXPECT_EQ(TestFiles::ReadAll(log->FileName()), QByteArray("05032026140709.042 [<] abc\r\n"));
    log->WriteLine(QStringLiteral("def"), lkSent);
    EXPECT_EQ(TestFiles::ReadAll(log->FileName()),
              QByteArray("05032026140709.042 [<] abc\r\n05032026140709.042 [>] def\r\n"));
    log->SetKeepOpen(false);
    EXPECT_FALSE(log->IsOpen());
}

TEST_F(LogFileTest, LineThatCannotBeWrittenIsLostAndTheNextOneTriesAgain)
{
    // A plain file where the Logfile folder belongs: neither the folder nor
    // the log file can be made.
    QFile blocker(Root() + QStringLiteral("Logfile"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    TCore_LogManager manager(dir.path(), clock);
    manager.WriteLog(TCore_LogManager::AuditLogId, QStringLiteral("lost"), lkInfo);
    TCore_Logfile *log = manager.FindById(TCore_LogManager::AuditLogId);
    ASSERT_NE(log, nullptr);
    EXPECT_FALSE(log->IsOpen());
    EXPECT_FALSE(log->Open());

    ASSERT_TRUE(blocker.remove());
    manager.WriteLog(TCore_LogManager::AuditLogId, QStringLiteral("QOR startup"), lkInfo);
    EXPECT_EQ(TestFiles::ReadAll(log->FileName()), QByteArray("05032026140709.042 [I] QOR startup\r\n"));
}

TEST_F(LogFileTest, ManyThreadsWriteWholeLinesAndLoseNone)
{
    constexpr int threadCount = 8;
    constexpr int linesPerThread = 400;
    TCore_LogManager manager(dir.path(), clock);
    TCore_Logfile *shared = manager.AddCustomLog(QStringLiteral("Logfile/Shared"), false, nmPerRun);
    TCore_Logfile *keptOpen = manager.AddCustomLog(QStringLiteral("Logfile/Kept"), true, nmPerRun);

    std::vector<TCore_Logfile *> firstUse(threadCount);  // GetLog of a new id from every thread
    std::vector<int32_t> customIds(threadCount);
    std::latch start(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            firstUse[t] = manager.GetLog(12345, nmDaily);
            customIds[t] = manager.AddCustomLog(QStringLiteral("Logfile/T%1").arg(t), false, nmDaily)->LogId();
            const QString padding(120, u'x');
            for (int i = 0; i < linesPerThread; ++i) {
                const QString text = QStringLiteral("t=%1 i=%2 ").arg(t).arg(i) + padding;
                manager.WriteLog(12345, text, lkInfo);
                manager.WriteLog(TCore_LogManager::SystemLogId, text, lkInfo);
                shared->WriteLine(text, lkInfo);
                keptOpen->WriteLine(text, lkInfo);
            }
        });
    }
    for (auto &thread : threads)
        thread.join();

    for (TCore_Logfile *log : firstUse)
        EXPECT_EQ(log, firstUse[0]);
    EXPECT_EQ(std::set<int32_t>(customIds.begin(), customIds.end()).size(), size_t(threadCount));
    EXPECT_EQ(manager.Count(), 2 + threadCount + 2);  // shared, kept, T0..T7, 12345, system

    const QRegularExpression whole(QStringLiteral("\\A05032026140709\\.042 \\[I\\] t=(\\d+) i=(\\d+) x{120}\\z"));
    for (TCore_Logfile *log : {firstUse[0], manager.FindById(TCore_LogManager::SystemLogId), shared, keptOpen}) {
        SCOPED_TRACE(log->FileName().toStdString());
        QStringList lines = QString::fromLatin1(TestFiles::ReadAll(log->FileName())).split(QStringLiteral("\r\n"));
        ASSERT_EQ(lines.size(), threadCount * linesPerThread + 1);
        EXPECT_EQ(lines.takeLast(), QString());  // the last line ends with CR LF too
        std::set<std::pair<int, int>> seen;
        for (const QString &line : lines) {
            const auto match = whole.match(line);
            ASSERT_TRUE(match.hasMatch()) << line.toStdString();
            seen.insert({match.captured(1).toInt(), match.captured(2).toInt()});
        }
        EXPECT_EQ(seen.size(), size_t(threadCount * linesPerThread));
    }
}

// ---- limits of a log that a device can flood -----------------------------------

// The monotonic clock the budget of a limited log is timed on, stepped by hand.
class TLogBudgetClock final : public IMonotonicClock {
public:
    int64_t NowMs() const override { return ms; }
    int64_t ms = 0;
};

class LimitedLogTest : public LogFileTest {
protected:
    TLogBudgetClock budgetClock;
    const QString path = Root() + QStringLiteral("Limited/LogFile.log");

    // Whole lines of the file, without their line ends.
    QList<QByteArray> Lines() const {
        QList<QByteArray> lines = TestFiles::ReadAll(path).split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (QByteArray &line : lines)
            line.chop(1);  // the CR
        return lines;
    }
    int64_t FileSize() const { return QFileInfo(path).size(); }
};

// A line of 30 device bytes in hexadecimal is 25 + 60 = 85 bytes, so a budget
// of 1000 bytes a second takes eleven of them (935 bytes) and 20 bytes of the
// twelfth (65 bytes); the rest of the second's bytes are left out, untouched.
TEST_F(LimitedLogTest, BudgetIsKeptEachSecondAndTheNextLineSaysWhatWasLeftOut) {
    for (const bool keepOpen : {true, false}) {
        SCOPED_TRACE(keepOpen ? "kept open" : "opened for each line");
        QFile::remove(path);
        budgetClock.ms = 5000;
        TCore_Logfile log(path, clock);
        log.SetKeepOpen(keepOpen);
        log.SetLimits({1000, 0}, budgetClock);
        const QByteArray chunk(30, '\xA5');
        for (int i = 0; i < 20; ++i)
            log.WriteBytes(chunk, lkReceived, true);
        ASSERT_EQ(FileSize(), 1000);
        QList<QByteArray> lines = Lines();
        ASSERT_EQ(lines.size(), 12);
        EXPECT_EQ(lines[0], "05032026140709.042 [<] " + QByteArray("A5").repeated(30));
        EXPECT_EQ(lines[11], "05032026140709.042 [<] " + QByteArray("A5").repeated(20));
        EXPECT_EQ(log.BytesLeftOut(), 10 + 8 * 30);

        // Beyond the budget nothing reaches the file: a log that opens its
        // file for each line does not even open it (gone, it stays gone).
        if (!keepOpen) {
            ASSERT_TRUE(QFile::remove(path));
        }
        budgetClock.ms += TCore_Logfile::BudgetWindowMs - 1;
        log.WriteBytes(chunk, lkReceived, true);
        log.WriteLine(QStringLiteral("a text line counts as well"), lkError);
        if (keepOpen) {
            EXPECT_EQ(FileSize(), 1000);
        } else {
            EXPECT_FALSE(QFileInfo::exists(path));
        }
        EXPECT_EQ(log.BytesLeftOut(), 10 + 9 * 30 + 26);

        // The next second has a budget of its own, and its first line is
        // preceded by the note of everything left out before it.
        budgetClock.ms += 1;
        log.WriteBytes(QByteArray("\x02\x41", 2), lkReceived, true);
        log.WriteLine(QStringLiteral("after"), lkInfo);  // told once: no second note
        lines = Lines();
        ASSERT_GE(lines.size(), 3);
        lines = lines.mid(lines.size() - 3);
        EXPECT_EQ(lines[0], "05032026140709.042 [I] 306 bytes left out (the log takes at most 1000 bytes a second)");
        EXPECT_EQ(lines[1], "05032026140709.042 [<] 0241");
        EXPECT_EQ(lines[2], "05032026140709.042 [I] after");
        EXPECT_EQ(log.BytesLeftOut(), 306);
    }
}

// A device that floods for seconds on end: each second the file takes at most
// the budget and one note, and the notes add up to what was left out.
TEST_F(LimitedLogTest, SustainedFloodGrowsTheFileByTheBudgetEachSecond) {
    constexpr int64_t budget = 4096;
    TCore_Logfile log(path, clock);
    log.SetKeepOpen(true);
    log.SetLimits({budget, 0}, budgetClock);
    const QByteArray chunk(700, 'z');
    int64_t sent = 0;
    int64_t before = 0;
    for (int second = 0; second < 6; ++second) {
        SCOPED_TRACE(second);
        for (int i = 0; i < 200; ++i) {
            log.WriteBytes(chunk, lkSent, false);
            sent += chunk.size();
            budgetClock.ms += 5;  // 200 chunks in exactly one second
        }
        const int64_t size = FileSize();
        EXPECT_LE(size - before, budget + 200);  // the budget and one note
        EXPECT_GE(size - before, budget - 200);
        before = size;
    }
    log.Close();  // tells the last second's bytes

    int64_t logged = 0;
    int64_t told = 0;
    int notes = 0;
    const QRegularExpression note(QStringLiteral("^\\d{14}\\.\\d{3} \\[I\\] (\\d+) bytes left out "));
    for (const QByteArray &line : Lines()) {
        if (line.mid(19, 3) == "[>]") {
            logged += line.size() - 23;
            continue;
        }
        const auto match = note.match(QString::fromLatin1(line));
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        told += match.captured(1).toLongLong();
        ++notes;
    }
    EXPECT_EQ(notes, 6);
    EXPECT_EQ(logged + told, sent);
    EXPECT_EQ(told, log.BytesLeftOut());
}

// However much comes and whatever the file held before, it never grows beyond
// its size limit, and it ends saying so.
TEST_F(LimitedLogTest, FileNeverGrowsBeyondItsSizeLimit) {
    constexpr int64_t limit = 4096;
    struct TCase {
        const char *name;
        int64_t heldBefore;
        bool sizeNote;  // there is room for the note of the limit
    } const cases[] = {
        {"new file", 0, true},
        {"file half full", limit / 2, true},
        {"file nearly full", limit - 40, false},
        {"file over the limit", limit + 1000, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TestFiles::WriteAll(path, QByteArray(c.heldBefore, '-')));
        const int64_t start = std::max(c.heldBefore, limit);
        TCore_Logfile log(path, clock);
        log.SetKeepOpen(true);
        log.SetLimits({0, limit}, budgetClock);
        const QByteArray chunk(100, 'x');
        constexpr int chunks = 10000;  // a megabyte
        for (int i = 0; i < chunks; ++i)
            log.WriteBytes(chunk, lkReceived, false);
        log.WriteLine(QStringLiteral("and a line of text"), lkInfo);
        EXPECT_LE(FileSize(), start);
        const QByteArray text = TestFiles::ReadAll(path);
        EXPECT_EQ(text.endsWith("[I] The file reached its size limit of 4096 bytes: nothing more is written to it\r\n"),
                  c.sizeNote);
        const int64_t logged = text.count('x');
        EXPECT_EQ(log.BytesLeftOut(), chunks * chunk.size() + 18 - logged);
        log.Close();
        EXPECT_EQ(TestFiles::ReadAll(path), text);
    }
}

// What was left out since the last line is told when the log is closed or
// destroyed; a log without limits leaves nothing out.
TEST_F(LimitedLogTest, ClosingTellsWhatWasLeftOut) {
    {
        TCore_Logfile log(path, clock);
        log.SetLimits({100, 0}, budgetClock);
        log.WriteLine(QString(70, u'a'), lkInfo);
        log.WriteLine(QString(70, u'b'), lkInfo);
        ASSERT_EQ(Lines().size(), 1);
        log.SetKeepOpen(false);
        ASSERT_EQ(Lines().size(), 2);
        EXPECT_EQ(Lines()[1], "05032026140709.042 [I] 70 bytes left out (the log takes at most 100 bytes a second)");
        log.WriteLine(QString(70, u'c'), lkInfo);
    }
    ASSERT_EQ(Lines().size(), 3);
    EXPECT_TRUE(Lines()[2].endsWith("[I] 70 bytes left out (the log takes at most 100 bytes a second)"));

    QFile::remove(path);
    TCore_Logfile unlimited(path, clock);
    for (int i = 0; i < 100; ++i)
        unlimited.WriteBytes(QByteArray(1000, 'u'), lkReceived, true);
    unlimited.Close();
    EXPECT_EQ(FileSize(), 100 * (25 + 2000));
    EXPECT_EQ(unlimited.BytesLeftOut(), 0);
}

} // namespace
