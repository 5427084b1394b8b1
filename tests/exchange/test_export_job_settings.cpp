// The export job: its defaults and target folder, which parts and tables it
// takes, the settings it copies from an event, and the archive index
// "Export.ini" it writes, byte for byte and as the import reads it back.

#include "ImportFixture.h"

#include "common/Clock.h"
#include "exchange/DataExport.h"
#include "exchange/DataImport.h"
#include "model/Event.h"
#include "model/Parameter.h"
#include "race/RaceConfig.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTime>

#include <memory>
#include <vector>

namespace {

// Noon-side time on purpose irrelevant: the index shows dates without a time, so of this moment
// only the day, written 05.03.2026, reaches the expected values.
const QDateTime kCreated(QDate(2026, 3, 5), QTime(10, 30, 0));

// Builds the expected bytes independently of the job, so that a wrong byte order or a missing mark
// in the index shows up as a difference. The two bytes FF FE are the little-endian byte order
// mark; "A" alone would become FF FE 41 00.
QByteArray Utf16WithMark(const QString &text)
{
    // Without further flags the encoder writes no byte order mark of its own, which is why the
    // mark is put in front by hand and appears just once.
    QStringEncoder encoder(QStringEncoder::Utf16LE);
    return QByteArray("\xFF\xFE", 2) + QByteArray(encoder.encode(text));
}

// Gives each test a program folder from the base fixture, a clock that stands still and a way to
// make jobs. Settings in program.services that a test needs, such as the program version, are set
// before NewJob is called.
class ExportJobTest : public TImportFixture {
protected:
    // No test hands this clock to a job, yet a new job's dates are expected to be its day. It is a
    // member so that it is in place before a test body makes its first job and stays until the
    // body is done.
    TFixedWallClock wallClock{kCreated};

    std::unique_ptr<TDataExport> NewJob() { return std::make_unique<TDataExport>(program.services); }

    // Every part and event setting away from its default.
    static void FillEverything(TDataExport &job)
    {
        // Pairs of DataCount and DataFiles in the order of TArchivePart, so {4000, 12} is
        // EventData. EventReport, ReportTemplates and MediaConfiguration have a row count of 0
        // because the index writes 0 for them; another number here would make the comparison after
        // the import fail.
        const int counts[kArchivePartCount][2] = {{57, 9}, {12, 4}, {300, 3}, {4000, 12},
                                                  {0, 7},  {0, 4},  {0, 2},   {20, 2}};
        for (int i = 0; i < kArchivePartCount; ++i) {
            // One part, ChampionshipData, stays off while it still gets its counts 12 and 4. The
            // index has to write Enabled=0 and keep both numbers, which shows that they do not
            // depend on the switch.
            job.Parts[size_t(i)].Enabled = i != 1;
            job.Parts[size_t(i)].DataCount = counts[i][0];
            job.Parts[size_t(i)].DataFiles = counts[i][1];
        }
        // This one number is written twice: as Database in [Metadata] and as Version in
        // [MasterData].
        job.MasterDataVersion = 105;
        TArchiveEventInfo &e = job.Event;
        e.EventKey = 7;
        // Nineteen digits do not fit into 32 bits, and a double would round them, so a detour
        // through either type on the way out or back would change the text.
        e.IdentKey = QStringLiteral("1234567890123456789");
        e.IsTemplate = true;
        e.Version = 3;
        // The umlaut needs a real encoding, and the characters < and & must come out as they are:
        // the index is plain key=value text and knows no markup escapes.
        e.EventName = QStringLiteral("Großer Preis a<b & c");
        e.Sports = 6;
        e.BlockName = QStringLiteral("DMC");
        e.EventType = 2;
        e.EventTypeName = QStringLiteral("Lauf");
        e.EventNumber = 4;
        e.ReportVersion = 1;
        e.ReportPrefix = QStringLiteral("GP");
        e.FileName = QStringLiteral("logo.png");
        e.OverrideLogo = true;
        e.RaceDirector = QStringLiteral("Anna Ämter");
        e.Timekeeper = QStringLiteral("Tim");
        e.SportCommission = QStringLiteral("Sven");
        e.TechnicalInspector = QStringLiteral("Tina");
        // The value holds an equals sign itself. The line becomes "CustomField=a=b", and a reader
        // has to split it at the first sign only; the link further down has the same trait.
        e.CustomField = QStringLiteral("a=b");
        e.HostKey = 3;
        e.TranspoderSetKey = 2;
        e.StartDate = QDate(2026, 6, 13);
        e.EndDate = QDate(2026, 6, 14);
        e.Activated = true;
        e.Registration = true;
        e.OpenRegistration = QDate(2026, 4, 1);
        e.CloseRegistration = QDate(2026, 6, 1);
        e.TransferClubs = true;
        // Off between switches that are on, as Paypal is below, so that the 0 in the index cannot
        // come from a neighbouring field.
        e.TransferTeams = false;
        e.Waitinglist = true;
        e.ShowWaitinglist = true;
        e.MaxRegistrations = 80;
        e.AccountRequired = true;
        e.Paypal = false;
        e.EntryFee = 25;
        e.Currency = QStringLiteral("EUR");
        e.SectionEntryFee = true;
        e.LimitBySection = true;
        e.CustomerLink = QStringLiteral("https://example.org/race?id=7");
    }
};

// Compares field by field with EXPECT_EQ, which goes on after a difference, so one run lists all
// the fields that differ. The list is kept by hand: a field added to TArchiveEventInfo is not
// compared until it gets its line here.
void ExpectEventEqual(const TArchiveEventInfo &a, const TArchiveEventInfo &b)
{
// The macro turns the field name into text for the failure message, as two equal-looking numbers
// would not tell which field they belong to. It is undefined again after the list.
#define QOR_EXPECT_FIELD(name) EXPECT_EQ(a.name, b.name) << #name
    QOR_EXPECT_FIELD(EventKey);
    QOR_EXPECT_FIELD(IdentKey);
    QOR_EXPECT_FIELD(IsTemplate);
    QOR_EXPECT_FIELD(Version);
    QOR_EXPECT_FIELD(EventName);
    QOR_EXPECT_FIELD(BlockName);
    QOR_EXPECT_FIELD(EventTypeName);
    QOR_EXPECT_FIELD(ReportPrefix);
    QOR_EXPECT_FIELD(FileName);
    QOR_EXPECT_FIELD(RaceDirector);
    QOR_EXPECT_FIELD(Timekeeper);
    QOR_EXPECT_FIELD(SportCommission);
    QOR_EXPECT_FIELD(TechnicalInspector);
    QOR_EXPECT_FIELD(CustomField);
    QOR_EXPECT_FIELD(Sports);
    QOR_EXPECT_FIELD(EventType);
    QOR_EXPECT_FIELD(EventNumber);
    QOR_EXPECT_FIELD(ReportVersion);
    QOR_EXPECT_FIELD(HostKey);
    QOR_EXPECT_FIELD(TranspoderSetKey);
    QOR_EXPECT_FIELD(OverrideLogo);
    QOR_EXPECT_FIELD(StartDate);
    QOR_EXPECT_FIELD(EndDate);
    QOR_EXPECT_FIELD(Activated);
    QOR_EXPECT_FIELD(Registration);
    QOR_EXPECT_FIELD(TransferClubs);
    QOR_EXPECT_FIELD(TransferTeams);
    QOR_EXPECT_FIELD(Waitinglist);
    QOR_EXPECT_FIELD(ShowWaitinglist);
    QOR_EXPECT_FIELD(AccountRequired);
    QOR_EXPECT_FIELD(Paypal);
    QOR_EXPECT_FIELD(SectionEntryFee);
    QOR_EXPECT_FIELD(LimitBySection);
    QOR_EXPECT_FIELD(OpenRegistration);
    QOR_EXPECT_FIELD(CloseRegistration);
    QOR_EXPECT_FIELD(MaxRegistrations);
    QOR_EXPECT_FIELD(EntryFee);
    QOR_EXPECT_FIELD(Currency);
    QOR_EXPECT_FIELD(CustomerLink);
#undef QOR_EXPECT_FIELD
}

// ---- Defaults and the target folder ------------------------------------------------------

TEST_F(ExportJobTest, NewJobHasItsDefaultsAndTheIndexShowsTheDayOfCreation)
{
    // The job is left untouched, so what follows are the values of the constructor alone.
    auto job = NewJob();
    EXPECT_EQ(job->ExportKind, 3);
    EXPECT_EQ(job->Format, 3);
    EXPECT_EQ(job->Event.MaxRegistrations, 120);
    EXPECT_EQ(job->Event.Version, 0);
    EXPECT_EQ(job->MasterDataVersion, 0);
    EXPECT_FALSE(job->Configuration);
    for (const TExportPart &part : job->Parts) {
        EXPECT_FALSE(part.Enabled);
        EXPECT_EQ(part.DataCount, 0);
        EXPECT_EQ(part.DataFiles, 0);
    }
    // The event dates are not left invalid but start on the clock's day, which is why the index of
    // a job without an event still has real dates to write.
    for (const QDate &date :
         {job->Event.StartDate, job->Event.EndDate, job->Event.OpenRegistration, job->Event.CloseRegistration})
        EXPECT_EQ(date, kCreated.date());
    EXPECT_EQ(job->TargetFolder(), program.Root() + QStringLiteral("Export/"));

    // Skips the two bytes of the mark and counts the rest in units of two bytes: a text of n units
    // takes 2 + 2n bytes, and (2 + 2n - 2) / 2 gives n again. The temporary arrays live to the end
    // of the statement, and fromUtf16 copies out of them before that.
    const QString index = QString::fromUtf16(reinterpret_cast<const char16_t *>(job->IndexBytes().constData() + 2),
                                             (job->IndexBytes().size() - 2) / 2);
    for (const char *key : {"StartDate", "EndDate", "OpenRegistration", "CloseRegistration"})
        EXPECT_TRUE(index.contains(QString::fromLatin1(key) + QStringLiteral("=05.03.2026\r\n"))) << key;
    // The line end belongs to the search text, so that a longer number such as 1200 would not pass
    // for 120.
    EXPECT_TRUE(index.contains(QStringLiteral("MaxRegistrations=120\r\n")));
}

// Reset puts the single values, the parts and the event back, but leaves the chosen tables and
// section keys as they are. Everything is moved away from its default first, since a Reset that
// did nothing would otherwise pass.
TEST_F(ExportJobTest, ResetRestoresTheDefaultsButKeepsTheLists)
{
    auto job = NewJob();
    FillEverything(*job);
    job->ExportKind = 12;
    job->Format = 1;
    job->Configuration = true;
    job->ChampionshipKey = 4;
    job->SelectedTables << QStringLiteral("users");
    job->SelectedSectionKeys << 5;
    job->Reset();
    EXPECT_EQ(job->ExportKind, 3);
    EXPECT_EQ(job->Format, 3);
    EXPECT_FALSE(job->Configuration);
    EXPECT_EQ(job->ChampionshipKey, 0u);
    EXPECT_FALSE(job->Part(TArchivePart::EventData).Enabled);
    EXPECT_EQ(job->Part(TArchivePart::EventData).DataCount, 0);
    EXPECT_TRUE(job->Event.IdentKey.isEmpty());
    EXPECT_FALSE(job->Event.IsTemplate);
    EXPECT_EQ(job->Event.MaxRegistrations, 120);
    EXPECT_EQ(job->SelectedTables, QStringList{QStringLiteral("users")});
    EXPECT_EQ(job->SelectedSectionKeys, QList<uint32_t>{5});
}

TEST_F(ExportJobTest, SetTargetFolderKeepsATrailingSeparator)
{
    auto job = NewJob();
    const QString folder = program.Root() + QStringLiteral("Out");
    QDir().mkpath(folder);
    // A folder without a separator gets one, a folder that has one gets no second, and an empty
    // text stays empty. Adding a slash to the empty text would make it "/", the root of the file
    // system.
    const std::vector<std::pair<QString, QString>> cases = {
        {folder, folder + u'/'},
        {folder + u'/', folder + u'/'},
        {QString(), QString()},
    };
    for (const auto &[given, stored] : cases) {
        job->SetTargetFolder(given);
        EXPECT_EQ(job->TargetFolder(), stored) << given.toStdString();
    }
    // Relies on the last case of the loop, which left the target folder empty. A case added after
    // it would change what is checked here.
    EXPECT_FALSE(job->TargetFolderExists());
    job->SetTargetFolder(folder);
    EXPECT_TRUE(job->TargetFolderExists());
    // Setting a folder neither creates it nor refuses it; that it is missing shows only when
    // TargetFolderExists is asked.
    job->SetTargetFolder(folder + QStringLiteral("/missing"));
    EXPECT_FALSE(job->TargetFolderExists());
}

// The target folder travels from one job to the next through the race configuration: it is found
// there once the first job is gone, and the next job starts from it if the folder still exists.
TEST_F(ExportJobTest, NextJobStartsWhereTheLastOneWasAimed)
{
    // A local object that the services only point to. It must outlive the jobs made here, and the
    // pointer has to be taken back before the test ends.
    TCore_RaceConfig raceConfig(program.Root());
    program.services.RaceConfig = &raceConfig;
    const QString elsewhere = program.Root() + QStringLiteral("Elsewhere");
    QDir().mkpath(elsewhere);

    auto first = NewJob();
    EXPECT_EQ(first->TargetFolder(), program.Root() + QStringLiteral("Export/"));
    first->SetTargetFolder(elsewhere);
    // Ends the job's life here, before the configuration is read, so the check also holds for a
    // path that is stored as late as the destructor.
    first.reset();
    EXPECT_EQ(raceConfig.GetExportPath(), elsewhere + u'/');

    auto second = NewJob();
    EXPECT_EQ(second->TargetFolder(), elsewhere + u'/');
    second.reset();

    // A configured folder that went away: the next job starts in Export/.
    ASSERT_TRUE(QDir(elsewhere).removeRecursively());
    auto third = NewJob();
    EXPECT_EQ(third->TargetFolder(), program.Root() + QStringLiteral("Export/"));
    // The job goes first, then the pointer: a job destroyed after the configuration was taken away
    // could no longer store its folder. The program belongs to the fixture and outlives the local
    // configuration, so it must not keep a pointer to it.
    third.reset();
    program.services.RaceConfig = nullptr;
}

// ---- What the job takes -------------------------------------------------------------

TEST_F(ExportJobTest, IsReadyNeedsAnExistingFolderAndAnEnabledPart)
{
    // The folder is really made, so that in the cases using it the answer depends on the parts
    // alone.
    const QString existing = program.Root() + QStringLiteral("Out");
    QDir().mkpath(existing);
    struct Case {
        const char *what;
        QString folder;
        int part; // -1: none
        bool configuration;
        bool expected;
    };
    // One enabled part is enough, whichever of the eight it is. The Configuration switch does not
    // count as a part, and an enabled part does not make up for a folder that is missing or empty.
    const std::vector<Case> cases = {
        {"nothing enabled", existing, -1, false, false},
        {"only the Configuration switch", existing, -1, true, false},
        {"only ReportTemplates", existing, int(TArchivePart::ReportTemplates), false, true},
        {"MasterData", existing, int(TArchivePart::MasterData), false, true},
        {"ChampionshipData", existing, int(TArchivePart::ChampionshipData), false, true},
        {"AddOnData", existing, int(TArchivePart::AddOnData), false, true},
        {"EventData", existing, int(TArchivePart::EventData), false, true},
        {"EventReport", existing, int(TArchivePart::EventReport), false, true},
        {"MediaConfiguration", existing, int(TArchivePart::MediaConfiguration), false, true},
        {"LogEvent", existing, int(TArchivePart::LogEvent), false, true},
        {"missing folder", existing + QStringLiteral("/missing"), int(TArchivePart::MasterData), true, false},
        {"empty folder", QString(), int(TArchivePart::MasterData), false, false},
    };
    for (const Case &c : cases) {
        // A fresh job for each case, because a part enabled in one case would stay enabled and
        // make the later ones ready.
        auto job = NewJob();
        job->SetTargetFolder(c.folder);
        job->Configuration = c.configuration;
        if (c.part >= 0)
            job->Parts[size_t(c.part)].Enabled = true;
        EXPECT_EQ(job->IsReady(), c.expected) << c.what;
    }
}

TEST_F(ExportJobTest, IsTableSelectedByMode)
{
    auto job = NewJob();
    job->SelectedTables << QStringLiteral("users") << QStringLiteral("clubs");
    struct Case {
        QString table;
        int mode;
        bool expected;
    };
    // In mode 0 the list decides, without regard to upper and lower case, so "USERS" matches
    // "users". Modes 1 and 2 take a table that is not in the list. Modes 5, 18 and -1 refuse even
    // a listed one, so an unknown mode means no table.
    const std::vector<Case> cases = {
        {"USERS", 0, true}, {"users", 0, true},  {"Clubs", 0, true},    {"team", 0, false},
        {"", 0, false},     {"team", 1, true},   {"anything", 2, true}, {"users", 5, false},
        {"users", 18, false}, {"users", -1, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(job->IsTableSelected(c.table, c.mode), c.expected)
            << c.table.toStdString() << " mode " << c.mode;
}

TEST_F(ExportJobTest, CopyEventSettingsTakesEveryIndexValueOfAStoredEvent)
{
    const uint32_t key = program.Add<TQOR_Event>([](TQOR_Event &e) {
        e.SetEventName(QStringLiteral("Großer Preis"));
        e.SetSports(6);
        // Goes in with blanks and in small letters and is expected as "GP" in the job: on the way
        // it is trimmed and put into capitals.
        e.SetReportPrefix(QStringLiteral(" gp "));
        e.SetReportVersion(2);
        e.SetLogo(true);
        // The picture's size has no place in the archive's event settings; only the file name is
        // expected back.
        e.SetLogoFile(QStringLiteral("logo.png"), QSize(240, 60));
        e.SetBlock(QStringLiteral("DMC"));
        e.SetEventType(3);
        e.SetEventTypeName(QStringLiteral("Lauf"));
        e.SetEventNumber(4);
        // Arrives in the job under another name, as Activated, next to Registration, which keeps
        // its own.
        e.SetZovov(true);
        e.SetRegistration(true);
        // The job keeps only the day. The times of this and the next line, 8:00 and 20:00, are
        // dropped, as are those of the start and end of the event.
        e.SetOpenRegistration(QDateTime(QDate(2026, 4, 1), QTime(8, 0)));
        e.SetCloseRegistration(QDateTime(QDate(2026, 6, 1), QTime(20, 0)));
        e.SetTransferClubs(true);
        e.SetTransferTeams(true);
        e.SetWaitingList(true);
        e.SetShowWaitingList(true);
        e.SetMaxRegistrations(80);
        e.SetLimitBySection(true);
        e.SetAccountRequired(true);
        e.SetPayPal(true);
        e.SetEntryFee(25);
        e.SetCurrency(QStringLiteral("EUR"));
        e.SetSectionEntryFee(true);
        e.SetCustomerLink(QStringLiteral("https://example.org"));
        e.SetHostId(3);
        e.SetDates(QDateTime(QDate(2026, 6, 13), QTime(9, 0)), QDateTime(QDate(2026, 6, 14), QTime(18, 0)));
        e.SetVersion(5);
        e.SetRaceDirector(QStringLiteral("Rita"));
        e.SetTimekeeper(QStringLiteral("Tim"));
        e.SetSportCommission(QStringLiteral("Sven"));
        e.SetTechnicalInspector(QStringLiteral("Tina"));
        e.SetCustomField(QStringLiteral("Feld"));
    });
    // Makes the services load again, so that the event found by its key comes from the store and
    // not from the object filled above.
    program.ReloadServices();
    const TQOR_Event *stored = program.MasterData().Events().FindByKey(key);
    ASSERT_NE(stored, nullptr);
    // The foreign key becomes the IdentKey as decimal text. With 0 the comparison below would say
    // little about where the value came from.
    ASSERT_NE(stored->GetForeignKey(), 0);

    auto job = NewJob();
    // Set before the copy, so that a copy that replaced the whole event settings would be noticed.
    job->Event.IsTemplate = true;
    job->CopyEventSettings(*stored);

    TArchiveEventInfo expected;
    expected.EventKey = int32_t(key);
    expected.IdentKey = QString::number(stored->GetForeignKey());
    expected.IsTemplate = true; // not the event's to change
    expected.Version = 5;
    expected.EventName = QStringLiteral("Großer Preis");
    expected.Sports = 6;
    expected.ReportPrefix = QStringLiteral("GP");
    expected.ReportVersion = 2;
    expected.OverrideLogo = true;
    expected.FileName = QStringLiteral("logo.png");
    expected.BlockName = QStringLiteral("DMC");
    expected.EventType = 3;
    expected.EventTypeName = QStringLiteral("Lauf");
    expected.EventNumber = 4;
    expected.Activated = expected.Registration = true;
    expected.OpenRegistration = QDate(2026, 4, 1);
    expected.CloseRegistration = QDate(2026, 6, 1);
    expected.TransferClubs = expected.TransferTeams = expected.Waitinglist = expected.ShowWaitinglist = true;
    expected.MaxRegistrations = 80;
    expected.LimitBySection = expected.AccountRequired = expected.Paypal = expected.SectionEntryFee = true;
    expected.EntryFee = 25;
    expected.Currency = QStringLiteral("EUR");
    expected.CustomerLink = QStringLiteral("https://example.org");
    expected.HostKey = 3;
    // The event above sets no transponder set, so the expected value is read from the stored event
    // instead of being written out.
    expected.TranspoderSetKey = int32_t(stored->GetTransponderSetId());
    expected.StartDate = QDate(2026, 6, 13);
    expected.EndDate = QDate(2026, 6, 14);
    expected.RaceDirector = QStringLiteral("Rita");
    expected.Timekeeper = QStringLiteral("Tim");
    expected.SportCommission = QStringLiteral("Sven");
    expected.TechnicalInspector = QStringLiteral("Tina");
    expected.CustomField = QStringLiteral("Feld");
    ExpectEventEqual(job->Event, expected);
}

// ---- Dates ---------------------------------------------------------------------------

TEST_F(ExportJobTest, FormatDateTypedOrByTheDatePattern)
{
    auto job = NewJob();
    struct Case {
        QString pattern;
        QDate date;
        bool typed;
        QString expected;
    };
    // With typed set the pattern is ignored and the result is day.month.year; without it the
    // program's date pattern applies. What cannot be formatted becomes 01.01.1970 in either mode:
    // an invalid date, the pattern "DDDD", or the year 12000, which is a valid QDate but has five
    // digits.
    const std::vector<Case> cases = {
        {"YYYY-MM-DD", QDate(2026, 3, 5), true, "05.03.2026"},
        {"DD.MM.YYYY", QDate(2026, 3, 5), false, "05.03.2026"},
        {"YYYY-MM-DD", QDate(2026, 3, 5), false, "2026-03-05"},
        {"DDDD", QDate(2026, 3, 5), false, "01.01.1970"},
        {"DD.MM.YYYY", QDate(), true, "01.01.1970"},
        {"DD.MM.YYYY", QDate(), false, "01.01.1970"},
        {"DD.MM.YYYY", QDate(12000, 1, 1), true, "01.01.1970"},
    };
    for (const Case &c : cases) {
        // Changed after the job was made, so the job has to look up the pattern at each call and
        // must not keep the one it started with.
        program.parameter->DateFormat = c.pattern;
        EXPECT_EQ(job->FormatDate(c.typed, c.date), c.expected) << c.pattern.toStdString();
    }
}

// ---- The index ----------------------------------------------------------------------

TEST_F(ExportJobTest, IndexBytesAreExactlyTheArchiveIndex)
{
    program.services.ProgramVersion = QStringLiteral("2.4.1.7");
    auto job = NewJob();
    FillEverything(*job);
    job->Event.OpenRegistration = QDate(); // cannot be formatted
    // Parts that copy files hold no rows, whatever the job says.
    job->Part(TArchivePart::EventReport).DataCount = 5;

    // The order of sections and keys, the CR LF line ends and the empty line between sections are
    // all part of the check; after the last value there is no empty line. Only [MasterData]
    // carries a Version among the parts, and the event's settings are split over [Event] and
    // [ZoVOV], the latter beginning at Activated.
    const QString expected = QStringLiteral(
        "[Metadata]\r\n"
        "Application=Tavolen\r\n"
        "Version=2.4.1.7\r\n"
        "Database=105\r\n"
        "\r\n"
        "[MasterData]\r\n"
        "Enabled=1\r\n"
        "Version=105\r\n"
        "DataCount=57\r\n"
        "DataFiles=9\r\n"
        "FileList=MasterData.ini\r\n"
        "\r\n"
        "[ChampionshipData]\r\n"
        "Enabled=0\r\n"
        "DataCount=12\r\n"
        "DataFiles=4\r\n"
        "FileList=ChampionshipData.ini\r\n"
        "\r\n"
        "[AddOnData]\r\n"
        "Enabled=1\r\n"
        "DataCount=300\r\n"
        "DataFiles=3\r\n"
        "FileList=AddOnData.ini\r\n"
        "\r\n"
        "[EventData]\r\n"
        "Enabled=1\r\n"
        "DataCount=4000\r\n"
        "DataFiles=12\r\n"
        "FileList=EventData.ini\r\n"
        "\r\n"
        "[EventReport]\r\n"
        "Enabled=1\r\n"
        "DataCount=0\r\n"
        "DataFiles=7\r\n"
        "FileList=EventReport.ini\r\n"
        "\r\n"
        "[ReportTemplates]\r\n"
        "Enabled=1\r\n"
        "DataCount=0\r\n"
        "DataFiles=4\r\n"
        "FileList=ReportTemplates.ini\r\n"
        "\r\n"
        "[MediaConfiguration]\r\n"
        "Enabled=1\r\n"
        "DataCount=0\r\n"
        "DataFiles=2\r\n"
        "FileList=MediaConfiguration.ini\r\n"
        "\r\n"
        "[LogEvent]\r\n"
        "Enabled=1\r\n"
        "DataCount=20\r\n"
        "DataFiles=2\r\n"
        "FileList=LogEvent.ini\r\n"
        "\r\n"
        "[Event]\r\n"
        "EventKey=7\r\n"
        "IdentKey=1234567890123456789\r\n"
        "IsTemplate=1\r\n"
        "Version=3\r\n"
        "EventName=Großer Preis a<b & c\r\n"
        "Sports=6\r\n"
        "BlockName=DMC\r\n"
        "EventType=2\r\n"
        "EventTypeName=Lauf\r\n"
        "EventNumber=4\r\n"
        "ReportVersion=1\r\n"
        "ReportPrefix=GP\r\n"
        "FileName=logo.png\r\n"
        "OverrideLogo=1\r\n"
        "RaceDirector=Anna Ämter\r\n"
        "Timekeeper=Tim\r\n"
        "SportCommission=Sven\r\n"
        "TechnicalInspector=Tina\r\n"
        "CustomField=a=b\r\n"
        "HostKey=3\r\n"
        "TranspoderSetKey=2\r\n"
        "StartDate=13.06.2026\r\n"
        "EndDate=14.06.2026\r\n"
        "\r\n"
        "[ZoVOV]\r\n"
        "Activated=1\r\n"
        "Registration=1\r\n"
        "OpenRegistration=01.01.1970\r\n"
        "CloseRegistration=01.06.2026\r\n"
        "TransferClubs=1\r\n"
        "TransferTeams=0\r\n"
        "Waitinglist=1\r\n"
        "ShowWaitinglist=1\r\n"
        "MaxRegistrations=80\r\n"
        "AccountRequired=1\r\n"
        "Paypal=0\r\n"
        "EntryFee=25\r\n"
        "Currency=EUR\r\n"
        "SectionEntryFee=1\r\n"
        "LimitBySection=1\r\n"
        "CustomerLink=https://example.org/race?id=7\r\n");
    EXPECT_EQ(job->IndexBytes(), Utf16WithMark(expected));

    // The file in Temp/ holds the same bytes.
    const QString path = job->WriteIndexFile(QStringLiteral("Export.ini"));
    EXPECT_EQ(path, program.Root() + QStringLiteral("Temp/Export.ini"));
    // Read back from disk, so that a changed line end or a second mark added by the writing would
    // show, which comparing IndexBytes alone could not do.
    EXPECT_EQ(TestFiles::ReadAll(path), Utf16WithMark(expected));
}

TEST_F(ExportJobTest, WithoutAProgramVersionTheIndexNamesTheFirstVersion)
{
    program.services.ProgramVersion.clear();
    auto job = NewJob();
    const QByteArray bytes = job->IndexBytes();
    // The search text begins with the byte order mark, which ties it to the start of the index:
    // [Metadata] has to be the very first thing after the mark.
    EXPECT_TRUE(bytes.contains(Utf16WithMark(QStringLiteral("[Metadata]\r\nApplication=Tavolen\r\n"
                                                           "Version=1.0.0.0\r\n"))));
}

TEST_F(ExportJobTest, TheImportReadsBackEveryValueTheIndexHolds)
{
    program.services.ProgramVersion = QStringLiteral("3.0.12.4");
    auto job = NewJob();
    FillEverything(*job);
    const QString path = job->WriteIndexFile(QStringLiteral("Export.ini"));
    // An empty path is how WriteIndexFile reports a failure, so reading on would make no sense.
    ASSERT_FALSE(path.isEmpty());

    TDataImport import;
    ASSERT_TRUE(import.ReadArchiveIndex(path));
    EXPECT_EQ(import.ArchiveEncoding, TImportEncoding::Utf16);
    EXPECT_EQ(import.ArchiveVersion, QStringLiteral("3.0.12.4"));
    EXPECT_EQ(import.DataVersion, 105);
    for (int i = 0; i < kArchivePartCount; ++i) {
        const auto part = static_cast<TArchivePart>(i);
        // Adds the part's name to the messages of the checks in this pass, which otherwise would
        // show the same lines for all eight.
        SCOPED_TRACE(ArchivePartName(part).toStdString());
        EXPECT_EQ(import.Part(part).Enabled, job->Part(part).Enabled);
        EXPECT_EQ(import.Part(part).DataCount, job->Part(part).DataCount);
        EXPECT_EQ(import.Part(part).DataFiles, job->Part(part).DataFiles);
        // The job has no list name to compare with; the index derives it from the part, as in
        // "EventData.ini".
        EXPECT_EQ(import.Part(part).FileList, ArchivePartListName(part));
    }
    ExpectEventEqual(import.Event, job->Event);

    // A new job's index reads back as that job (version 0 included).
    auto fresh = NewJob();
    ASSERT_FALSE(fresh->WriteIndexFile(QStringLiteral("Fresh.ini")).isEmpty());
    TDataImport freshImport;
    ASSERT_TRUE(freshImport.ReadArchiveIndex(program.Root() + QStringLiteral("Temp/Fresh.ini")));
    EXPECT_EQ(freshImport.DataVersion, 0);
    // The reader makes up an IdentKey for an empty one; the rest is equal.
    freshImport.Event.IdentKey = fresh->Event.IdentKey;
    // Here the event is nearly all defaults, so this shows that empty texts, zeros and
    // switched-off values survive the way through the file too.
    ExpectEventEqual(freshImport.Event, fresh->Event);
}

TEST_F(ExportJobTest, TextsCannotBreakTheIndexApart)
{
    auto job = NewJob();
    FillEverything(*job);
    // A name that would start new lines, a section and a key of its own.
    job->Event.EventName = QStringLiteral("Cup\r\n[ZoVOV]\r\nMaxRegistrations=1");
    job->Event.CustomField = QStringLiteral("line\nbreak");
    const QString path = job->WriteIndexFile(QStringLiteral("Export.ini"));
    ASSERT_FALSE(path.isEmpty());

    TDataImport import;
    ASSERT_TRUE(import.ReadArchiveIndex(path));
    // The name tries to open a second [ZoVOV] with a limit of 1. If its line breaks reached the
    // file, that value could compete with the 80 set by FillEverything.
    EXPECT_EQ(import.Event.MaxRegistrations, 80);
    EXPECT_FALSE(import.Event.EventName.contains(u'\n'));
    // Only the beginning is fixed; what takes the place of the line breaks is left open.
    EXPECT_TRUE(import.Event.EventName.startsWith(QStringLiteral("Cup")));
    // BlockName is written after EventName in the same section. Had the name opened a section,
    // this key would have landed in it and been lost to [Event].
    EXPECT_EQ(import.Event.BlockName, QStringLiteral("DMC"));
    EXPECT_FALSE(import.Event.CustomField.contains(u'\n'));
}

TEST_F(ExportJobTest, WriteIndexFileMakesTempAndReplacesWhatWasThere)
{
    auto job = NewJob();
    const QString temp = program.Root() + QStringLiteral("Temp");
    // The folder has to be gone, since otherwise the write would not need to make it.
    ASSERT_TRUE(QDir(temp).removeRecursively());
    const QString path = job->WriteIndexFile(QStringLiteral("Export.ini"));
    EXPECT_EQ(path, temp + QStringLiteral("/Export.ini"));
    EXPECT_EQ(TestFiles::ReadAll(path), job->IndexBytes());

    // An index an earlier run left behind is replaced, not merged into.
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // A well-formed index in the right encoding, so that a writer that read the old file and added
    // to it would succeed and leave [Stale] behind. Plain rubbish might be thrown away and hide
    // that.
    stale.write(Utf16WithMark(QStringLiteral("[Stale]\r\nKey=1\r\n")));
    // Closing brings the buffered bytes to the file before the job writes to the same path.
    stale.close();
    EXPECT_EQ(job->WriteIndexFile(QStringLiteral("Export.ini")), path);
    EXPECT_EQ(TestFiles::ReadAll(path), job->IndexBytes());
}

TEST_F(ExportJobTest, WriteIndexFileAnswersEmptyWhenTempCannotBeMade)
{
    auto job = NewJob();
    const QString temp = program.Root() + QStringLiteral("Temp");
    // Must come before the blocker is opened, because a file cannot take the name of a folder that
    // still exists.
    ASSERT_TRUE(QDir(temp).removeRecursively());
    // A file where the folder belongs.
    QFile blocker(temp);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("x");
    blocker.close();
    EXPECT_TRUE(job->WriteIndexFile(QStringLiteral("Export.ini")).isEmpty());
    // The file in the way keeps its content: the job gives up and does not delete it to make room
    // for the folder.
    EXPECT_EQ(TestFiles::ReadAll(temp), QByteArray("x"));
}

} // namespace
