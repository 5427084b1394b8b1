// Whole or nothing, also when SQLite undoes a run's transaction by itself.
//
// Imports: the database disk fills exactly while an audit line of a stored
// row is written (AuditRowsOnFullDisk.h). SQLite undoes the whole
// transaction there; the run must fail as a whole and leave every table as
// it was, none of its rows committed on their own afterwards.
//
// Exports: a query fails half-way through the run; the run must fail and
// leave no file, never report a part of the data as the export. The archive
// exports are the ones that read the database as they go (the CSV, Excel and
// XML tables are made from the master data in memory).

#include "ArchiveBuilder.h"
#include "AuditRowsOnFullDisk.h"
#include "CsvImportFixture.h"
#include "ImportOnSmallDisk.h"
#include "ExportFixture.h"
#include "InterruptedReads.h"
#include "SmallDisk.h"

#include "common/XmlDocument.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int kLostRunPersons = 400;

QString LostRunName(int i) { return QStringLiteral("Voll%1").arg(i, 4, 10, QLatin1Char('0')); }

// The import's source file of persons, written for the program.
using TSourceWriter = std::function<QString(TCsvImportProgram &program)>;

QString PersonsCsv(TCsvImportProgram &program)
{
    QStringList lines{QStringLiteral("last_name;first_name;email")};
    for (int i = 1; i <= kLostRunPersons; ++i)
        lines << LostRunName(i) + QStringLiteral(";Anna;a%1@example.org").arg(i);
    return program.WriteCsv(QStringLiteral("persons.csv"), lines);
}

QString PersonsXls(TCsvImportProgram &program)
{
    TGridData grid;
    for (const char *name : {"last_name", "first_name", "email"})
        grid.AddField(QLatin1String(name));
    for (int i = 1; i <= kLostRunPersons; ++i) {
        TGridRecord *record = grid.AddRecord();
        record->InsertText(0, LostRunName(i));
        record->InsertText(1, QStringLiteral("Anna"));
        record->InsertText(2, QStringLiteral("a%1@example.org").arg(i));
    }
    const QString path = program.Source(QStringLiteral("persons.xls"));
    if (!grid.SaveToExcel(path))
        return QString();
    return path;
}

QString PersonsXml(TCsvImportProgram &program)
{
    TXMLDocument document;
    document.NewDocument();
    TXMLNode *table = document.Root().NewChild();
    table->name = QStringLiteral("users");
    for (int i = 1; i <= kLostRunPersons; ++i) {
        TXMLNode *row = table->NewChild();
        row->name = QStringLiteral("DataRecord");
        for (const auto &[name, value] : {std::pair<QString, QString>{QStringLiteral("key"), QString::number(i)},
                                          {QStringLiteral("last_name"), LostRunName(i)},
                                          {QStringLiteral("first_name"), QStringLiteral("Anna")},
                                          {QStringLiteral("visible"), QStringLiteral("1")}}) {
            TXMLNode *field = row->NewChild();
            field->name = name;
            field->text = value;
        }
    }
    return program.WriteSource(QStringLiteral("users.xml"), TextCodec::ToUtf16Le(document.GetText(), true));
}

QString PersonsArchive(TCsvImportProgram &program)
{
    TArchiveBuilder archive;
    archive.SetEvent(3, QStringLiteral("4711"), QStringLiteral("Cup"));
    TArchiveBuilder::TRows rows;
    for (int i = 1; i <= kLostRunPersons; ++i)
        rows.push_back({{"key", QString::number(i)}, {"last_name", LostRunName(i)}, {"first_name", "Anna"}, {"visible", "1"}});
    archive.AddTable(TArchivePart::MasterData, QStringLiteral("users"), rows);
    const QString path = program.Source(QStringLiteral("persons.arv"));
    return archive.Save(path) ? path : QString();
}

struct TLostImportCase {
    const char *name;
    int importKind;
    int dataKind;
    TSourceWriter write;
    bool pairColumns;
};

class ImportOnFullAuditDisk : public TImportOnSmallDisk, public ::testing::WithParamInterface<TLostImportCase> {
protected:
    void SetUp() override
    {
        program.AddUser(QStringLiteral("Stamm"), QStringLiteral("Stefan"));
        program.AddClub(QStringLiteral("MSC Vorher"));
        program.ReloadServices();
    }
};

TEST_P(ImportOnFullAuditDisk, TheRunFailsAndEveryTableStaysAsItWas)
{
    const TLostImportCase &c = GetParam();
    const QString file = c.write(program);
    ASSERT_FALSE(file.isEmpty());
    if (const QString why = MountDatabaseDisk(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    TDataImport job = TableJob(file, c.importKind, c.dataKind);
    if (c.importKind != ImportKind::kXml) {
        ASSERT_TRUE(program.Manager().PrepareImport(&job)) << program.Chain().PrepareError().toStdString();
    }
    if (c.pairColumns) {
        ASSERT_EQ(MatchAllColumns(program.Grid()), 3);
    }

    const QString before = DumpEveryTable(program.Engine());
    const int auditBefore = CountAuditLines(program.Engine());
    bool ran = true;
    int chances = 0;
    {
        TAuditRowsOnFullDisk full(program.Engine().GetDatabase(), program.File(QStringLiteral("Database")));
        ASSERT_TRUE(full.FillerOpen());
        // The program may open the database anew on the way (the archive
        // import does around its file work): watch the new connection too.
        program.Chain().OnStatus = [&full](const QString &) { full.Arm(); };
        ran = program.Manager().RunImport(&job);
        program.Chain().OnStatus = nullptr;
        chances = full.RefusedChances();
    }

    EXPECT_GT(chances, 0) << "no audit line was written while the disk was full";
    EXPECT_FALSE(ran);
    EXPECT_FALSE(program.Manager().LastError().isEmpty());
    const QString after = DumpEveryTable(program.Engine());
    EXPECT_TRUE(after == before) << LineDiff(before, after).toStdString();
    EXPECT_EQ(CountAuditLines(program.Engine()), auditBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Imports, ImportOnFullAuditDisk,
    ::testing::Values(TLostImportCase{"Csv", ImportKind::kCsv, CsvDataKind::kPersons, &PersonsCsv, true},
                      TLostImportCase{"Excel", ImportKind::kExcel, CsvDataKind::kPersons, &PersonsXls, true},
                      TLostImportCase{"Xml", ImportKind::kXml, 0, &PersonsXml, false},
                      TLostImportCase{"Archive", ImportKind::kArchive, 0, &PersonsArchive, false}),
    [](const ::testing::TestParamInfo<TLostImportCase> &info) { return std::string(info.param.name); });

// ---- Exports -----------------------------------------------------------------

struct TReadFailureCase {
    const char *name;
    std::function<std::unique_ptr<TDataExport>(TExportProgram &program)> job;
};

class ExportWithFailingRead : public ::testing::TestWithParam<TReadFailureCase> {
protected:
    QStringList ExportFiles() const
    {
        return QDir(program.ExportFolder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    TExportProgram program;
};

// The run is counted once whole; then a query at each of a spread of places
// fails in turn. Each of those runs fails, names its cause and leaves no
// file behind.
TEST_P(ExportWithFailingRead, AQueryFailingAnywhereFailsTheRunAndLeavesNoFile)
{
    program.Populate();
    program.StoreEvent();
    TSqliteDb &db = program.Engine().GetDatabase();

    int total = 0;
    {
        auto job = GetParam().job(program);
        ASSERT_TRUE(job);
        TInterruptedReads counting(db);
        ASSERT_TRUE(program.RunExport(*job)) << program.LastError().toStdString();
        total = counting.Count();
    }
    ASSERT_GT(total, 0);
    QDir(program.ExportFolder()).removeRecursively();
    QDir().mkpath(program.ExportFolder());

    const int places = std::min(total, 24);
    int failedRuns = 0;
    for (int step = 0; step < places; ++step) {
        const int failAt = 1 + int(int64_t(step) * (total - 1) / std::max(places - 1, 1));
        auto job = GetParam().job(program);
        ASSERT_TRUE(job);
        bool ran = false;
        QString sql;
        bool interrupted = false;
        {
            TInterruptedReads failing(db, failAt);
            ran = program.RunExport(*job);
            interrupted = failing.Interrupted();
            sql = failing.InterruptedSql();
        }
        if (!interrupted)
            continue;
        ++failedRuns;
        SCOPED_TRACE("query " + std::to_string(failAt) + " of " + std::to_string(total) + ": " + sql.toStdString());
        EXPECT_FALSE(ran);
        EXPECT_FALSE(program.LastError().isEmpty());
        EXPECT_TRUE(ExportFiles().isEmpty()) << ExportFiles().join(u' ').toStdString();
        QDir(program.ExportFolder()).removeRecursively();
        QDir().mkpath(program.ExportFolder());
    }
    EXPECT_GT(failedRuns, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, ExportWithFailingRead,
    ::testing::Values(
        TReadFailureCase{"ArchiveMasterData", [](TExportProgram &p) { return p.MasterDataJob(); }},
        TReadFailureCase{"ArchiveChampionship", [](TExportProgram &p) { return p.ChampionshipJob(); }},
        TReadFailureCase{"ArchiveEvent", [](TExportProgram &p) { return p.EventJob(); }}),
    [](const ::testing::TestParamInfo<TReadFailureCase> &info) { return std::string(info.param.name); });

} // namespace
