// Excel exports as a spreadsheet program reads them (Python's xlrd): numbers
// are number cells, dates and times date cells, a person without birthday
// an empty cell; the CSV file of the same rows keeps its texts. And the
// progress of the track export: one step per track.

#include "test_export_tables_support.h"

#include "model/Club.h"
#include "model/Frequency.h"
#include "model/Host.h"
#include "model/PhaseSchemes.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "exchange/XlsFile.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

// xlrd's cell types.
constexpr int kXlrdEmpty = 0;
constexpr int kXlrdText = 1;
constexpr int kXlrdNumber = 2;
// A date is stored in a workbook as a plain number; xlrd calls it a date because of the cell's
// number format. A check for this type therefore tests the format the export sets as well as the
// value.
constexpr int kXlrdDate = 3;

// One cell as the script hands it over. The default is an empty cell, which TXlrdSheet::Cell()
// also returns for a place outside the sheet.
struct TXlrdCell {
    int Type = kXlrdEmpty;
    // A string for a text cell, a number for number and date cells; a date is its serial number.
    QJsonValue Value;
};

// A sheet as xlrd reads it; the first row is the header.
class TXlrdSheet {
public:
    std::vector<std::vector<TXlrdCell>> Rows;

    // Finds a column by its exact caption in the first row, the leftmost if there are several. A
    // sheet without rows or without the caption gives -1.
    int Column(const QString &caption) const
    {
        if (Rows.empty())
            return -1;
        for (size_t c = 0; c < Rows[0].size(); ++c)
            if (Rows[0][c].Value.toString() == caption)
                return int(c);
        return -1;
    }
    // Accepts the -1 of Column() and gives an empty cell for it. A check for a number, date or
    // text then fails as it should, but a check for an empty cell would pass, so tests that expect
    // one must first make sure that the column exists.
    TXlrdCell Cell(size_t row, int column) const
    {
        if (row >= Rows.size() || column < 0 || size_t(column) >= Rows[row].size())
            return {};
        return Rows[row][size_t(column)];
    }
};

// The serial number of a day as Excel counts it (from March 1900 on).
double XlrdSerialOfDay(const QDate &day) { return double(QDate(1899, 12, 30).daysTo(day)); }

// Exports the kinds to Excel workbooks and reads each with xlrd.
class TXlrdExports {
public:
    // Call Export() for each kind first, then Read() once, then look at the sheets. The program is
    // kept by reference and has to outlive this object.
    explicit TXlrdExports(TTablesProgram &program) : m_program(program) {}

    // Runs the kind into a workbook, kept under a name of its own (two
    // exports in one second share their file name).
    void Export(int kind)
    {
        // An ASSERT leaves only this method, not the test that called it, so callers have to ask
        // HasFatalFailure() after each call. The same goes for Read().
        ASSERT_TRUE(m_program.writer.PrepareColumns(kind)) << kind;
        // The writer is taken through a whole export by hand: the job is set, the export begun,
        // the rows are written, and SaveXls() leaves the path of the workbook in ResultFile, from
        // where it is moved away.
        m_program.UseJob(ExportFormat::kExcel, kind);
        m_program.writer.BeginExport();
        m_program.writer.ExportKindRows(kind);
        m_program.writer.SaveXls();
        const QString kept = m_dir.filePath(QStringLiteral("kind%1.xls").arg(kind));
        ASSERT_TRUE(QFile::rename(m_program.writer.ResultFile, kept)) << kind;
        // Entered only after the move has succeeded, so Read() is given no file that is missing.
        m_files[kind] = kept;
    }

    // Reads every exported workbook with xlrd.
    void Read()
    {
        const QString json = m_dir.filePath(QStringLiteral("xlrd.json"));
        // Each cell becomes a pair of type and value. The type is needed because JSON alone would
        // not tell a date from a number, or an empty cell from an empty text.
        const QString script = QStringLiteral(
            "import json, sys, xlrd\n"
            "out = {}\n"
            "for path in sys.argv[2:]:\n"
            "    sheet = xlrd.open_workbook(path).sheet_by_index(0)\n"
            "    out[path] = [[[sheet.cell_type(r, c), sheet.cell_value(r, c)] for c in range(sheet.ncols)]\n"
            "                 for r in range(sheet.nrows)]\n"
            "json.dump(out, open(sys.argv[1], 'w'))\n");
        QStringList arguments{QStringLiteral("-c"), script, json};
        // All the workbooks go into one Python run, which costs a single start of the interpreter.
        for (const auto &[kind, file] : m_files)
            arguments << file;
        QByteArray output;
        ASSERT_EQ(RunTool(SystemPython(), arguments, &output), 0)
            << "Debian's python3 with python3-xlrd is needed (./qor setup)\n" << output.toStdString();
        QFile file(json);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
        // The path given to the script is also the key of its result. A path that is missing there
        // leaves a sheet without rows.
        for (const auto &[kind, path] : m_files) {
            TXlrdSheet sheet;
            for (const QJsonValue &row : all.value(path).toArray()) {
                std::vector<TXlrdCell> cells;
                for (const QJsonValue &cell : row.toArray())
                    cells.push_back({cell.toArray().at(0).toInt(), cell.toArray().at(1)});
                sheet.Rows.push_back(cells);
            }
            m_sheets[kind] = sheet;
        }
    }

    // A kind that was not exported gives a new sheet without rows, not an error. References stay
    // valid when further kinds are added, as a std::map does not move its entries.
    const TXlrdSheet &Sheet(int kind) { return m_sheets[kind]; }

    // Every data row of the field's column is a number cell (xlrd: NUMBER).
    void ExpectNumbers(int kind, const QString &field)
    {
        const TXlrdSheet &sheet = Sheet(kind);
        // The caller names the field; the sheet is searched for the caption the program shows for
        // it.
        const int column = sheet.Column(m_program.Caption(field));
        ASSERT_GE(column, 0) << kind << " " << field.toStdString();
        // Without this a sheet holding only its header would pass, since the loop below would have
        // nothing to check.
        ASSERT_GT(sheet.Rows.size(), 1u) << kind;
        for (size_t r = 1; r < sheet.Rows.size(); ++r)
            EXPECT_EQ(sheet.Cell(r, column).Type, kXlrdNumber)
                << "kind " << kind << ", " << field.toStdString() << ", row " << r << ": "
                << sheet.Cell(r, column).Value.toVariant().toString().toStdString();
    }

private:
    TTablesProgram &m_program;
    // Removed from disk together with this object, the kept workbooks and the JSON file included.
    QTemporaryDir m_dir;
    std::map<int, QString> m_files;
    std::map<int, TXlrdSheet> m_sheets;
};

// Two persons, the second without birthday (the zero date), each with a
// registration; a team, a section, an organiser with a track and its
// scheme, a frequency.
class ExportTablesSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        const uint32_t section = program.AddSection(QStringLiteral("Tourenwagen"), QStringLiteral("TW"));
        const uint32_t team = program.Add<TQOR_Team>([](TQOR_Team &t) {
            t.SetNumber(7);
            t.SetName(QStringLiteral("Team Blau"));
        });
        const struct {
            const char *last;
            // The second birthday, 30.12.1899, is the day with serial number 0, which stands for
            // "no birthday".
            QDate birthday;
        } persons[] = {{"Ahrens", QDate(1990, 4, 5)}, {"Berg", QDate(1899, 12, 30)}};
        // The two registrations get 11 and 12, so their sum is 23 in whatever order they are
        // exported.
        uint32_t number = 11;
        for (const auto &p : persons) {
            const uint32_t person = program.Add<TQOR_User>([&](TQOR_User &u) {
                u.SetLastName(QString::fromUtf8(p.last));
                u.SetFirstName(QStringLiteral("X"));
                u.SetVisible(true);
                u.SetBirthday(QDateTime(p.birthday, QTime(0, 0)));
            });
            program.Add<TQOR_UserAdds>([&](TQOR_UserAdds &r) {
                r.SetUserId(person);
                r.SetSectionId(section);
                r.SetTeamId(team);
                r.SetPilotNr(number++);
                r.SetSynthesizer(true);
                r.SetModel(QStringLiteral("Mugen"));
                // The four slots get different values, 27001 to 27004, so that none of the
                // frequency columns is left without a number.
                for (int slot = 1; slot <= 4; ++slot)
                    r.SetFrequency(slot, 27000 + uint32_t(slot));
            });
        }
        // The organiser comes before the track and the track before its scheme, as each needs the
        // id that the previous Add returned.
        const uint32_t host = program.Add<TQOR_Host>([](TQOR_Host &h) { h.SetName(QStringLiteral("RC Nord")); });
        const uint32_t track = program.Add<TQOR_Track>([&](TQOR_Track &t) {
            t.SetHostId(host);
            t.SetTrackName(QStringLiteral("Lang"));
            t.SetTrackLength(320);
        });
        program.Add<TQOR_G_Scheme>([&](TQOR_G_Scheme &s) {
            s.SetTrackId(track);
            s.SetFreqDistance(20);
            s.SetOffTime(30);
            // Only the time counts, one and a half minutes. With the zero date in front the whole
            // value is 90 seconds as a fraction of a day.
            s.SetStartDelay(QDateTime(QDate(1899, 12, 30), QTime(0, 1, 30)));
        });
        program.Add<TQOR_Frequency>([](TQOR_Frequency &f) {
            f.SetChannel(5);
            f.SetFrequency(27045);
        });
        // Comes after the last Add, so the reload can take in all of the records above.
        program.ReloadMasterData();
    }

    TTablesProgram program;
};

TEST_F(ExportTablesSheet, NumbersAreNumberCellsAndNoBirthdayIsAnEmptyCell)
{
    TXlrdExports sheets(program);
    for (int kind : {ExportKind::kPersons, ExportKind::kRegistrations, ExportKind::kPersonsWithRegistrations,
                     ExportKind::kTeams, ExportKind::kSections, ExportKind::kTracks, ExportKind::kFrequencies}) {
        sheets.Export(kind);
        // Stops at the first export that failed; otherwise the loop would go on and Read() would
        // report errors that only follow from it.
        ASSERT_FALSE(HasFatalFailure());
    }
    sheets.Read();
    ASSERT_FALSE(HasFatalFailure());

    // Birthdays: a date cell of the day, or an empty cell.
    for (int kind : {ExportKind::kPersons, ExportKind::kPersonsWithRegistrations}) {
        SCOPED_TRACE(kind);
        const TXlrdSheet &sheet = sheets.Sheet(kind);
        // The header and the two persons.
        ASSERT_EQ(sheet.Rows.size(), 3u);
        const int last = sheet.Column(program.Caption(QStringLiteral("last_name")));
        const int birthday = sheet.Column(program.Caption(QStringLiteral("birthday")));
        // If the column were missing, each cell would come back empty and the check for the person
        // without birthday would pass for the wrong reason.
        ASSERT_GE(birthday, 0);
        for (size_t r = 1; r < sheet.Rows.size(); ++r) {
            const TXlrdCell cell = sheet.Cell(r, birthday);
            // The rows are told apart by the last name, so the test does not depend on the order
            // of the export.
            if (sheet.Cell(r, last).Value.toString() == QLatin1String("Ahrens")) {
                EXPECT_EQ(cell.Type, kXlrdDate);
                // Days are whole numbers, which a double holds exactly, so plain equality is
                // enough. 05.04.1990 is day 32968.
                EXPECT_EQ(cell.Value.toDouble(), XlrdSerialOfDay(QDate(1990, 4, 5)));
            } else {
                EXPECT_EQ(cell.Type, kXlrdEmpty) << cell.Value.toVariant().toString().toStdString();
            }
        }
        EXPECT_EQ(sheet.Cell(1, last).Type, kXlrdText);
    }
    // These are checked both in the list of registrations and in the one that joins persons with
    // them, because the two sheets are exported separately.
    for (const char *field : {"pilot_nr", "frequency_1", "frequency_4", "active_frequency", "car_id1", "agegroup",
                              "level", "skill"}) {
        sheets.ExpectNumbers(ExportKind::kRegistrations, QString::fromLatin1(field));
        sheets.ExpectNumbers(ExportKind::kPersonsWithRegistrations, QString::fromLatin1(field));
    }
    const TXlrdSheet &registrations = sheets.Sheet(ExportKind::kRegistrations);
    const int pilotNr = registrations.Column(program.Caption(QStringLiteral("pilot_nr")));
    // A column of numbers could still hold wrong ones; 11 + 12 = 23 checks the values without
    // relying on the order of the rows.
    EXPECT_EQ(registrations.Cell(1, pilotNr).Value.toDouble() + registrations.Cell(2, pilotNr).Value.toDouble(), 23);
    // Booleans stay the words, texts texts.
    const int synthesizer = registrations.Column(program.Caption(QStringLiteral("synthesizer")));
    EXPECT_EQ(registrations.Cell(1, synthesizer).Type, kXlrdText);
    EXPECT_EQ(registrations.Cell(1, synthesizer).Value.toString(), QStringLiteral("Ja"));
    EXPECT_EQ(registrations.Cell(1, registrations.Column(program.Caption(QStringLiteral("model")))).Type, kXlrdText);

    sheets.ExpectNumbers(ExportKind::kTeams, QStringLiteral("number"));
    sheets.ExpectNumbers(ExportKind::kSections, QStringLiteral("sortindex"));
    for (const char *field : {"track_length", "freq_distance", "off_time"})
        sheets.ExpectNumbers(ExportKind::kTracks, QString::fromLatin1(field));
    const TXlrdSheet &tracks = sheets.Sheet(ExportKind::kTracks);
    EXPECT_EQ(tracks.Cell(1, tracks.Column(program.Caption(QStringLiteral("track_length")))).Value.toDouble(), 320);
    const TXlrdCell delay = tracks.Cell(1, tracks.Column(program.Caption(QStringLiteral("start_delay"))));
    EXPECT_EQ(delay.Type, kXlrdDate);
    // The delay of 1:30 is 90 of the 86,400 seconds of a day, about 0.00104. A fraction like this
    // has no exact binary form, so the comparison allows a tiny rounding difference.
    EXPECT_DOUBLE_EQ(delay.Value.toDouble(), 90.0 / 86400.0);
    for (const char *field : {"channel", "frequency", "mirror_frequency_up", "mirror_frequency_down"})
        sheets.ExpectNumbers(ExportKind::kFrequencies, QString::fromLatin1(field));

    // The CSV file keeps its texts, the zero date among them.
    const auto lines = program.Csv(ExportKind::kPersons);
    ASSERT_EQ(lines.size(), 3u);
    // A missing caption gives -1, for which value() returns an empty text, so the comparison of
    // the birthdays fails and nothing is read out of range.
    const int birthday = int(lines[0].indexOf(program.Caption(QStringLiteral("birthday"))));
    QStringList birthdays{lines[1].value(birthday), lines[2].value(birthday)};
    // Sorting as text puts "05.04.1990" before "30.12.1899", whichever person the file lists
    // first.
    birthdays.sort();
    EXPECT_EQ(birthdays, (QStringList{QStringLiteral("05.04.1990"), QStringLiteral("30.12.1899")}));
}

// The event kinds: the rank, the numbers of the registrations, the
// association list's event number, day and year.
TEST(ExportTablesSheetEvent, EventKindsWriteNumbersAndDates)
{
    TTablesProgram program;
    program.StoreEvent();
    ASSERT_NE(program.Race().OpenEventKey(), 0u);
    // One participant without birthday.
    TQOR_User *nobody = program.MasterData().Users().Item(0);
    ASSERT_NE(nobody, nullptr);
    // Changed on the person in the loaded master data, after the event has been stored, so the
    // exports have to take the birthday from there for this test to see it.
    nobody->SetBirthday(QDateTime(QDate(1899, 12, 30), QTime(0, 0)));

    TXlrdExports sheets(program);
    for (int kind : {ExportKind::kParticipants, ExportKind::kFinalRanking, ExportKind::kAssociationResults}) {
        sheets.Export(kind);
        ASSERT_FALSE(HasFatalFailure());
    }
    sheets.Read();
    ASSERT_FALSE(HasFatalFailure());

    sheets.ExpectNumbers(ExportKind::kParticipants, QStringLiteral("pilot_nr"));
    sheets.ExpectNumbers(ExportKind::kParticipants, QStringLiteral("frequency_1"));
    const TXlrdSheet &participants = sheets.Sheet(ExportKind::kParticipants);
    const int last = participants.Column(program.Caption(QStringLiteral("last_name")));
    const int first = participants.Column(program.Caption(QStringLiteral("first_name")));
    const int birthday = participants.Column(program.Caption(QStringLiteral("birthday")));
    ASSERT_GE(birthday, 0);
    // Counts the empty birthdays, because the loop alone would also pass if the changed person did
    // not take part at all.
    int empty = 0;
    for (size_t r = 1; r < participants.Rows.size(); ++r) {
        const TXlrdCell cell = participants.Cell(r, birthday);
        // Both names have to match, so another participant who shares only the last name is still
        // expected to have a date.
        const bool isNobody = participants.Cell(r, last).Value.toString() == nobody->GetLastName() &&
                              participants.Cell(r, first).Value.toString() == nobody->GetFirstName();
        EXPECT_EQ(cell.Type, isNobody ? kXlrdEmpty : kXlrdDate) << "row " << r;
        empty += cell.Type == kXlrdEmpty ? 1 : 0;
    }
    EXPECT_GT(empty, 0) << "the person without birthday takes part";

    sheets.ExpectNumbers(ExportKind::kFinalRanking, QStringLiteral("ranking"));
    // The first data row stands for the winner and the first column for the rank, so this cell
    // must be 1.
    EXPECT_EQ(sheets.Sheet(ExportKind::kFinalRanking).Cell(1, 0).Value.toDouble(), 1);

    const TXlrdSheet &association = sheets.Sheet(ExportKind::kAssociationResults);
    ASSERT_GT(association.Rows.size(), 1u);
    const QDate start = program.Race().raceManager->GetCurrentEvent().GetStartDate().date();
    // These columns are looked up by the literal headings of the association list, without going
    // through Caption() as the other kinds do.
    const int run = association.Column(QStringLiteral("Lauf"));
    const int day = association.Column(QStringLiteral("Datum"));
    const int year = association.Column(QString::fromUtf8("G\u00fcltig f\u00fcr"));
    EXPECT_EQ(association.Cell(1, run).Type, kXlrdNumber);
    EXPECT_EQ(association.Cell(1, run).Value.toDouble(), program.Race().raceManager->GetCurrentEvent().GetEventNumber());
    EXPECT_EQ(association.Cell(1, day).Type, kXlrdDate);
    EXPECT_EQ(association.Cell(1, day).Value.toDouble(), XlrdSerialOfDay(start));
    EXPECT_EQ(association.Cell(1, year).Type, kXlrdNumber);
    // The year of the event's start is a plain number such as 2026, not a date cell.
    EXPECT_EQ(association.Cell(1, year).Value.toDouble(), start.year());
}

// Two organisers, the first with three tracks, one without any, the last
// with one: four tracks, four steps, in CSV and XML alike.
TEST(ExportTablesTrackSteps, EveryTrackIsOneStep)
{
    TTablesProgram program;
    // The organiser without tracks stands in the middle, so a step counted per organiser, or one
    // left out after an empty organiser, would change the result.
    const struct {
        const char *name;
        int tracks;
    } hosts[] = {{"RC Nord", 3}, {"RC Mitte", 0}, {"RC Sued", 1}};
    for (const auto &h : hosts) {
        const uint32_t host = program.Add<TQOR_Host>([&](TQOR_Host &o) { o.SetName(QString::fromUtf8(h.name)); });
        for (int t = 0; t < h.tracks; ++t)
            program.Add<TQOR_Track>([&](TQOR_Track &track) {
                track.SetHostId(host);
                track.SetTrackName(QStringLiteral("Bahn %1").arg(t + 1));
            });
    }
    program.ReloadMasterData();
    ASSERT_EQ(program.MasterData().Hosts().Count(), 3);

    for (int format : {ExportFormat::kCsv, ExportFormat::kXml}) {
        SCOPED_TRACE(format);
        // Made anew for each format, so the steps of the CSV run are not counted again for XML.
        std::vector<std::pair<int, int>> progress;
        std::vector<int> counter;
        // The callbacks hold references to the two local vectors, so they may not be called after
        // this round of the loop; ClearEvents() at its end takes them off.
        program.writer.OnProgress = [&](int position, int maximum) { progress.emplace_back(position, maximum); };
        program.writer.OnCounter = [&](int count) { counter.push_back(count); };
        program.writer.Reset();
        ASSERT_TRUE(program.writer.PrepareColumns(ExportKind::kTracks));
        // Both hold the four tracks; the CSV file has its header line in addition, which makes
        // five.
        if (format == ExportFormat::kCsv)
            EXPECT_EQ(program.Csv(ExportKind::kTracks).size(), 5u);
        else
            EXPECT_EQ(program.Xml(ExportKind::kTracks).size(), 4u);
        // 3 + 0 + 1 tracks give four steps. The position counts from 0, so the last step is 3 and
        // equals the maximum, while the counter below gives the number of tracks and ends at 4.
        ASSERT_EQ(progress.size(), 4u);
        for (const auto &step : progress)
            EXPECT_EQ(step.second, 3);
        EXPECT_EQ(progress.back().first, 3);
        ASSERT_FALSE(counter.empty());
        EXPECT_EQ(counter.back(), 4);
        program.writer.ClearEvents();
    }
}

// The display patterns of the settings as Excel number formats, and the
// serial numbers of days around Excel's phantom 29.02.1900.
TEST(XlsSheetFormats, PatternsAndSerialsFollowExcel)
{
    // In the display pattern NN means minutes and a slash stands for the date separator:
    // "YYYY/MM/DD" with '-' has to give yyyy\-mm\-dd. Separators and the letters of quoted text
    // come out with a backslash before each, so Excel shows them literally. A pattern without any
    // date or time part gives an empty format.
    const struct {
        const char *display;
        char dateSeparator;
        const char *excel;
    } patterns[] = {
        {"DD.MM.YYYY", '.', R"(dd\.mm\.yyyy)"},
        {"HH:NN:SS", '.', R"(hh\:mm\:ss)"},
        {"YYYY/MM/DD", '-', R"(yyyy\-mm\-dd)"},
        {"d/m/yy", '/', R"(d\/m\/yy)"},
        {"hh:nn am/pm", '.', R"(hh\:mm AM/PM)"},
        {"'Tag' dd", '.', R"(\T\a\g dd)"},
        {"abc", '.', ""},
        {"", '.', ""},
    };
    for (const auto &p : patterns)
        EXPECT_EQ(TXlsWriter::ExcelPattern(QString::fromLatin1(p.display), QLatin1Char(p.dateSeparator),
                                           QLatin1Char(':')),
                  QString::fromLatin1(p.excel))
            << p.display;

    // Excel counts a 29.02.1900 that never was, so day 60 is skipped: 28.02.1900 is 59 and
    // 01.03.1900 is 61. Counting from 30.12.1899 is right only from March on; for 01.01.1900 it
    // gives 2, where Excel has 1.
    const struct {
        QDate day;
        double serial;
    } serials[] = {{QDate(1900, 1, 1), 1},      {QDate(1900, 2, 28), 59},     {QDate(1900, 3, 1), 61},
                   {QDate(1990, 4, 5), 32968}, {QDate(2026, 5, 1), 46143}};
    for (const auto &s : serials)
        EXPECT_EQ(TXlsWriter::SerialOfDate(s.day), std::optional<double>(s.serial)) << s.day.toString().toStdString();
    // The zero date and an invalid date have no serial number, so the result is nullopt and not 0,
    // which Excel would show as a date.
    EXPECT_EQ(TXlsWriter::SerialOfDate(QDate(1899, 12, 30)), std::nullopt);
    EXPECT_EQ(TXlsWriter::SerialOfDate(QDate()), std::nullopt);
}

} // namespace
