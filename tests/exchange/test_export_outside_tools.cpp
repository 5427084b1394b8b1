// What the export writes is read by other programs: every archive passes
// `unzip -t` and Python's zipfile check, and a CSV file read by Python's csv
// module (UTF-16, ";") gives the cells of the grid it was written from.

#include "ExportFixture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

struct TArchiveJobCase {
    const char *name;
    const char *prefix;
    std::function<std::unique_ptr<TDataExport>(TExportProgram &)> makeJob;
};

const TArchiveJobCase kArchiveJobs[] = {
    {"MasterData", "QOR MasterData Export", [](TExportProgram &p) { return p.MasterDataJob(); }},
    {"Championship", "QOR Championship Export", [](TExportProgram &p) { return p.ChampionshipJob(); }},
    {"Event", "QOR Event Export", [](TExportProgram &p) { return p.EventJob(true); }},
    {"EveryPart", "QOR MasterData Export",
     [](TExportProgram &p) {
         auto job = p.MasterDataJob();
         job->Part(TArchivePart::AddOnData).Enabled = true;
         job->Part(TArchivePart::LogEvent).Enabled = true;
         job->Part(TArchivePart::ReportTemplates).Enabled = true;
         job->Part(TArchivePart::MediaConfiguration).Enabled = true;
         job->Configuration = true;
         return job;
     }},
};

class ExportArchiveOutside : public TExportFixture, public ::testing::WithParamInterface<TArchiveJobCase> {};

TEST_P(ExportArchiveOutside, ArchivePassesUnzipAndPythonZipfile)
{
    const TArchiveJobCase &kind = GetParam();
    program.StoreEvent();
    auto job = kind.makeJob(program);
    ASSERT_TRUE(program.RunExport(*job)) << program.LastError().toStdString();
    const QString file = FindResultFile(program.ExportFolder(), QString::fromLatin1(kind.prefix));
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(ArchivePassesOutsideTools(file));
    // The tools saw the entries the program itself lists.
    QByteArray listing;
    ASSERT_EQ(RunTool(QStringLiteral("unzip"), {QStringLiteral("-Z1"), file}, &listing), 0);
    const QStringList listed = QString::fromUtf8(listing).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(Joined(listed), Joined(TArchiveView(file).Entries()));
}

INSTANTIATE_TEST_SUITE_P(Archives, ExportArchiveOutside, ::testing::ValuesIn(kArchiveJobs),
                         [](const ::testing::TestParamInfo<TArchiveJobCase> &info) {
                             return std::string(info.param.name);
                         });

// The rows Python's csv module reads from the file (UTF-16, ";").
QList<QStringList> PythonCsvRows(const QString &file)
{
    const QString script = QStringLiteral("import csv, json, sys\n"
                                          "with open(sys.argv[1], encoding='utf-16', newline='') as f:\n"
                                          "    rows = [row for row in csv.reader(f, delimiter=';')]\n"
                                          "sys.stdout.write(json.dumps(rows))\n");
    QByteArray output;
    QList<QStringList> rows;
    if (RunTool(SystemPython(), {QStringLiteral("-c"), script, file}, &output) != 0) {
        ADD_FAILURE() << "python csv: " << output.toStdString();
        return rows;
    }
    const QJsonArray array = QJsonDocument::fromJson(output).array();
    for (const QJsonValue &row : array) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    return rows;
}

// The grid's marked columns and its records as the file shows them; every
// line of the file ends with the separator, so a reader sees one more, empty
// cell at the end of each line.
QList<QStringList> GridCells(const TGridData &grid)
{
    QList<QStringList> rows;
    QStringList header;
    std::vector<int> marked;
    for (int c = 0; c < grid.Columns().Count(); ++c) {
        if (grid.Columns().Get(c)->Export) {
            header << grid.Columns().Get(c)->Name;
            marked.push_back(c);
        }
    }
    rows << header + QStringList{QString()};
    for (int r = 0; r < grid.GetRecordCount(); ++r) {
        QStringList cells;
        for (int c : marked) {
            const TGridField *field = grid.GetRecord(r)->GetField(c);
            cells << (field ? field->ValueText() : QString());
        }
        rows << cells + QStringList{QString()};
    }
    return rows;
}

class ExportCsvOutside : public TExportFixture, public ::testing::WithParamInterface<int> {};

TEST_P(ExportCsvOutside, PythonCsvReadsTheGridCells)
{
    const int kind = GetParam();
    if (kind == ExportKind::kParticipants)
        program.StoreEvent();
    ASSERT_TRUE(program.PrepareColumns(kind));
    // A column left out by the user is left out of the file.
    if (program.ExportGrid().Columns().Count() > 3)
        program.ExportGrid().Columns().Get(2)->Export = false;
    auto job = program.Job(ExportFormat::kCsv, kind);
    ASSERT_TRUE(program.RunExport(*job)) << program.LastError().toStdString();
    const QString file = FindResultFile(program.ExportFolder(), QStringLiteral("CSV Export"));
    ASSERT_FALSE(file.isEmpty());

    const QList<QStringList> expected = GridCells(program.ExportGrid());
    ASSERT_GT(expected.size(), 1) << "the grid holds no record";
    const QList<QStringList> read = PythonCsvRows(file);
    ASSERT_EQ(read.size(), expected.size());
    for (int r = 0; r < expected.size(); ++r)
        EXPECT_EQ(Joined(read[r]), Joined(expected[r])) << "row " << r;
}

// Persons, registrations (comments holding ";" and double quotes), persons
// with registrations, clubs (a name holding ";" and quotes), tracks,
// participants of the open event.
INSTANTIATE_TEST_SUITE_P(Kinds, ExportCsvOutside,
                         ::testing::Values(ExportKind::kPersons, ExportKind::kRegistrations,
                                           ExportKind::kPersonsWithRegistrations, ExportKind::kClubs,
                                           ExportKind::kTracks, ExportKind::kParticipants));

} // namespace
