// The program's own files, imported into a fresh program folder, give
// back every value they carry, whatever the texts hold: "&amp;" and other
// texts that look like XML entities, "<", control characters (U+0001 and
// U+0008 also first in a text of a table file) and U+FFFE, umlauts and the program's own
// escape forms as plain text. Clubs, organisers, tracks and persons travel
// as CSV files, Excel workbooks and XML table files through
// the real export and import paths (the CSV and Excel files paired by the
// import wizard's Auto match); an event travels as the program's archive.

#include "CsvImportFixture.h"
#include "ExportFixture.h"

#include "model/Club.h"
#include "model/Host.h"
#include "model/PhaseSchemes.h"
#include "model/Track.h"
#include "model/User.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>

namespace ownfiles {

// The awkward texts; `control` is what the file form can carry of control
// characters, and `atStart` whether a text may begin with them (the
// archive's documents, in the older form, drop them there as blanks).
QStringList AwkwardTexts(const QString &control, bool atStart)
{
    QStringList texts = {
        QStringLiteral("Tom &amp; Jerry"),
        QStringLiteral("&lt;x&gt; &#65; &quot;"),
        QStringLiteral("a<b & c>d </name>"),
        QStringLiteral("Ctrl") + control + QStringLiteral("Zeichen"),
        QStringLiteral("Jörg Müller-Öhlschläger, Straße"),
        QStringLiteral("@3C @40 _x0001_ _x005F_ u_x005F_v mail@example.org"),
    };
    texts << (atStart ? control.right(2) : QString()) + QStringLiteral("Anfang") + QChar(0xFFFE);
    return texts;
}

// The control characters and non-characters a name may hold: a file of
// every kind carries them. (A value reaches the database with them from an
// XML file's "_x0001_", say.)
QString Controls()
{
    return QString(QChar(0x0001)) + QStringLiteral("\t") + QChar(0x001F) + QChar(0xFFFE) + QChar(0x0008) +
           QChar(0x0001);
}

// The i-th awkward text, made unique by its number.
QString Awkward(const QStringList &texts, int i)
{
    return texts[i % texts.size()] + QStringLiteral(" ") + QString::number(i);
}

// Rows of a query as lines, sorted.
QStringList Sorted(TImportProgram &program, const QString &sql)
{
    QStringList rows = QueryRowLines(program.Engine(), sql);
    rows.sort();
    return rows;
}

const QString kHostRows = QStringLiteral(
    "SELECT name, ifnull(adresse, ''), ifnull(ort, ''), ifnull(kontakt, ''), ifnull(phone, ''), "
    "ifnull(email, ''), ifnull(web, ''), ifnull(country, '') FROM host");
const QString kTrackRows = QStringLiteral(
    "SELECT h.name, t.track_name, t.track_length, ifnull(g.off_time, ''), ifnull(g.freq_distance, ''), "
    "ifnull(g.count_first_lap_qt, ''), ifnull(g.count_first_lap_f, ''), "
    "ifnull(round(g.start_delay * 86400), '') FROM track t JOIN host h ON h.\"key\" = t.host_id "
    "LEFT JOIN g_scheme g ON g.track_id = t.\"key\"");
const QString kPersonRows = QStringLiteral(
    "SELECT last_name, first_name, ifnull(address_street_nr, ''), ifnull(address_zip_code, ''), "
    "ifnull(address_location, ''), ifnull(address_country, ''), ifnull(phone, ''), ifnull(email, ''), "
    "round(ifnull(birthday, 0), 6), ifnull(is_licenced, 0), ifnull(lic_code, ''), ifnull(lic_add_on, ''), "
    "ifnull(lic_country_code, ''), ifnull(lic_licenser, '') FROM users WHERE visible = 1");
const QString kClubRows = QStringLiteral("SELECT clubname, ifnull(clubort, '') FROM clubs");

// The rows the query gives now and did not give before.
QStringList Added(const QStringList &now, const QStringList &before)
{
    QStringList added;
    for (const QString &row : now) {
        if (!before.contains(row))
            added << row;
    }
    return added;
}

// ---- Table files ----------------------------------------------------------------------

// Two clubs, two organisers (the first without an initial, which the organiser file
// writes in its first column), a track of each (one lock time of 55 s, a
// whole number of seconds above 50), three persons; every text awkward.
void StoreTableData(TExportProgram &program, const QStringList &texts)
{
    int n = 0;
    for (int i = 0; i < 2; ++i) {
        program.Add<TQOR_Club>([&](TQOR_Club &c) {
            c.SetName(Awkward(texts, n++));
            c.SetLocation(Awkward(texts, n++));
        });
    }
    std::vector<uint32_t> hosts;
    for (int i = 0; i < 2; ++i) {
        hosts.push_back(program.Add<TQOR_Host>([&](TQOR_Host &h) {
            h.SetInitial(i == 0 ? QString() : QStringLiteral("RCB"));
            h.SetName(Awkward(texts, n++));
            h.SetAddress(Awkward(texts, n++));
            h.SetLocation(Awkward(texts, n++));
            h.SetContact(Awkward(texts, n++));
            h.SetPhone(Awkward(texts, n++));
            h.SetEmail(Awkward(texts, n++));
            h.SetWeb(Awkward(texts, n++));
            h.SetCountry(Awkward(texts, n++));
        }));
    }
    const uint16_t lockTimes[] = {55000, 2500};
    for (int i = 0; i < 2; ++i) {
        const uint32_t track = program.Add<TQOR_Track>([&](TQOR_Track &t) {
            t.SetHostId(hosts[size_t(i)]);
            t.SetTrackName(Awkward(texts, n++));
            t.SetTrackLength(int16_t(150 + i));
        });
        program.Add<TQOR_G_Scheme>([&](TQOR_G_Scheme &s) {
            s.SetTrackId(track);
            s.SetOffTime(lockTimes[i]);
            s.SetFreqDistance(uint32_t(20 + i));
            s.SetCountFirstLapQT(i == 0);
            s.SetCountFirstLapF(i == 1);
            s.SetStartDelay(DurationFromSeconds(90 + i));
        });
    }
    for (int i = 0; i < 3; ++i) {
        program.Add<TQOR_User>([&](TQOR_User &u) {
            u.SetLastName(Awkward(texts, n++));
            u.SetFirstName(Awkward(texts, n++));
            u.SetStreet(Awkward(texts, n++));
            u.SetZipCode(QStringLiteral("2410%1").arg(i));
            u.SetLocation(Awkward(texts, n++));
            u.SetCountry(Awkward(texts, n++));
            u.SetPhone(Awkward(texts, n++));
            u.SetEmail(Awkward(texts, n++));
            u.SetBirthday(QDateTime(QDate(1980 + i, 3, 1 + i), QTime(0, 0)));
            u.SetIsLicenced(i != 1);
            u.SetLicCode(Awkward(texts, n++));
            u.SetLicAddOn(Awkward(texts, n++));
            u.SetLicCountryCode(QStringLiteral("DE"));
            u.SetLicLicenser(Awkward(texts, n++));
            u.SetVisible(true);
        });
    }
    program.ReloadMasterData();
}

struct TOwnFileCase {
    const char *name;
    int format; // ExportFormat::kCsv, kExcel, kXml or kArchive (an event archive)
};

void PrintTo(const TOwnFileCase &c, std::ostream *out) { *out << c.name; }

class OwnFilesRoundTrip : public ::testing::TestWithParam<TOwnFileCase> {};

// Exports the table kind from the program and imports the file into the
// fresh one, as the wizards do.
::testing::AssertionResult CarryTable(TExportProgram &program, TExportProgram &fresh, int format, int exportKind,
                                      int dataKind)
{
    if (!program.RunTableExport(format, exportKind))
        return ::testing::AssertionFailure() << "export of kind " << exportKind
                                             << " failed: " << program.LastError().toStdString();
    const QString file = program.Manager().ExportFactory().ResultFile;
    if (!QFileInfo::exists(file))
        return ::testing::AssertionFailure() << "no file " << file.toStdString();
    // Each file under a name of its own: the next export of the same second
    // would overwrite it.
    const QString kept = program.ExportFolder() + QStringLiteral("kind%1-").arg(exportKind) + QFileInfo(file).fileName();
    QFile::remove(kept);
    if (!QFile::rename(file, kept))
        return ::testing::AssertionFailure() << "cannot keep " << file.toStdString();
    if (format == ExportFormat::kXml) {
        // Any XML reader takes the file.
        QByteArray output;
        const QString script = QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                                              "print(len(ET.parse(sys.argv[1]).getroot()))\n");
        if (RunTool(SystemPython(), {QStringLiteral("-c"), script, kept}, &output) != 0)
            return ::testing::AssertionFailure() << "python3 cannot read " << kept.toStdString() << ":\n"
                                                 << output.toStdString();
        return fresh.ImportFile(kept, ImportKind::kXml);
    }
    TDataImport job = TableJob(kept, format == ExportFormat::kCsv ? ImportKind::kCsv : ImportKind::kExcel, dataKind);
    if (!fresh.Manager().PrepareImport(&job))
        return ::testing::AssertionFailure() << "the import cannot read " << kept.toStdString() << ": "
                                             << fresh.Manager().Factory().PrepareError().toStdString();
    TGridData &grid = fresh.Manager().Factory().Grid();
    FieldMatching::AutoMatch(grid.Columns(), grid.Matches());
    if (!fresh.Manager().RunImport(&job))
        return ::testing::AssertionFailure() << "the import of " << kept.toStdString()
                                             << " failed: " << fresh.Manager().LastError().toStdString();
    return ::testing::AssertionSuccess();
}

void ExpectTablesCarried(int format)
{
    const QStringList texts = AwkwardTexts(Controls(), true);
    TExportProgram program;
    StoreTableData(program, texts);
    const QStringList clubs = Sorted(program, kClubRows);
    const QStringList hosts = Sorted(program, kHostRows);
    const QStringList tracks = Sorted(program, kTrackRows);
    const QStringList persons = Sorted(program, kPersonRows);
    ASSERT_EQ(clubs.size(), 2);
    ASSERT_EQ(hosts.size(), 2);
    ASSERT_EQ(tracks.size(), 2);
    ASSERT_EQ(persons.size(), 3);

    TExportProgram fresh;
    fresh.ReloadMasterData();
    const QStringList clubsBefore = Sorted(fresh, kClubRows);
    const QStringList hostsBefore = Sorted(fresh, kHostRows);
    const QStringList tracksBefore = Sorted(fresh, kTrackRows);
    const QStringList personsBefore = Sorted(fresh, kPersonRows);

    ASSERT_TRUE(CarryTable(program, fresh, format, ExportKind::kClubs, CsvDataKind::kClubs));
    // The organisers before the tracks: the track file names its organiser.
    ASSERT_TRUE(CarryTable(program, fresh, format, ExportKind::kHosts, CsvDataKind::kHosts));
    fresh.ReloadMasterData();
    ASSERT_TRUE(CarryTable(program, fresh, format, ExportKind::kTracks, CsvDataKind::kTracks));
    ASSERT_TRUE(CarryTable(program, fresh, format, ExportKind::kPersons, CsvDataKind::kPersons));

    const QStringList freshClubs = Added(Sorted(fresh, kClubRows), clubsBefore);
    const QStringList freshHosts = Added(Sorted(fresh, kHostRows), hostsBefore);
    const QStringList freshTracks = Added(Sorted(fresh, kTrackRows), tracksBefore);
    const QStringList freshPersons = Added(Sorted(fresh, kPersonRows), personsBefore);
    EXPECT_TRUE(freshClubs == clubs) << RowsDiff(clubs, freshClubs);
    EXPECT_TRUE(freshHosts == hosts) << RowsDiff(hosts, freshHosts);
    EXPECT_TRUE(freshTracks == tracks) << RowsDiff(tracks, freshTracks);
    EXPECT_TRUE(freshPersons == persons) << RowsDiff(persons, freshPersons);
}

// ---- The event archive ------------------------------------------------------------------

// Every person, club, organiser and track of the populated program with an
// event gets awkward texts.
void MakeEventTextsAwkward(TExportProgram &program, const QStringList &texts)
{
    TCore_MasterData &data = program.MasterData();
    int n = 0;
    for (int i = 0; i < data.Users().Count(); ++i) {
        TQOR_User &person = *data.Users().Item(i);
        person.SetLastName(Awkward(texts, n++));
        person.SetFirstName(Awkward(texts, n++));
        person.SetStreet(Awkward(texts, n++));
        person.SetLocation(Awkward(texts, n++));
        person.Update();
    }
    for (int i = 0; i < data.Clubs().Count(); ++i) {
        TQOR_Club &club = *data.Clubs().Item(i);
        club.SetName(Awkward(texts, n++));
        club.SetLocation(Awkward(texts, n++));
        club.Update();
    }
    for (int i = 0; i < data.Hosts().Count(); ++i) {
        TQOR_Host &host = *data.Hosts().Item(i);
        host.SetName(Awkward(texts, n++));
        host.SetAddress(Awkward(texts, n++));
        host.Update();
        for (int t = 0; t < host.GetTrackCount(); ++t) {
            TQOR_Track &track = *host.GetTrack(t);
            track.SetTrackName(Awkward(texts, n++));
            track.Update();
        }
    }
    program.ReloadMasterData();
}

void ExpectEventCarried()
{
    const QStringList texts = AwkwardTexts(Controls(), false);
    QTemporaryDir store;
    ASSERT_TRUE(store.isValid());
    QString archive;
    QStringList persons, clubs, hosts, tracks;
    {
        TExportProgram program;
        program.Populate();
        program.StoreEvent();
        MakeEventTextsAwkward(program, texts);
        persons = Sorted(program, kPersonRows);
        clubs = Sorted(program, kClubRows);
        hosts = Sorted(program, kHostRows);
        tracks = Sorted(program, kTrackRows);
        auto job = program.EventJob(false);
        ASSERT_TRUE(program.RunExport(*job)) << program.LastError().toStdString();
        const QString written = FindResultFile(program.ExportFolder(), QStringLiteral("QOR Event Export"));
        ASSERT_FALSE(written.isEmpty());
        archive = store.filePath(QStringLiteral("event.arv"));
        ASSERT_TRUE(QFile::copy(written, archive));
    }

    TExportProgram fresh;
    fresh.ReloadMasterData();
    const QStringList personsBefore = Sorted(fresh, kPersonRows);
    const QStringList clubsBefore = Sorted(fresh, kClubRows);
    const QStringList hostsBefore = Sorted(fresh, kHostRows);
    const QStringList tracksBefore = Sorted(fresh, kTrackRows);
    ASSERT_TRUE(fresh.ImportFile(archive));

    // The archive carries the event's own persons, clubs, organiser and
    // tracks: each of them comes back with every value as it was.
    const struct {
        const char *what;
        QStringList source, before, sql;
    } tables[] = {
        {"persons", persons, personsBefore, {kPersonRows}},
        {"clubs", clubs, clubsBefore, {kClubRows}},
        {"organisers", hosts, hostsBefore, {kHostRows}},
        {"tracks", tracks, tracksBefore, {kTrackRows}},
    };
    for (const auto &table : tables) {
        const QStringList added = Added(Sorted(fresh, table.sql.front()), table.before);
        EXPECT_FALSE(added.isEmpty()) << table.what;
        QStringList changed;
        for (const QString &row : added) {
            if (!table.source.contains(row))
                changed << row;
        }
        EXPECT_TRUE(changed.isEmpty()) << table.what << " not as written:\n" << changed.join(u'\n').toStdString()
                                       << "\nwritten:\n" << table.source.join(u'\n').toStdString();
    }
}

TEST_P(OwnFilesRoundTrip, FreshProgramGetsEveryValueAsWritten)
{
    const TOwnFileCase &kind = GetParam();
    if (kind.format == ExportFormat::kArchive)
        ExpectEventCarried();
    else
        ExpectTablesCarried(kind.format);
}

INSTANTIATE_TEST_SUITE_P(Files, OwnFilesRoundTrip,
                         ::testing::Values(TOwnFileCase{"Csv", ExportFormat::kCsv},
                                           TOwnFileCase{"Excel", ExportFormat::kExcel},
                                           TOwnFileCase{"Xml", ExportFormat::kXml},
                                           TOwnFileCase{"EventArchive", ExportFormat::kArchive}),
                         [](const ::testing::TestParamInfo<TOwnFileCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace ownfiles
