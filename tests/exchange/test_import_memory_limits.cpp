// What a table file costs the program's memory, counted as the import
// holds it: a workbook's text that many cells share is counted in each of
// them (each record holds a copy), a file is refused unread only when its
// kind and encoding cannot hold it within the limits, and a prepare or a
// run that runs out of memory names the file and says so.

#include "CsvImportFixture.h"
#include "MemberFiles.h"

#include "exchange/ImportXml.h"
#include "exchange/XlsFile.h"

#include <QByteArray>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kLongTextColumns = 76;

// A workbook of that many rows below its header, every cell of them the
// same text of a cell's most characters (one shared string): a few hundred
// KB on disk.
QString WriteLongTextWorkbook(TCsvImportProgram &program, const QString &name, int rows)
{
    const QString text(TXlsWriter::kMaxCellLength, u'L');
    TXlsWriter writer(QStringLiteral("Data"));
    for (int c = 0; c < kLongTextColumns; ++c)
        EXPECT_TRUE(writer.SetCell(0, c, c == 0 ? QStringLiteral("last_name") : QStringLiteral("C%1").arg(c)));
    for (int r = 1; r <= rows; ++r) {
        for (int c = 0; c < kLongTextColumns; ++c)
            EXPECT_TRUE(writer.SetCell(r, c, text));
    }
    const QString path = program.WriteSource(name, QByteArray());
    QString error;
    EXPECT_TRUE(writer.SaveToFile(path, &error)) << error.toStdString();
    return path;
}

// The rows of long-text cells that stay within the character limit, and
// the first count beyond it.
int LongTextRowsWithin()
{
    return int(TGridData::kMaxTextChars / (qint64(TXlsWriter::kMaxCellLength) * kLongTextColumns));
}

class ImportMemoryLimits : public TCsvImportFixture {
protected:
    void SetUp() override
    {
        program.AddUser(QStringLiteral("Stamm"), QStringLiteral("Stefan"));
        program.ReloadServices();
        Snapshot();
    }
};

// The cells of a workbook are counted in characters as they are read, a
// text that the workbook shares counted in every cell that holds it: the
// rows that stay within the limit are read, one row more is refused with
// the limit before a record copies the text, and the grid keeps what it
// held.
TEST_F(ImportMemoryLimits, AWorkbookSharingALongTextIsCountedInEveryCell)
{
    const int within = LongTextRowsWithin();
    ASSERT_GT(within, 1);
    const QString fits = WriteLongTextWorkbook(program, QStringLiteral("fits.xls"), within);
    const QString over = WriteLongTextWorkbook(program, QStringLiteral("over.xls"), within + 1);
    ASSERT_LT(QFileInfo(over).size(), qint64(1) << 20);
    {
        TGridData grid;
        ASSERT_TRUE(grid.LoadFromExcel(fits)) << grid.LastError().toStdString();
        EXPECT_EQ(grid.GetFieldCount(), kLongTextColumns);
        EXPECT_EQ(grid.GetRecordCount(), within);
    }
    {
        TGridData grid;
        grid.AddField(QStringLiteral("kept"));
        grid.AddRecord()->InsertText(0, QStringLiteral("value"));
        EXPECT_FALSE(grid.LoadFromExcel(over));
        EXPECT_TRUE(grid.RefusedOverLimit());
        EXPECT_TRUE(grid.LastError().contains(QString::number(TGridData::kMaxTextChars)))
            << grid.LastError().toStdString();
        EXPECT_EQ(grid.GetFieldCount(), 1);
        EXPECT_EQ(grid.GetRecordCount(), 1);
    }
    // Through the import: refused naming the file and the limit, nothing
    // stored.
    TDataImport job = TableJob(over, ImportKind::kExcel, CsvDataKind::kPersons);
    EXPECT_FALSE(program.Manager().PrepareImport(&job));
    const QString cause = program.Chain().PrepareError();
    EXPECT_TRUE(cause.contains(QDir::toNativeSeparators(over))) << cause.toStdString();
    EXPECT_TRUE(cause.contains(QString::number(TGridData::kMaxTextChars))) << cause.toStdString();
    EXPECT_EQ(program.Grid().GetRecordCount(), 0);
    EXPECT_FALSE(program.Manager().RunImport(&job));
    ExpectNothingChanged();
}

// A text file is refused unread only when it is larger than any text of
// the character limit can be in any encoding the reader knows: UTF-8 in
// letters of three bytes holds the limit's characters in three times their
// number of bytes. Such a file of more than twice the limit in bytes (which
// UTF-16 would take) comes in as a CSV file and as an XML table document.
TEST_F(ImportMemoryLimits, ATextFileOfThreeByteLettersWithinTheCharacterLimitIsRead)
{
    // 45 Mi characters of three bytes: 135 MB, within 64 Mi characters.
    constexpr int kRows = 90;
    constexpr int kLetters = 512 * 1024;
    const QByteArray letters = QString(kLetters, QChar(0x65E5)).toUtf8();
    ASSERT_EQ(letters.size(), 3 * kLetters);
    {
        QByteArray csv = "last_name;note\n";
        csv.reserve(qsizetype(kRows) * (letters.size() + 16) + 32);
        for (int r = 1; r <= kRows; ++r)
            csv += "N" + QByteArray::number(r) + ";" + letters + "\n";
        ASSERT_GT(csv.size(), 2 * TGridData::kMaxTextChars + 4);
        ASSERT_LE(csv.size(), TGridData::kMaxTextFileBytes);
        const QString path = program.WriteSource(QStringLiteral("japanese.csv"), csv);
        csv.clear();
        TGridData grid;
        ASSERT_TRUE(grid.LoadFromText(path, false, u';')) << grid.LastError().toStdString();
        EXPECT_EQ(grid.GetRecordCount(), kRows);
        EXPECT_EQ(grid.GetRecord(kRows - 1)->GetField(1)->AsString().size(), kLetters);
        QFile::remove(path);
    }
    {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<clubs>";
        xml.reserve(qsizetype(kRows) * (letters.size() + 80) + 64);
        for (int r = 1; r <= kRows; ++r) {
            xml += "<DataRecord><key>" + QByteArray::number(r) + "</key><clubinitial>C" + QByteArray::number(r)
                   + "</clubinitial><clubname>" + letters + "</clubname></DataRecord>";
        }
        xml += "</clubs>\r\n";
        ASSERT_GT(xml.size(), 2 * TImportXMLFile::kMaxXmlChars + 4);
        ASSERT_LE(xml.size(), TImportXMLFile::kMaxXmlFileBytes);
        const QString path = program.WriteSource(QStringLiteral("japanese.xml"), xml);
        xml.clear();
        TXMLNode *table = nullptr;
        EXPECT_NO_THROW(table = program.Chain().LoadTableNode(path));
        EXPECT_NE(table, nullptr);
        program.Chain().ClearDocument();
        QFile::remove(path);
    }
}

// A workbook is refused unread only beyond what a workbook within the
// limits can take: one larger than twice the character limit (the old
// bound of a text file) is read, its sheet decides; one beyond the bound
// is refused by its size (sparse files).
TEST_F(ImportMemoryLimits, AWorkbookIsRefusedUnreadOnlyBeyondWhatItsValuesCanTake)
{
    TXlsWriter writer(QStringLiteral("Data"));
    ASSERT_TRUE(writer.SetCell(0, 0, QStringLiteral("last_name")));
    ASSERT_TRUE(writer.SetCell(1, 0, QStringLiteral("Gross")));
    QString error;
    const QString large = program.WriteSource(QStringLiteral("large.xls"), QByteArray());
    ASSERT_TRUE(writer.SaveToFile(large, &error)) << error.toStdString();
    const QString huge = program.WriteSource(QStringLiteral("huge.xls"), QByteArray());
    ASSERT_TRUE(writer.SaveToFile(huge, &error)) << error.toStdString();
    // Whole sectors of zeros behind the workbook's own: no stream uses them.
    ASSERT_TRUE(QFile::resize(large, (2 * TGridData::kMaxTextChars + 4) / 512 * 512 + 1024));
    ASSERT_TRUE(QFile::resize(huge, TGridData::kMaxExcelFileBytes + 1));
    ASSERT_GT(TGridData::kMaxExcelFileBytes, 2 * TGridData::kMaxTextChars + 4);
    {
        TGridData grid;
        ASSERT_TRUE(grid.LoadFromExcel(large)) << grid.LastError().toStdString();
        EXPECT_EQ(grid.GetRecordCount(), 1);
    }
    QFile::remove(large);
    TGridData grid;
    EXPECT_FALSE(grid.LoadFromExcel(huge));
    EXPECT_TRUE(grid.RefusedOverLimit());
    EXPECT_TRUE(grid.LastError().contains(QString::number(TGridData::kMaxExcelFileBytes >> 20) + QStringLiteral(" MB")))
        << grid.LastError().toStdString();
}

// The program's virtual memory now, in bytes (VmSize); 0 when unknown.
rlim_t VirtualMemoryNow()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return rlim_t(line.mid(7).trimmed().split(' ').value(0).toULongLong()) * 1024;
    }
    return 0;
}

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer a process cannot run out of memory the way
// these cases need: at the limit, its operator new and its own bookkeeping
// (stack traces, internal vectors) end the process with a report instead of
// throwing std::bad_alloc, also with allocator_may_return_null=1, and the heap
// it reserves at start is not bounded by the address-space limit.
#define SKIP_UNDER_ADDRESS_SANITIZER()                                                                         \
    GTEST_SKIP() << "the address sanitizer ends a process that runs out of memory instead of throwing "        \
                    "std::bad_alloc"
#else
#define SKIP_UNDER_ADDRESS_SANITIZER() (void)0
#endif

// Runs the work in a child process whose address space ends 64 MB above
// what it holds now (as under `ulimit -v`) and gives back what the work
// answered; "no limit" when the limit could not be set. A child that hangs
// is ended after a generous bound.
QByteArray InChildWithLittleMemory(const std::function<QByteArray()> &work)
{
    int channel[2];
    if (pipe(channel) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return "no child";
    }
    if (child == 0) {
        close(channel[0]);
        const rlim_t now = VirtualMemoryNow();
        const rlimit limit{now + (rlim_t(64) << 20), now + (rlim_t(64) << 20)};
        QByteArray answer = "no limit";
        if (now > 0 && setrlimit(RLIMIT_AS, &limit) == 0)
            answer = work();
        const ssize_t written = write(channel[1], answer.constData(), size_t(answer.size()));
        (void)written;
        close(channel[1]);
        _exit(0);
    }
    close(channel[1]);
    QByteArray answer;
    pollfd wait{channel[0], POLLIN, 0};
    char buffer[4096];
    while (poll(&wait, 1, 60000) > 0) {
        const ssize_t got = read(channel[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        answer.append(buffer, got);
    }
    close(channel[0]);
    if (waitpid(child, nullptr, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return answer;
}

// A prepare that runs out of memory is refused with a cause that names the
// file and says that the memory ran out, and the grid gives back what it
// held of the file.
TEST_F(ImportMemoryLimits, APrepareThatRunsOutOfMemoryNamesTheFileAndTheCause)
{
    SKIP_UNDER_ADDRESS_SANITIZER();
    // Within every limit, but its records take more than 120 MB.
    const QString file = WriteLongTextWorkbook(program, QStringLiteral("memory.xls"), LongTextRowsWithin());
    TDataImport job = TableJob(file, ImportKind::kExcel, CsvDataKind::kPersons);
    program.Manager();
    const QByteArray answer = InChildWithLittleMemory([&] {
        const bool prepared = program.Manager().PrepareImport(&job);
        return (prepared ? QByteArray("prepared\n") : QByteArray("refused\n")) + program.Chain().PrepareError().toUtf8()
               + "\n" + QByteArray::number(program.Grid().GetRecordCount());
    });
    ASSERT_NE(answer, "no limit");
    const QList<QByteArray> lines = answer.split('\n');
    ASSERT_EQ(lines.size(), 3) << answer.toStdString();
    EXPECT_EQ(lines[0], "refused");
    const QString cause = QString::fromUtf8(lines[1]);
    EXPECT_TRUE(cause.contains(QDir::toNativeSeparators(file))) << cause.toStdString();
    const QString memory = program.texts.GetText(0x3150);
    ASSERT_FALSE(memory.isEmpty());
    EXPECT_TRUE(cause.contains(memory)) << cause.toStdString();
    EXPECT_EQ(lines[2], "0");
}

// A run that runs out of memory is undone like any failed run, with a
// message that names the file and says that the memory ran out: an XML
// table file within every limit whose text and document take more memory
// than the process has left.
TEST_F(ImportMemoryLimits, ARunThatRunsOutOfMemoryNamesTheFileAndTheCause)
{
    SKIP_UNDER_ADDRESS_SANITIZER();
    // 60,000 members: about 40 MB of UTF-16, twice that as text and
    // document.
    const QString file = program.WriteSource(QStringLiteral("members.xml"),
                                             EncodeCsv(MemberXmlText(60000), TCsvEncoding::Utf16Le));
    ASSERT_GT(QFileInfo(file).size(), qint64(32) << 20);
    TDataImport job = TableJob(file, ImportKind::kXml, 0);
    program.Manager();
    const QByteArray answer = InChildWithLittleMemory([&] {
        const bool done = program.Manager().RunImport(&job);
        QString error = program.Manager().LastError();
        error.replace(u'\n', u' ');
        return (done ? QByteArray("imported\n") : QByteArray("failed\n")) + error.toUtf8() + "\n"
               + QByteArray::number(program.Persons());
    });
    ASSERT_NE(answer, "no limit");
    const QList<QByteArray> lines = answer.split('\n');
    ASSERT_EQ(lines.size(), 3) << answer.toStdString();
    EXPECT_EQ(lines[0], "failed");
    const QString error = QString::fromUtf8(lines[1]);
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(file))) << error.toStdString();
    const QString memory = program.texts.GetText(0x3160).section(u'"', 0, 0).trimmed();
    ASSERT_FALSE(memory.isEmpty());
    EXPECT_TRUE(error.contains(memory)) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("bad_alloc"))) << error.toStdString();
    // The one person of the fixture, nothing of the file.
    EXPECT_EQ(lines[2], "1");
}

} // namespace
