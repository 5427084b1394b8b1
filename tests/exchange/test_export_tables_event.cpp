// The table kinds over the open event (participants, qualifying and final
// ranking, the association result list), and the saving of table files:
// where they go, what a failure leaves.

#include "test_export_tables_support.h"

#include "../support/RefusingFolder.h"

#include "common/TextSource.h"
#include "model/Host.h"
#include "model/PhaseSchemes.h"
#include "model/PointsScheme.h"
#include "model/Rule.h"
#include "model/Section.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Gives each test an open event whose first section's rule leads to a named final points scheme
// and whose host has a short name. Tests drive program.writer: PrepareColumns sets the columns of
// a kind, a run fills and saves them, and the result is read back and compared with the keys in
// program.eventKeys, so expected counts follow the stored event instead of being written out as
// numbers.
class ExportTablesEvent : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The returned key links the first rule to this scheme further down; the point name is the
        // text the association result list later shows in its Punktesystem column.
        pointsScheme = program.Add<TQOR_P_Scheme>([](TQOR_P_Scheme &p) { p.SetPointName(QStringLiteral("DMC 2026")); });
        program.StoreEvent();
        // Key 0 stands for no open event. A fatal failure in SetUp keeps the test body from
        // running, so the tests can use the open event without checking it again.
        ASSERT_NE(program.Race().OpenEventKey(), 0u);
        // The first section's rule names a final points scheme, the second's
        // none; the organiser has a short name.
        const TGeneratedSectionKeys &first = program.eventKeys.sections.at(0);
        // The rule and the host are changed in the loaded lists, and no reload follows here, so
        // the export has to read these same objects to see the new values.
        TQOR_Rule *rule = program.MasterData().Rules().FindByKey(first.rule);
        ASSERT_NE(rule, nullptr);
        ASSERT_NE(rule->GetChampionshipScheme(), nullptr);
        rule->GetChampionshipScheme()->SetFinalPointsSchemeId(pointsScheme);
        TQOR_Host *host = program.MasterData().Hosts().FindByKey(program.eventKeys.host);
        ASSERT_NE(host, nullptr);
        host->SetInitial(QStringLiteral("MSB"));
    }

    // Counts entries, not persons: the registrations of all sections are added up, so somebody
    // entered in two sections counts twice. Two sections with 3 and 2 registrations give 5, which
    // is also the number of table rows expected from a full export.
    int Drivers() const
    {
        int drivers = 0;
        for (const auto &section : program.eventKeys.sections)
            drivers += int(section.registrations.size());
        return drivers;
    }

    TTablesProgram program;
    // Stays 0 until SetUp has added the scheme.
    uint32_t pointsScheme = 0;
};

TEST_F(ExportTablesEvent, ParticipantsAndRankingsHaveARowPerEntry)
{
    // The flag ranking says that the table starts with a rank column, which moves the section code
    // from column 0 to column 1. A null building switches off the check for the message sent while
    // a table is built.
    const struct {
        int kind;
        bool ranking;
        const char *building;
    } cases[] = {
        {ExportKind::kParticipants, false, nullptr},
        {ExportKind::kQualyRanking, true, "Exporting \"Building Qualytable\""},
        {ExportKind::kFinalRanking, true, "Exporting \"Building Finaltable\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        QStringList status;
        std::vector<std::pair<int, int>> progress;
        // The callbacks hold references to status and progress, which live for one pass of the
        // loop only. That is why ClearEvents is called right after the run and before the next
        // pass.
        program.writer.OnStatus = [&](const QString &text) { status << text; };
        program.writer.OnProgress = [&](int position, int maximum) { progress.emplace_back(position, maximum); };
        ASSERT_TRUE(program.writer.PrepareColumns(c.kind));
        const auto lines = program.Csv(c.kind);
        program.writer.ClearEvents();
        // One header line plus one row per entry. The check is fatal because the lines are indexed
        // below, and an empty result would be read out of bounds.
        ASSERT_EQ(int(lines.size()), 1 + Drivers());
        EXPECT_EQ(lines[0].size(), c.ranking ? 50 : 49);
        // The rankings have 50 columns against 49 for the participants: the extra one is the rank
        // at index 0, so the section code is found at index 1.
        const int code = c.ranking ? 1 : 0;
        EXPECT_EQ(lines[0].value(code), program.Caption(QStringLiteral("section_id")));
        if (c.ranking) {
            EXPECT_EQ(lines[0].value(0), program.Caption(QStringLiteral("ranking")));
            EXPECT_EQ(lines[1].value(0), QStringLiteral("1"));
        }
        // Section after section, each with its own code.
        const auto &sections = program.eventKeys.sections;
        // The first row has to come from the first section and the last row from the last one,
        // which ties the row order to the order of the sections in the event.
        EXPECT_EQ(lines[1].value(code), sections[0].code);
        EXPECT_EQ(lines.back().value(code), sections.back().code);
        ASSERT_FALSE(progress.empty());
        // Position and maximum both end at the number of entries of the whole event. A maximum
        // counted per section would end lower as soon as a second section has entries.
        EXPECT_EQ(progress.back(), std::make_pair(Drivers(), Drivers()));
        if (c.building) {
            // QStringList::count compares whole strings, so this needs exactly one such message
            // per section, with no text after the table name.
            EXPECT_EQ(status.count(QString::fromUtf8(c.building)), int(sections.size()))
                << status.join(u'|').toStdString();
        }
        // These messages go on after the colon, so they are counted by their beginning and not by
        // the whole text.
        const QString each = c.ranking ? QStringLiteral("Exporting \"Exporting Racedata: ")
                                       : QStringLiteral("Exporting \"Exporting Participants: ");
        int perSection = 0;
        for (const QString &text : status)
            perSection += text.startsWith(each) ? 1 : 0;
        EXPECT_EQ(perSection, int(sections.size())) << status.join(u'|').toStdString();
    }

    // The XML participants list: one record per entry under "participants".
    const auto records = program.Xml(ExportKind::kParticipants);
    // The root name is looked at after Xml has run, because it belongs to the document just read.
    EXPECT_EQ(program.rootName, QStringLiteral("participants"));
    EXPECT_EQ(int(records.size()), Drivers());
}

// Marks one registration of the first section as a placeholder and then compares two counts: the
// progress steps, which include it, and the rows, which don't.
TEST_F(ExportTablesEvent, RankingsLeaveTemporaryDriversOutButCountThem)
{
    // A driver the race engine made up for an unknown transponder.
    const uint32_t key = program.eventKeys.sections.at(0).registrations.at(0);
    TQOR_UserAdds *temporary = program.MasterData().Users().FindUserAddsByKey(key);
    ASSERT_NE(temporary, nullptr);
    // The mark is set on the loaded registration only. Each test gets a fixture object of its own,
    // so the other tests don't see it.
    temporary->SetPlaceholder(true);
    const QString name = temporary->GetUser()->GetFirstName(); // "Driver n", one per person
    for (int kind : {int(ExportKind::kQualyRanking), int(ExportKind::kFinalRanking)}) {
        SCOPED_TRACE(kind);
        std::vector<std::pair<int, int>> progress;
        program.writer.OnProgress = [&](int position, int maximum) { progress.emplace_back(position, maximum); };
        ASSERT_TRUE(program.writer.PrepareColumns(kind));
        const auto lines = program.Csv(kind);
        program.writer.ClearEvents();
        ASSERT_FALSE(progress.empty());
        // Every entry of the tables was a step; the made-up driver no row.
        EXPECT_EQ(progress.back().second, int(progress.size()));
        const int entries = progress.back().second;
        // The header makes up for the row left out. With 12 entries there are 12 steps and 11
        // driver rows, and 11 plus the header is 12 lines again.
        EXPECT_EQ(int(lines.size()), entries);
        // Despite its name, last holds the column of the first name. indexOf gives -1 for a
        // caption that isn't there, which the next check stops before the value is used as an
        // index.
        const int last = int(lines[0].indexOf(program.Caption(QStringLiteral("first_name"))));
        ASSERT_GE(last, 0);
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_NE(lines[i].value(last), name);
    }
}

// Takes the export through its steps one by one instead of using program.Csv, because the raw text
// of the file is needed for the header and the parsed rows for the values.
TEST_F(ExportTablesEvent, AssociationResultListHasItsGermanHeaderAndADashWithoutScheme)
{
    ASSERT_TRUE(program.writer.PrepareColumns(ExportKind::kAssociationResults));
    program.UseJob(ExportFormat::kCsv, ExportKind::kAssociationResults);
    // The order matters: the export is begun, the rows are filled in, and the save writes them and
    // leaves the path in ResultFile, which can be opened only after that.
    program.writer.BeginExport();
    program.writer.ExportKindRows(ExportKind::kAssociationResults);
    program.writer.SaveCsv();
    QFile file(program.writer.ResultFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = TextCodec::DecodeTextFile(file.readAll());
    // Takes the text before the first line break. Comparing it undivided also covers the semicolon
    // after the last caption, which is easy to lose when the fields are split.
    const QString header = text.section(QStringLiteral("\r\n"), 0, 0);
    EXPECT_EQ(header, QString::fromUtf8("Mitgliedernummer;Name;Vorname;Rennen;Lauf;Klasse;Punktesystem;Datum;"
                                        "G\u00fcltig f\u00fcr;Ausrichter;"));

    const auto lines = TTablesProgram::ReadCsv(program.writer.ResultFile);
    ASSERT_EQ(int(lines.size()), 1 + Drivers());
    const TQOR_Event &event = program.RaceManager().GetCurrentEvent();
    const QDate start = event.GetStartDate().date();
    const auto &sections = program.eventKeys.sections;
    int withScheme = 0;
    int withoutScheme = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const QStringList &row = lines[i];
        // Ten captions, each followed by a semicolon, have to read back as ten fields: the
        // delimiter at the end of the line must not add an eleventh.
        ASSERT_EQ(row.size(), 10) << row.join(u'|').toStdString();
        // Only the first section's rule leads to a final points scheme, so the section code in
        // column 5 decides whether the scheme name or the dash is due.
        if (row[5] == sections[0].code) {
            EXPECT_EQ(row[6], QStringLiteral("DMC 2026"));
            ++withScheme;
        } else {
            EXPECT_EQ(row[6], QStringLiteral("-"));
            ++withoutScheme;
        }
        // Both date columns come from the start of the event. A start on 14.03.2026 would give
        // "14.03.2026" here and "2026" in the next column.
        EXPECT_EQ(row[7], start.toString(QStringLiteral("dd.MM.yyyy")));
        EXPECT_EQ(row[8], QString::number(start.year()));
        EXPECT_EQ(row[9], QStringLiteral("MSB"));
        EXPECT_FALSE(row[1].isEmpty());
    }
    EXPECT_EQ(withScheme, int(sections[0].registrations.size()));
    // Makes sure that the branch with the dash was taken at all; without it the test would also
    // pass if no row lacked a scheme.
    EXPECT_GT(withoutScheme, 0);
}

TEST_F(ExportTablesEvent, ActiveEventIsLoadedWhenNoneIsOpen)
{
    // Closes the event that SetUp left open, so that only the active event is left for the export
    // to find.
    program.Race().Close();
    ASSERT_EQ(program.Race().OpenEventKey(), 0u);
    ASSERT_TRUE(program.writer.PrepareColumns(ExportKind::kParticipants));
    const auto lines = program.Csv(ExportKind::kParticipants);
    // The run opens the active event as a side effect, and it is still open once the export is
    // over.
    EXPECT_EQ(program.Race().OpenEventKey(), program.eventKeys.event);
    EXPECT_EQ(int(lines.size()), 1 + Drivers());
}

TEST_F(ExportTablesEvent, AnotherOpenEventStopsTheEventKindsWithItsCause)
{
    // The host reports an event open that is not the active one.
    program.exportHost.race = nullptr;
    // Adding 1000 gives a key that can't equal that of the active event, which is all this case
    // needs.
    program.exportHost.openEventKey = program.eventKeys.event + 1000;
    for (int format : {int(ExportFormat::kCsv), int(ExportFormat::kXml)}) {
        SCOPED_TRACE(format);
        program.UseJob(format, ExportKind::kParticipants);
        try {
            // The qualified names call the begin step of exactly the named base class, without
            // virtual dispatch, so each format's own check is reached.
            if (format == ExportFormat::kXml)
                program.writer.TExportXMLFile::BeginExport();
            else
                program.writer.TExportCSVFile::BeginExport();
            // Reached only when nothing was thrown. FAIL records the failure and returns from the
            // test, so it doesn't end up in the handler below.
            FAIL() << "no error";
        } catch (const TExportError &error) {
            // The expected text is fetched from the same writer by its id, so the test doesn't
            // depend on the wording or the language of the message.
            EXPECT_EQ(error.Text(), program.writer.Text(TextId(0x31AD)));
        }
    }
    // Gives the host back the race object taken away at the start, before the fixture is torn
    // down.
    program.exportHost.race = &program.Race();
}

TEST(ExportTablesNoEvent, EventKindsWithoutActiveEventFailWithTheCause)
{
    // No event is stored in this program, which is why the test stands outside the fixture that
    // stores one in SetUp.
    TTablesProgram program;
    for (int kind : {int(ExportKind::kParticipants), int(ExportKind::kQualyRanking),
                     int(ExportKind::kFinalRanking), int(ExportKind::kAssociationResults)}) {
        SCOPED_TRACE(kind);
        program.UseJob(ExportFormat::kCsv, kind);
        try {
            program.writer.TExportCSVFile::BeginExport();
            FAIL() << "no error";
        } catch (const TExportError &error) {
            EXPECT_EQ(error.Text(), program.writer.Text(TextId(0x31AC)));
            // The comparison above would also hold if both texts were empty, so the text has to be
            // there as well.
            EXPECT_FALSE(error.Text().isEmpty());
        }
    }
    // The master kinds need no event.
    program.UseJob(ExportFormat::kCsv, ExportKind::kClubs);
    EXPECT_NO_THROW(program.writer.TExportCSVFile::BeginExport());
}

// ---- Saving --------------------------------------------------------------------------

class ExportTablesSave : public ::testing::Test {
protected:
    // One club gives the saved tables a row to write. The reload comes after the addition, so that
    // the club is in the lists the export walks.
    void SetUp() override
    {
        program.AddClub(QStringLiteral("MSC Nord"));
        program.ReloadMasterData();
    }
    TTablesProgram program;
};

// Saves the same kind in each of the three formats and checks the folder, the file name with its
// time stamp and the first bytes of the content.
TEST_F(ExportTablesSave, ResultFilesAreNamedByFormatAndTime)
{
    const struct {
        int format;
        const char *prefix;
        const char *extension;
    } cases[] = {{ExportFormat::kCsv, "CSV Export [", "].csv"},
                 {ExportFormat::kExcel, "XLS Export [", "].xls"},
                 {ExportFormat::kXml, "XML Export [", "].xml"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prefix);
        ASSERT_TRUE(program.writer.PrepareColumns(ExportKind::kClubs));
        program.UseJob(c.format, ExportKind::kClubs);
        // A missing target folder is made.
        const QString folder = program.Root() + QStringLiteral("Ziel/Tabellen/");
        program.job->SetTargetFolder(folder);
        // The stamp has whole seconds only. A file saved at 12:00:05.700 is stamped 12:00:05,
        // which lies before a start taken at 12:00:05.600; the second taken off here keeps that
        // from failing.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        // XML builds a document of its own and saves that, while CSV and Excel share the rows
        // filled in by ExportKindRows and differ only in the save.
        if (c.format == ExportFormat::kXml) {
            program.writer.ExportKindDocument(ExportKind::kClubs);
            program.writer.SaveXml();
        } else {
            program.writer.ExportKindRows(ExportKind::kClubs);
            c.format == ExportFormat::kCsv ? program.writer.SaveCsv() : program.writer.SaveXls();
        }
        const QFileInfo result(program.writer.ResultFile);
        ASSERT_TRUE(result.isFile()) << program.writer.ResultFile.toStdString();
        // absolutePath comes without a slash at the end, whereas the folder was given with one.
        EXPECT_EQ(result.absolutePath() + u'/', folder);
        const QString name = result.fileName();
        ASSERT_TRUE(name.startsWith(QString::fromUtf8(c.prefix))) << name.toStdString();
        ASSERT_TRUE(name.endsWith(QString::fromUtf8(c.extension))) << name.toStdString();
        // The stamp is 14 digits long: two each for day and month, four for the year, two each for
        // hour, minute and second. In "CSV Export [05042026130709].csv" it starts at index 12 and
        // reads as 5 April 2026, 13:07:09.
        const QString stamp = name.mid(int(qstrlen(c.prefix)), 14);
        const QDateTime at = QDateTime::fromString(stamp, QStringLiteral("ddMMyyyyhhmmss"));
        ASSERT_TRUE(at.isValid()) << stamp.toStdString();
        EXPECT_GE(at, before);
        EXPECT_LE(at, QDateTime::currentDateTime().addSecs(1));
        QFile file(program.writer.ResultFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        if (c.format == ExportFormat::kExcel) {
            // A compound file.
            EXPECT_TRUE(bytes.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")));
        } else {
            // The byte order mark of little-endian UTF-16, expected of both text formats.
            EXPECT_TRUE(bytes.startsWith(QByteArray::fromHex("FFFE")));
        }
        // The three passes share one writer, so the grid is emptied before the next format fills
        // it.
        program.writer.Grid().Clear();
    }
}

TEST_F(ExportTablesSave, ExcelOfMoreThan65535RecordsIsRefusedBeforeWriting)
{
    ASSERT_TRUE(program.writer.PrepareColumns(ExportKind::kFrequencies));
    program.UseJob(ExportFormat::kExcel, ExportKind::kFrequencies);
    TGridData &grid = program.writer.Grid();
    const int columns = grid.GetFieldCount();
    // An .xls sheet has 65536 rows and the header takes one, which leaves 65535 for records. The
    // loop adds one record too many, straight into the grid, so no such amount of master data has
    // to be stored.
    for (int r = 0; r < 65536; ++r) {
        TGridRecord *record = grid.AddRecord();
        for (int c = 0; c < columns; ++c)
            record->InsertText(c, QString::number(r));
    }
    try {
        program.writer.SaveXls();
        FAIL() << "no error";
    } catch (const TExportError &error) {
        // The message has to give the number of records found as well as the name of the file that
        // was not written.
        EXPECT_TRUE(error.Text().contains(QStringLiteral("65536"))) << error.Text().toStdString();
        EXPECT_TRUE(error.Text().contains(QStringLiteral("XLS Export ["))) << error.Text().toStdString();
    }
    // The refusal has to come before a file is created: the folder stays empty, and ResultFile
    // names no file.
    EXPECT_TRUE(program.ExportFiles().isEmpty()) << program.ExportFiles().join(u' ').toStdString();
    EXPECT_TRUE(program.writer.ResultFile.isEmpty());
}

TEST_F(ExportTablesSave, TargetThatIsAFileFailsWithTheNames)
{
    const QString blocker = program.Root() + QStringLiteral("Blocker");
    // An ordinary file takes the place of the parent folder, so the target folder below it can't
    // be created in any format.
    WriteTestFile(blocker, "not a folder");
    for (int format : {int(ExportFormat::kCsv), int(ExportFormat::kExcel), int(ExportFormat::kXml)}) {
        SCOPED_TRACE(format);
        ASSERT_TRUE(program.writer.PrepareColumns(ExportKind::kClubs));
        program.UseJob(format, ExportKind::kClubs);
        program.job->SetTargetFolder(blocker + QStringLiteral("/Unter"));
        try {
            if (format == ExportFormat::kXml) {
                program.writer.ExportKindDocument(ExportKind::kClubs);
                program.writer.SaveXml();
            } else {
                program.writer.ExportKindRows(ExportKind::kClubs);
                format == ExportFormat::kCsv ? program.writer.SaveCsv() : program.writer.SaveXls();
            }
            FAIL() << "no error";
        } catch (const TExportError &error) {
            EXPECT_TRUE(error.Text().contains(QStringLiteral("Blocker/Unter"))) << error.Text().toStdString();
            EXPECT_TRUE(error.Text().contains(QStringLiteral(" Export ["))) << error.Text().toStdString();
        }
        // A caller may take a set ResultFile for a finished export, so it has to stay empty after
        // each failed save.
        EXPECT_TRUE(program.writer.ResultFile.isEmpty());
    }
    // The file that was in the way must come through all three attempts with its content
    // unchanged.
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("not a folder"));
}

// Older exports of the names the run may take (this second and the next
// two) stay as they were when the folder refuses the new file.
TEST_F(ExportTablesSave, RefusedSaveLeavesOlderFilesIntact)
{
    const QString folder = program.ExportFolder();
    const auto writeOlder = [&]() {
        const QDateTime now = QDateTime::currentDateTime();
        // The save picks its name from the clock, so names for this second and the next two are
        // taken in advance. A save that starts within that time meets an older file of the same
        // name.
        for (int s = 0; s < 3; ++s) {
            const QString stamp = now.addSecs(s).toString(QStringLiteral("ddMMyyyyhhmmss"));
            for (const char *name : {"CSV Export [%1].csv", "XLS Export [%1].xls", "XML Export [%1].xml"})
                WriteTestFile(folder + QString::fromUtf8(name).arg(stamp), "older export");
        }
    };
    const auto checkOlder = [&]() {
        QStringList files = QDir(folder).entryList(QDir::Files);
        files.removeAll(TSmallDisk::FillerName()); // what fills the small disk
        // Three seconds times three formats make 9 files. A tenth would be something a failed save
        // left behind, and a missing one an older export that was lost.
        EXPECT_EQ(files.size(), 9) << files.join(u' ').toStdString();
        for (const QString &name : files) {
            QFile file(folder + name);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("older export")) << name.toStdString();
        }
    };
    // Filling in the rows has to work as usual; only the save may throw. A failed ASSERT in here
    // returns from the lambda and not from the test.
    const auto runAll = [&]() {
        for (int format : {int(ExportFormat::kCsv), int(ExportFormat::kExcel), int(ExportFormat::kXml)}) {
            SCOPED_TRACE(format);
            ASSERT_TRUE(program.writer.PrepareColumns(ExportKind::kClubs));
            program.UseJob(format, ExportKind::kClubs);
            // Emptied before each format, so that the check after the save speaks of this run
            // alone.
            program.writer.ResultFile.clear();
            if (format == ExportFormat::kXml) {
                program.writer.ExportKindDocument(ExportKind::kClubs);
                EXPECT_THROW(program.writer.SaveXml(), TExportError);
            } else {
                program.writer.ExportKindRows(ExportKind::kClubs);
                EXPECT_THROW(format == ExportFormat::kCsv ? program.writer.SaveCsv() : program.writer.SaveXls(),
                             TExportError);
            }
            EXPECT_TRUE(program.writer.ResultFile.isEmpty());
        }
    };
    {
        SCOPED_TRACE("read-only folder");
        // The older files have to be written while the folder still accepts new ones.
        writeOlder();
        TReadOnlyFolder readOnly;
        // Where the folder can't be made read-only the whole test is skipped, the part with the
        // full disk included.
        if (!readOnly.Set(folder))
            GTEST_SKIP() << readOnly.Why().toStdString();
        runAll();
        checkOlder();
    }
    // Clears away the nine files of the first part, so that the second starts from an empty
    // folder. This comes after the block above, because nothing can be deleted from a folder that
    // is still read-only.
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        QFile::remove(folder + name);
    {
        SCOPED_TRACE("full disk");
        TSmallDisk disk;
        // Mount returns the reason why it failed, and an empty text when the disk is in place.
        if (const QString why = disk.Mount(folder); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // The order counts: the older files belong on the small disk, so they follow the mount,
        // and they need room, so they come before the disk is filled.
        writeOlder();
        ASSERT_TRUE(disk.Fill());
        runAll();
        checkOlder();
    }
}

} // namespace
