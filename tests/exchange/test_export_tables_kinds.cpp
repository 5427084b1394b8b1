// The table kinds of the export: which rows and columns each writes, and the
// value forms of the table files (display) against the XML table file
// (typed).

#include "test_export_tables_support.h"

#include "model/Club.h"
#include "model/Host.h"
#include "model/PhaseSchemes.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"

#include <gtest/gtest.h>

namespace {

// Three persons, the second hidden, each with one registration in one
// section; a club, a team.
class ExportTablesPersons : public ::testing::Test {
protected:
    // Stores the master data for all tests of this fixture. Section, club and team come first
    // because persons and registrations refer to them by key.
    void SetUp() override
    {
        section = program.AddSection(QStringLiteral("Tourenwagen"), QStringLiteral("TW"));
        club = program.Add<TQOR_Club>([](TQOR_Club &c) {
            c.SetInitial(QStringLiteral("MSC"));
            c.SetName(QStringLiteral("MSC Nord"));
        });
        team = program.Add<TQOR_Team>([](TQOR_Team &t) {
            t.SetNumber(7);
            t.SetInitial(QStringLiteral("TI"));
            t.SetName(QStringLiteral("Team Blau"));
            t.SetZovov(true);
        });
        // The two visible persons differ in the synthesizer flag, so the exported rows show both
        // values of a boolean column.
        const struct {
            const char *last;
            const char *first;
            bool visible;
            bool synthesizer;
        } persons[] = {{"Ahrens", "Anna", true, true}, {"Berg", "Bodo", false, true}, {"Cordes", "Clara", true, false}};
        // Each person gets a hundred of their own and each slot adds its number: Ahrens has 101 to
        // 104, Berg 201 to 204, Cordes 301 to 304. A frequency in the output thus tells both the
        // person and the slot it came from.
        uint32_t frequency = 100;
        for (const auto &p : persons) {
            const uint32_t person = program.Add<TQOR_User>([&](TQOR_User &u) {
                u.SetLastName(QString::fromUtf8(p.last));
                u.SetFirstName(QString::fromUtf8(p.first));
                u.SetVisible(p.visible);
                u.SetClubId(club);
                u.SetBirthday(QDateTime(QDate(1990, 4, 5), QTime(0, 0)));
                // Person and registration carry opposite licence flags and codes with different
                // prefixes, P- and R-, so a test can tell from the value which of the two was
                // exported.
                u.SetIsLicenced(true);
                u.SetLicCode(QStringLiteral("P-") + QString::fromUtf8(p.last));
            });
            program.Add<TQOR_UserAdds>([&](TQOR_UserAdds &r) {
                r.SetUserId(person);
                r.SetSectionId(section);
                r.SetTeamId(team);
                r.SetSynthesizer(p.synthesizer);
                r.SetIsLicenced(false);
                r.SetLicCode(QStringLiteral("R-") + QString::fromUtf8(p.last));
                for (int slot = 1; slot <= 4; ++slot)
                    r.SetFrequency(slot, frequency + uint32_t(slot));
            });
            frequency += 100;
        }
        program.ReloadMasterData();
        // The hidden person is in the list the export walks.
        program.MasterData().Users().LoadHidden();
        // With only two persons in the list the checks for the hidden one would pass without
        // proving anything, so the tests don't start unless all three are loaded.
        ASSERT_EQ(program.MasterData().Users().Count(), 3);
    }

    TTablesProgram program;
    uint32_t section = 0;
    uint32_t club = 0;
    uint32_t team = 0;
};

// Runs the three kinds that walk over persons as CSV and as XML. The hidden person must appear in
// neither, yet still move the progress and the counter on.
TEST_F(ExportTablesPersons, HiddenPersonIsLeftOutButCounted)
{
    // Three persons less the hidden one leave two rows in each kind.
    const struct {
        int kind;
        int rows;
    } cases[] = {{ExportKind::kPersons, 2},
                 {ExportKind::kRegistrations, 2},
                 {ExportKind::kPersonsWithRegistrations, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<std::pair<int, int>> progress;
        std::vector<int> counter;
        QStringList status;
        program.writer.OnProgress = [&](int position, int maximum) { progress.emplace_back(position, maximum); };
        program.writer.OnCounter = [&](int count) { counter.push_back(count); };
        program.writer.OnStatus = [&](const QString &text) { status << text; };
        // The counter is expected to end at 3 in every pass, so the count of one kind must not run
        // on into the next.
        program.writer.Reset();
        ASSERT_TRUE(program.writer.PrepareColumns(c.kind));
        const auto lines = program.Csv(c.kind);
        ASSERT_EQ(int(lines.size()), 1 + c.rows);
        // Starts behind the header and searches the whole row, because the kinds don't show the
        // name in the same column.
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_FALSE(lines[i].join(u'|').contains(QStringLiteral("Berg"))) << lines[i].join(u'|').toStdString();
        // Every person was a step, the hidden one too.
        ASSERT_EQ(progress.size(), 3u);
        EXPECT_EQ(progress.back(), std::make_pair(3, 3));
        ASSERT_FALSE(counter.empty());
        EXPECT_EQ(counter.back(), 3);
        // The registrations report themselves under a text of their own; the other two kinds share
        // one.
        const QString expected = c.kind == ExportKind::kRegistrations ? QStringLiteral("Exporting \"Pilotdata\"")
                                                                      : QStringLiteral("Exporting \"Userdata\"");
        EXPECT_TRUE(status.contains(expected)) << status.join(u'|').toStdString();

        // The callbacks are still attached during the XML run, but what they collected has been
        // checked by now, so the further entries do no harm.
        program.writer.Reset();
        const auto records = program.Xml(c.kind);
        EXPECT_EQ(int(records.size()), c.rows);
        for (const TXmlRecord &record : records) {
            // The element that names the person depends on the kind: last_name where the person's
            // own columns are written, user_id with last and first name in one text where only a
            // link is. Each is checked where it is present.
            if (HasElement(record, QStringLiteral("last_name"))) {
                EXPECT_NE(ElementText(record, QStringLiteral("last_name")), QStringLiteral("Berg"));
            }
            if (HasElement(record, QStringLiteral("user_id"))) {
                EXPECT_FALSE(ElementText(record, QStringLiteral("user_id")).startsWith(QStringLiteral("Berg")));
            }
        }
        // Detaches the callbacks before the lists they refer to go out of scope at the end of the
        // pass.
        program.writer.ClearEvents();
    }
}

// Pins down the column order of the combined kind, which differs between the two formats: CSV puts
// the section code in front of the name, XML has it in fourteenth place, behind the columns of the
// person and the links to mechanic and team.
TEST_F(ExportTablesPersons, PersonsWithRegistrationsStartWithTheSectionCode)
{
    ASSERT_TRUE(program.writer.PrepareColumns(ExportKind::kPersonsWithRegistrations));
    const auto lines = program.Csv(ExportKind::kPersonsWithRegistrations);
    ASSERT_EQ(lines.size(), 3u);
    const QStringList &header = lines[0];
    // CSV and XML carry the same number of columns, 49; the XML side is checked further down.
    EXPECT_EQ(header.size(), 49) << header.join(u'|').toStdString();
    EXPECT_EQ(header.value(0), program.Caption(QStringLiteral("section_id")));
    EXPECT_EQ(header.value(1), program.Caption(QStringLiteral("last_name")));
    EXPECT_EQ(header.value(2), program.Caption(QStringLiteral("first_name")));
    EXPECT_EQ(lines[1].value(0), QStringLiteral("TW"));
    EXPECT_EQ(lines[1].value(1), QStringLiteral("Ahrens"));
    EXPECT_EQ(lines[1].value(2), QStringLiteral("Anna"));
    // user_id is no column of this kind.
    EXPECT_FALSE(header.contains(program.Caption(QStringLiteral("user_id"))));

    // XML: the person's columns, mech_id, team_id, section_id, then the rest
    // of the registration.
    const auto records = program.Xml(ExportKind::kPersonsWithRegistrations);
    EXPECT_EQ(program.rootName, QStringLiteral("userdata"));
    ASSERT_EQ(records.size(), 2u);
    QStringList names;
    for (const auto &element : records[0])
        names << element.first;
    // The first eleven names belong to the person and are followed by the three links. The last
    // two open the rest of the registration and show where the licence columns stand.
    const QStringList start{QStringLiteral("last_name"),        QStringLiteral("first_name"),
                            QStringLiteral("address_street_nr"), QStringLiteral("address_zip_code"),
                            QStringLiteral("address_location"),  QStringLiteral("address_country"),
                            QStringLiteral("phone"),             QStringLiteral("email"),
                            QStringLiteral("birthday"),          QStringLiteral("block_nr"),
                            QStringLiteral("club_id"),           QStringLiteral("mech_id"),
                            QStringLiteral("team_id"),           QStringLiteral("section_id"),
                            QStringLiteral("is_licenced"),       QStringLiteral("lic_code")};
    // Only the first 16 names are compared one by one. The last name and the total are checked
    // separately, so a column added or lost in between still shows.
    EXPECT_EQ(names.mid(0, start.size()), start) << names.join(u' ').toStdString();
    EXPECT_EQ(names.last(), QStringLiteral("comment"));
    EXPECT_EQ(names.size(), 49);
    // The birthday is stored with a time of day, but only the date is written.
    EXPECT_EQ(ElementText(records[0], QStringLiteral("birthday")), QStringLiteral("05.04.1990"));
    // Persons name their club by its short name.
    EXPECT_EQ(ElementText(records[0], QStringLiteral("club_id")), QStringLiteral("MSC"));
    // Teams are named by their full name and not by their short one, which would be TI.
    EXPECT_EQ(ElementText(records[0], QStringLiteral("team_id")), QStringLiteral("Team Blau"));
}

// Exports the same registration under different licence modes and tells from the prefix of the
// code whether the person's or the registration's licence was used.
TEST_F(ExportTablesPersons, LicenceColumnsFollowTheLicenceMode)
{
    // Mode 1: the person's licence, mode 2: the registration's. Kind 4
    // always shows the registration's own.
    const struct {
        int mode;
        int kind;
        const char *code;
        const char *licenced;
    } cases[] = {
        {1, ExportKind::kPersonsWithRegistrations, "P-Ahrens", "Ja"},
        {2, ExportKind::kPersonsWithRegistrations, "R-Ahrens", "Nein"},
        {1, ExportKind::kRegistrations, "R-Ahrens", "Nein"},
    };
    for (const auto &c : cases) {
        // Joins mode and kind into one number for the failure message: mode 1 with kind 4 shows as
        // 104.
        SCOPED_TRACE(c.mode * 100 + c.kind);
        // The mode is set in the race configuration before the columns are prepared and the rows
        // written. It stays set after a case, so each case sets its own.
        program.Race().config->LicenceMode = c.mode;
        ASSERT_TRUE(program.writer.PrepareColumns(c.kind));
        const auto lines = program.Csv(c.kind);
        ASSERT_EQ(lines.size(), 3u);
        // The columns are looked up by caption because their position depends on the kind. A
        // caption that isn't there gives -1, which the checks below stop.
        const int code = int(lines[0].indexOf(program.Caption(QStringLiteral("lic_code"))));
        const int licenced = int(lines[0].indexOf(program.Caption(QStringLiteral("is_licenced"))));
        ASSERT_GE(code, 0);
        ASSERT_GE(licenced, 0);
        EXPECT_EQ(lines[1].value(code), QString::fromUtf8(c.code));
        EXPECT_EQ(lines[1].value(licenced), QString::fromUtf8(c.licenced));
    }
}

// Compares the two value forms of the same registrations: words for a reader in CSV, 1 and 0 in
// XML. The link to the person has the same form in both.
TEST_F(ExportTablesPersons, BooleansAreWordsInCsvAndDigitsInXml)
{
    ASSERT_TRUE(program.writer.PrepareColumns(ExportKind::kRegistrations));
    const auto lines = program.Csv(ExportKind::kRegistrations);
    ASSERT_EQ(lines.size(), 3u);
    const int synthesizer = int(lines[0].indexOf(program.Caption(QStringLiteral("synthesizer"))));
    ASSERT_GE(synthesizer, 0);
    // The first row is Ahrens with the flag set. The second is Cordes without it, since Berg is
    // hidden and takes up no row.
    EXPECT_EQ(lines[1].value(synthesizer), QStringLiteral("Ja"));
    EXPECT_EQ(lines[2].value(synthesizer), QStringLiteral("Nein"));
    // user_id: last name, the link delimiter, first name.
    const int user = int(lines[0].indexOf(program.Caption(QStringLiteral("user_id"))));
    ASSERT_GE(user, 0);
    EXPECT_EQ(lines[1].value(user), QStringLiteral("Ahrens,Anna"));

    const auto records = program.Xml(ExportKind::kRegistrations);
    EXPECT_EQ(program.rootName, QStringLiteral("user_adds"));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(ElementText(records[0], QStringLiteral("synthesizer")), QStringLiteral("1"));
    EXPECT_EQ(ElementText(records[1], QStringLiteral("synthesizer")), QStringLiteral("0"));
    EXPECT_EQ(ElementText(records[0], QStringLiteral("user_id")), QStringLiteral("Ahrens,Anna"));
}

// Takes a column out in the middle of the table and checks that its caption and its values go
// together, in each CSV line and in each XML record.
TEST_F(ExportTablesPersons, UntickedColumnIsGoneFromCsvAndEveryXmlRecord)
{
    for (int kind : {int(ExportKind::kRegistrations), int(ExportKind::kPersonsWithRegistrations)}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(program.writer.PrepareColumns(kind));
        // The full number of columns, read before the untick, so that each line can be expected to
        // have exactly one field fewer.
        const int columns = program.writer.Grid().GetFieldCount();
        program.Untick(QStringLiteral("frequency_2"));
        const auto lines = program.Csv(kind);
        ASSERT_EQ(lines.size(), 3u);
        for (const QStringList &line : lines)
            EXPECT_EQ(line.size(), columns - 1);
        EXPECT_FALSE(lines[0].contains(program.Caption(QStringLiteral("frequency_2"))));
        const int third = int(lines[0].indexOf(program.Caption(QStringLiteral("frequency_3"))));
        ASSERT_GE(third, 0);
        // The value is slot 3 of Ahrens, 100 + 3. If the caption alone were dropped and the value
        // stayed, the fields would no longer match their captions and a neighbouring value would
        // show up here.
        EXPECT_EQ(lines[1].value(third), QStringLiteral("103"));
        EXPECT_EQ(lines[2].value(third), QStringLiteral("303"));

        const auto records = program.Xml(kind);
        ASSERT_EQ(records.size(), 2u);
        for (const TXmlRecord &record : records) {
            EXPECT_FALSE(HasElement(record, QStringLiteral("frequency_2")));
            EXPECT_TRUE(HasElement(record, QStringLiteral("frequency_1")));
        }
        EXPECT_EQ(ElementText(records[0], QStringLiteral("frequency_3")), QStringLiteral("103"));
        EXPECT_EQ(ElementText(records[1], QStringLiteral("frequency_3")), QStringLiteral("303"));
    }
    // Unticking section_id takes only that element out.
    ASSERT_TRUE(program.writer.PrepareColumns(ExportKind::kPersonsWithRegistrations));
    // The columns were prepared anew just above, so section_id is the only one missing now and the
    // record has 49 - 1 = 48 elements.
    program.Untick(QStringLiteral("section_id"));
    const auto records = program.Xml(ExportKind::kPersonsWithRegistrations);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(HasElement(records[0], QStringLiteral("section_id")));
    EXPECT_EQ(records[0].size(), 48u);
}

// Runs the same export twice without preparing the columns in between: the rows have to start
// afresh, while the choice of columns has to stay.
TEST_F(ExportTablesPersons, SecondRunDoesNotRepeatTheRowsOfTheFirst)
{
    ASSERT_TRUE(program.writer.PrepareColumns(ExportKind::kPersons));
    program.Untick(QStringLiteral("email"));
    const auto first = program.Csv(ExportKind::kPersons);
    const auto second = program.Csv(ExportKind::kPersons);
    // The header and two visible persons. If the second run added to the rows of the first, it
    // would have five lines and the comparison below would fail.
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(second, first);
    // The user's marks outlive the run.
    EXPECT_FALSE(program.writer.Grid().FindExportField(QStringLiteral("email"))->Export);
}

// Asks for a stop from within the first progress call and expects the walk to end with
// TExportCancelled before it reports a second step.
TEST_F(ExportTablesPersons, CancelEndsTheWalkAtTheNextItem)
{
    for (int kind : {int(ExportKind::kPersons), int(ExportKind::kPersonsWithRegistrations)}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(program.writer.PrepareColumns(kind));
        program.UseJob(ExportFormat::kCsv, kind);
        // A stop request left over from before would end the run ahead of its first step, so it is
        // withdrawn first.
        program.writer.ClearStop();
        int steps = 0;
        program.writer.OnProgress = [&](int, int) {
            // The request only takes effect when the walk gets to the next item; the item being
            // reported is still finished.
            if (++steps == 1)
                program.writer.RequestStop();
        };
        EXPECT_THROW(program.writer.ExportKindRows(kind), TExportCancelled);
        EXPECT_EQ(steps, 1);
        program.writer.ClearEvents();
        // The second kind uses the same writer and must not find the stop of the first.
        program.writer.ClearStop();
        // The exception leaves ExportKindRows before any save is called, so no file may have
        // appeared.
        EXPECT_TRUE(program.ExportFiles().isEmpty());
    }
}

// The team has the short name TI in the master data, but neither format may show it: the CSV row
// doesn't contain it, and the XML element is there without text.
TEST_F(ExportTablesPersons, TeamInitialIsAlwaysEmpty)
{
    ASSERT_TRUE(program.writer.PrepareColumns(ExportKind::kTeams));
    const auto lines = program.Csv(ExportKind::kTeams);
    ASSERT_EQ(lines.size(), 2u);
    const int number = int(lines[0].indexOf(program.Caption(QStringLiteral("number"))));
    ASSERT_GE(number, 0);
    EXPECT_EQ(lines[1].value(number), QStringLiteral("7"));
    // The search covers the whole row and is case-sensitive, so the name Team Blau doesn't set it
    // off.
    EXPECT_FALSE(lines[1].join(u'|').contains(QStringLiteral("TI")));

    const auto records = program.Xml(ExportKind::kTeams);
    EXPECT_EQ(program.rootName, QStringLiteral("team"));
    ASSERT_EQ(records.size(), 1u);
    // An empty text alone could also mean that the element is missing. The flag tells the two
    // apart, and here the element has to be present.
    bool found = false;
    EXPECT_EQ(ElementText(records[0], QStringLiteral("initial"), &found), QString());
    EXPECT_TRUE(found);
    EXPECT_EQ(ElementText(records[0], QStringLiteral("name")), QStringLiteral("Team Blau"));
    EXPECT_EQ(ElementText(records[0], QStringLiteral("number")), QStringLiteral("7"));
    EXPECT_EQ(ElementText(records[0], QStringLiteral("zovov")), QStringLiteral("1"));
}

// An organiser with two tracks, the first with a scheme of its own.
TEST(ExportTablesTracks, TrackWithoutSchemeShowsTheDefaultsInCsvAndNothingInXml)
{
    TTablesProgram program;
    const uint32_t host = program.Add<TQOR_Host>([](TQOR_Host &h) {
        h.SetInitial(QStringLiteral("RCN"));
        h.SetName(QStringLiteral("RC Nord"));
    });
    // The key is kept because the scheme below is tied to this track; the second track gets no
    // scheme and needs no key.
    const uint32_t withScheme = program.Add<TQOR_Track>([&](TQOR_Track &t) {
        t.SetHostId(host);
        t.SetTrackName(QStringLiteral("Lang"));
        t.SetTrackLength(320);
    });
    program.Add<TQOR_Track>([&](TQOR_Track &t) {
        t.SetHostId(host);
        t.SetTrackName(QStringLiteral("Kurz"));
        t.SetTrackLength(140);
    });
    program.Add<TQOR_G_Scheme>([&](TQOR_G_Scheme &s) {
        s.SetTrackId(withScheme);
        s.SetFreqDistance(20);
        s.SetCountFirstLapQT(true);
        s.SetCountFirstLapF(false);
        s.SetOffTime(30); // seconds, kept in milliseconds
        // The delay is held as a time of day on a fixed date. Only the time is exported, so this
        // one reads 00:01:30.
        s.SetStartDelay(QDateTime(QDate(1899, 12, 30), QTime(0, 1, 30)));
    });
    program.ReloadMasterData();

    ASSERT_TRUE(program.writer.PrepareColumns(ExportKind::kTracks));
    const auto lines = program.Csv(ExportKind::kTracks);
    ASSERT_EQ(lines.size(), 3u);
    // The exact column order of the kind. The first three fields belong to the track itself, those
    // from index 3 on to its scheme, and the XML check below relies on this split.
    const QStringList fields{QStringLiteral("host_id"),          QStringLiteral("track_name"),
                             QStringLiteral("track_length"),     QStringLiteral("freq_distance"),
                             QStringLiteral("count_first_lap_qt"), QStringLiteral("count_first_lap_f"),
                             QStringLiteral("off_time"),         QStringLiteral("start_delay")};
    QStringList header;
    for (const QString &field : fields)
        header << program.Caption(field);
    EXPECT_EQ(lines[0], header);
    // The first row shows the values of the scheme set above. The second belongs to the track
    // without one and shows the defaults: distance 10, both first laps not counted, 10 seconds off
    // time and a start delay of two minutes.
    const QStringList expected[] = {
        {QStringLiteral("RC Nord"), QStringLiteral("Lang"), QStringLiteral("320"), QStringLiteral("20"),
         QStringLiteral("Ja"), QStringLiteral("Nein"), QStringLiteral("30"), QStringLiteral("00:01:30")},
        {QStringLiteral("RC Nord"), QStringLiteral("Kurz"), QStringLiteral("140"), QStringLiteral("10"),
         QStringLiteral("Nein"), QStringLiteral("Nein"), QStringLiteral("10"), QStringLiteral("00:02:00")},
    };
    std::vector<QStringList> rows(lines.begin() + 1, lines.end());
    // The test doesn't depend on the order in which the tracks are written. Sorted by name, Kurz
    // comes before Lang, so the expected rows are compared crosswise below.
    std::sort(rows.begin(), rows.end(), [](const QStringList &a, const QStringList &b) { return a[1] < b[1]; });
    EXPECT_EQ(rows[0], expected[1]);
    EXPECT_EQ(rows[1], expected[0]);

    const auto records = program.Xml(ExportKind::kTracks);
    EXPECT_EQ(program.rootName, QStringLiteral("track"));
    ASSERT_EQ(records.size(), 2u);
    for (const TXmlRecord &record : records) {
        const bool hasScheme = ElementText(record, QStringLiteral("track_name")) == QStringLiteral("Lang");
        // Without a scheme the elements are left out altogether, so a reader of the XML file can
        // tell a track with no scheme from one that happens to have the default values.
        for (const QString &field : fields.mid(3))
            EXPECT_EQ(HasElement(record, field), hasScheme) << field.toStdString();
        if (hasScheme) {
            EXPECT_EQ(ElementText(record, QStringLiteral("count_first_lap_qt")), QStringLiteral("1"));
            EXPECT_EQ(ElementText(record, QStringLiteral("start_delay")), QStringLiteral("00:01:30"));
        }
    }
}

// Kinds over plain master lists: their root, row count and one value each.
TEST(ExportTablesMaster, PlainKindsWriteOneRecordPerItem)
{
    TTablesProgram program;
    program.Add<TQOR_Club>([](TQOR_Club &c) {
        c.SetInitial(QStringLiteral("MSC"));
        // The name holds characters that have a meaning in XML. They have to come back unchanged
        // from the XML file and appear as they are in the CSV file.
        c.SetName(QStringLiteral("a<b & c>d"));
        c.SetCountry(QStringLiteral("D"));
        c.SetZovov(false);
    });
    program.AddSection(QStringLiteral("Elektro"), QStringLiteral("EL"));
    program.Add<TQOR_Country>([](TQOR_Country &c) {
        c.SetCode0(QStringLiteral("DE"));
        c.SetName(QStringLiteral("Deutschland"));
    });
    program.ReloadMasterData();

    // Clubs and sections are each checked once with a text and once with a boolean, which is where
    // the two formats differ: 0 in XML, Nein in CSV.
    const struct {
        int kind;
        const char *root;
        const char *field;
        const char *xml;
        const char *csv;
    } cases[] = {
        {ExportKind::kClubs, "clubs", "clubname", "a<b & c>d", "a<b & c>d"},
        {ExportKind::kClubs, "clubs", "zovov", "0", "Nein"},
        {ExportKind::kSections, "sections", "section_code", "EL", "EL"},
        {ExportKind::kSections, "sections", "lic_required", "0", "Nein"},
        {ExportKind::kCountries, "country_code", "name", "Deutschland", "Deutschland"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        const QString field = QString::fromUtf8(c.field);
        ASSERT_TRUE(program.writer.PrepareColumns(c.kind));
        const auto lines = program.Csv(c.kind);
        // The program holds one club, one section and one country, so each kind gives the header
        // and a single row.
        ASSERT_EQ(lines.size(), 2u);
        const int column = int(lines[0].indexOf(program.Caption(field)));
        ASSERT_GE(column, 0);
        EXPECT_EQ(lines[1].value(column), QString::fromUtf8(c.csv));
        const auto records = program.Xml(c.kind);
        // The root element is named by the kind and needn't match its caption or constant: the
        // countries are written under country_code.
        EXPECT_EQ(program.rootName, QString::fromUtf8(c.root));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(ElementText(records[0], field), QString::fromUtf8(c.xml));
    }
}

} // namespace
