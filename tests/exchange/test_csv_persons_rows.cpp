// Persons, section entries, persons with entries and association members
// from CSV files and packages, run the way the import wizard runs them:
// TDataManager::PrepareImport, the columns paired, RunImport.

#include "ImportFixture.h"

#include "common/Clock.h"
#include "common/Security.h"
#include "common/ZipArchive.h"
#include "exchange/DataManager.h"
#include "exchange/GridData.h"
#include "model/RaceServices.h"

#include <QDate>
#include <QFile>

namespace {

// Every line gets a CRLF, the last one too, so a header-only list still ends as a complete line;
// "a", "b" becomes "a\r\nb\r\n".
QString Join(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Returns void because ASSERT_TRUE can only leave a function without a result. A failed open ends
// this helper alone, and the caller carries on. Truncating lets the tests write the same path
// again on each run.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Pairs every destination field with the file column of the same name.
void PairByName(TGridData &grid)
{
    TMatchList &matches = grid.Matches();
    for (int i = 0; i < matches.GetCount(); ++i) {
        TMatchItem *item = matches.GetItem(i);
        // A field without a column of its name is skipped and keeps the Source it had. The
        // Assigned mark is set together with Source, so the column is recorded as taken before the
        // next field looks for one.
        if (TFieldItem *column = grid.Columns().FindUnassigned(item->FieldName)) {
            item->Source = column->Name;
            column->Assigned = true;
        }
    }
}

// Answers the licence mode from a public field, so a test can switch modes between imports while
// the same object stays in place as the race services.
class TLicenceMode : public IQOR_RaceServices {
public:
    int GetLicenceMode() const override { return mode; }
    int mode = 3;
};

// Shared ground for the tests here: RunCsv takes text through a whole import, onManager lets a
// test reach into the manager before the run, and Person looks up the result in the master data
// loaded afterwards.
class CsvPersons : public TImportFixture {
protected:
    // Prepares and runs a CSV text of that data kind (merge mode 2: insert
    // and update); the master data are loaded again afterwards.
    bool RunCsv(int dataKind, const QStringList &lines, int mergeMode = 2)
    {
        // Each run of a test overwrites the same input.csv, so a second RunCsv sees only its own
        // lines.
        const QString path = program.File(QStringLiteral("input.csv"));
        WriteFile(path, Join(lines).toUtf8());
        TDataImport job = TImportProgram::Job(path, ImportKind::kCsv, mergeMode);
        job.DataKind = dataKind;
        // The result lives outside the inner block, because the manager is destroyed at its end,
        // before the master data are loaded again.
        bool done = false;
        {
            TDataManager manager(program.services);
            // EXPECT rather than ASSERT, since this function returns a bool. After a failed
            // preparation the pairing and the run therefore still go ahead, and the message shows
            // the cause.
            EXPECT_TRUE(manager.PrepareImport(&job)) << manager.Factory().PrepareError().toStdString();
            PairByName(manager.Factory().Grid());
            // Called after the pairing and before RunImport, the point where a progress callback
            // can be set and still see the first row.
            if (onManager)
                onManager(manager);
            done = manager.RunImport(&job, nullptr);
            // Copied here because the manager, and its error text with it, is gone after this
            // block.
            lastError = manager.LastError();
        }
        program.ReloadServices();
        return done;
    }

    // Looks up by last and first name only; the other three criteria are passed empty. The tests
    // read a null result as "no such person".
    TQOR_User *Person(const QString &last, const QString &first)
    {
        return program.MasterData().FindUser(last, first, QString(), QString(), QString());
    }

    // Optional; while it is set, every RunCsv of the test calls it. Hooks may capture test locals
    // by reference, so those locals must outlive the RunCsv call.
    std::function<void(TDataManager &)> onManager;
    QString lastError;
};

} // namespace

TEST_F(CsvPersons, HeaderOnlyImportsNothingAndSucceeds)
{
    // One header serves all three data kinds. No rows must mean success rather than an error, and
    // the users table must stay empty.
    for (int kind : {0, 1, 41}) {
        EXPECT_TRUE(RunCsv(kind, {QStringLiteral("last_name;first_name;section_id")})) << kind;
        EXPECT_EQ(TableCount(program.Engine(), QStringLiteral("users")), 0) << kind;
    }
}

TEST_F(CsvPersons, QuotedSeparatorStaysInOneCellAndShortLinesLeaveCellsEmpty)
{
    // If the quotes were ignored, the first row would split into four cells, Jun would become the
    // first name and Anna the email. The second row has one cell for three columns.
    ASSERT_TRUE(RunCsv(0, {QStringLiteral("last_name;first_name;email"),
                           QStringLiteral("\"Meier;Jun\";Anna;anna@example.org"),
                           QStringLiteral("Short")}));
    const TQOR_User *quoted = Person(QStringLiteral("Meier;Jun"), QStringLiteral("Anna"));
    ASSERT_NE(quoted, nullptr);
    EXPECT_EQ(quoted->GetEmail(), QStringLiteral("anna@example.org"));
    const TQOR_UserList &persons = program.MasterData().Users();
    // Searched by last name alone, because the row gives no first name to look up with.
    const TQOR_User *shortLine = persons.FindFirst([](const TQOR_User &p) { return p.GetLastName() == u"Short"; });
    ASSERT_NE(shortLine, nullptr);
    EXPECT_TRUE(shortLine->GetFirstName().isEmpty());
    EXPECT_TRUE(shortLine->GetEmail().isEmpty());
}

TEST_F(CsvPersons, EmptyBirthdayKeepsTheStoredOneAndDashClearsIt)
{
    // Both persons start with the same birthday, so any difference after the import comes from the
    // cell: empty for Keep, a dash for Clear.
    for (const char *last : {"Keep", "Clear"}) {
        program.Add<TQOR_User>([last](TQOR_User &u) {
            u.SetLastName(QString::fromLatin1(last));
            u.SetFirstName(QStringLiteral("Kim"));
            u.SetBirthday(QDateTime(QDate(1990, 2, 1), QTime(0, 0)));
        });
    }
    program.ReloadServices();
    // The trailing separator in "Keep;Kim;" makes an empty birthday cell. Dates are read day
    // first: 03.04.2005 is 3 April, expected below as QDate(2005, 4, 3).
    ASSERT_TRUE(RunCsv(0, {QStringLiteral("last_name;first_name;birthday"), QStringLiteral("Keep;Kim;"),
                           QStringLiteral("Clear;Kim;-"), QStringLiteral("New;Kim;03.04.2005")}));
    struct TCase {
        const char *last;
        QDate expected;
    };
    const TCase cases[] = {{"Keep", QDate(1990, 2, 1)}, {"Clear", QDate()}, {"New", QDate(2005, 4, 3)}};
    for (const TCase &c : cases) {
        const TQOR_User *person = Person(QString::fromLatin1(c.last), QStringLiteral("Kim"));
        ASSERT_NE(person, nullptr) << c.last;
        const QDateTime birthday = person->GetBirthday();
        // An invalid value and 30 December 1899 both count as no birthday. Mapping both to a null
        // QDate lets Clear compare equal to QDate() whichever of the two comes back.
        const QDate shown = birthday.isValid() && birthday.date() != QDate(1899, 12, 30) ? birthday.date() : QDate();
        EXPECT_EQ(shown, c.expected) << c.last;
    }
    // Two stored persons plus New: the rows for Keep and Clear updated their persons and inserted
    // no second ones.
    EXPECT_EQ(TableCount(program.Engine(), QStringLiteral("users")), 3);
}

TEST_F(CsvPersons, SectionEntriesFindSectionAndPersonOrLogWhyNot)
{
    const uint32_t section = program.AddSection(QStringLiteral("Electric 1:10"), QStringLiteral("E10"));
    const uint32_t max = program.AddUser(QStringLiteral("Muster"), QStringLiteral("Max"));
    program.ReloadServices();
    // Only the first two rows can be stored. The user_id cell holds "last,first", and the section
    // is found by code or by name in either case of letters.
    ASSERT_TRUE(RunCsv(1, {QStringLiteral("user_id;section_id;pilot_nr"),
                           QStringLiteral("Muster,Max;e10;7"),         // code in another case
                           QStringLiteral("Newman,Nora;electric 1:10;8"), // by name; person made
                           QStringLiteral("Muster,Max;XYZ;9"),          // no such section
                           QStringLiteral("Ghost;XYZ;10"),               // neither: section error only
                           QStringLiteral("Solo;E10;11")}));             // no first name: no person
    // Fetched by the key from the setup, which shows that the entry went to the stored Muster and
    // not to a second person of that name.
    const TQOR_User *muster = program.MasterData().FindUserObject(max);
    ASSERT_NE(muster, nullptr);
    ASSERT_NE(muster->FindPilotOfSection(section), nullptr);
    EXPECT_EQ(muster->FindPilotOfSection(section)->GetPilotNr(), 7u);
    const TQOR_User *nora = Person(QStringLiteral("Newman"), QStringLiteral("Nora"));
    ASSERT_NE(nora, nullptr);
    ASSERT_NE(nora->FindPilotOfSection(section), nullptr);
    // Two entries, for Muster and Newman, and the same two persons: the rows for Ghost and Solo
    // must not leave a person behind.
    EXPECT_EQ(TableCount(program.Engine(), QStringLiteral("user_adds")), 2);
    EXPECT_EQ(TableCount(program.Engine(), QStringLiteral("users")), 2);

    const QString log = program.ReadImportLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Sync Error : UserAdds [Key: 0] --> Section not exists [Key: XYZ]")));
    // XYZ stands in two rows, Muster's third line and Ghost's. Ghost fails on both counts but logs
    // only the section, so the section has to be checked before the person.
    EXPECT_EQ(log.count(QStringLiteral("Section not exists")), 2) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("User not exists [Key: Ghost]"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Sync Error : UserAdds [Key: 0] --> User not exists [Key: Solo]")))
        << log.toStdString();
}

TEST_F(CsvPersons, EntriesWithoutAnActiveFrequencyColumnGetNoneAndKeepAStoredOne)
{
    const uint32_t section = program.AddSection(QStringLiteral("Electric 1:10"), QStringLiteral("E10"));
    program.ReloadServices();
    // Gives -1 when the person or the entry is missing, so a lost entry cannot pass for one of the
    // slots 2 or 5 expected below.
    const auto activeOf = [&](const QString &last, const QString &first) -> int {
        const TQOR_User *person = Person(last, first);
        const TQOR_UserAdds *entry = person ? person->FindPilotOfSection(section) : nullptr;
        return entry ? entry->GetActiveFrequency() : -1;
    };
    // A file without the column, and a cell left empty: no slot chosen.
    ASSERT_TRUE(RunCsv(1, {QStringLiteral("user_id;section_id;frequency_1"),
                           QStringLiteral("Muster,Max;E10;27145")}));
    // 5 is the value of an entry for which no slot was chosen; having a frequency_1 does not
    // select slot 1.
    EXPECT_EQ(activeOf(QStringLiteral("Muster"), QStringLiteral("Max")), 5);
    // Newman's row ends in a separator and so has the column with an empty cell, the second way to
    // name no slot. Berg names slot 2, which the update below must not lose.
    ASSERT_TRUE(RunCsv(41, {QStringLiteral("last_name;first_name;section_id;frequency_1;active_frequency"),
                            QStringLiteral("Newman;Nora;E10;40685;"), QStringLiteral("Berg;Ben;E10;40685;2")}));
    EXPECT_EQ(activeOf(QStringLiteral("Newman"), QStringLiteral("Nora")), 5);
    EXPECT_EQ(activeOf(QStringLiteral("Berg"), QStringLiteral("Ben")), 2);

    // An update from a file that names no slot keeps the stored choice.
    ASSERT_TRUE(RunCsv(1, {QStringLiteral("user_id;section_id;pilot_nr"), QStringLiteral("Berg,Ben;E10;4")}));
    EXPECT_EQ(activeOf(QStringLiteral("Berg"), QStringLiteral("Ben")), 2);
    // Read from the table in key order: Muster, Newman, Berg. Three rows also show that the update
    // of Berg added no second entry.
    EXPECT_EQ(QueryRowLines(program.Engine(), QStringLiteral("SELECT active_frequency FROM user_adds ORDER BY key")),
              (QStringList{QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("2")}));
}

TEST_F(CsvPersons, LicenceGoesWhereTheLicenceModeSays)
{
    const uint32_t free = program.Add<TQOR_Section>([](TQOR_Section &s) { s.SetCode(QStringLiteral("F")); });
    const uint32_t required = program.Add<TQOR_Section>([](TQOR_Section &s) {
        s.SetCode(QStringLiteral("R"));
        s.SetLicRequired(true);
    });
    program.ReloadServices();
    // Declared before the scope, so it is destroyed after it and stays valid for as long as the
    // scope lasts.
    TLicenceMode services;
    const TRaceServicesScope scope(services);
    struct TCase {
        int mode;
        const char *section;
        uint32_t key;
        bool onPerson;
    };
    // Mode 3 decides by section: F without a required licence puts it on the person, R on the
    // entry. Mode 1 puts it on the person even for R, mode 2 on the entry even for F.
    const TCase cases[] = {{3, "F", free, true}, {3, "R", required, false}, {1, "R", required, true},
                           {2, "F", free, false}};
    int n = 0;
    for (const TCase &c : cases) {
        services.mode = c.mode;
        // A new driver for each case, so that no licence data from an earlier mode can be merged
        // in.
        const QString last = QStringLiteral("Driver%1").arg(++n);
        // The first arg call fills %1 and %2 together, the second fills %3. The second case gives
        // "Driver2;Lee;R;L-2;DMC".
        ASSERT_TRUE(RunCsv(41, {QStringLiteral("last_name;first_name;section_id;lic_code;lic_licenser"),
                                QStringLiteral("%1;Lee;%2;L-%3;DMC").arg(last, QString::fromLatin1(c.section)).arg(n)}));
        const TQOR_User *person = Person(last, QStringLiteral("Lee"));
        ASSERT_NE(person, nullptr) << n;
        const TQOR_UserAdds *entry = person->FindPilotOfSection(c.key);
        ASSERT_NE(entry, nullptr) << n;
        // Code always stays on the person as its matching key.
        EXPECT_EQ(person->GetLicCode(), QStringLiteral("L-%1").arg(n)) << n;
        EXPECT_EQ(person->GetLicLicenser(), c.onPerson ? QStringLiteral("DMC") : QString()) << n;
        // The licenser must be on exactly one side, so the other side is checked for being empty.
        // The entry's code follows the same rule, while the person's code is there in all cases.
        EXPECT_EQ(entry->GetLicLicenser(), c.onPerson ? QString() : QStringLiteral("DMC")) << n;
        EXPECT_EQ(entry->GetLicCode(), c.onPerson ? QString() : QStringLiteral("L-%1").arg(n)) << n;
    }
}

TEST_F(CsvPersons, CancelOrFaultHalfWayLeavesNothing)
{
    program.AddSection(QStringLiteral("Nitro"), QStringLiteral("N"));
    program.AddUser(QStringLiteral("Stored"), QStringLiteral("One"));
    program.ReloadServices();
    // Taken after the setup is stored; comparing whole dumps catches leftovers in tables that no
    // check here names.
    const QString before = program.DatabaseDump();
    QStringList lines{QStringLiteral("last_name;first_name;section_id")};
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("Person%1;Pat;N").arg(i);
    // Half way through, the user cancels, or something the rows call fails.
    for (bool cancel : {true, false}) {
        // Starts at zero in each round. The hook holds a reference to it, and the hook is replaced
        // in the next round before RunCsv runs again.
        int positionAtStop = 0;
        onManager = [&](TDataManager &manager) {
            manager.Factory().OnProgress = [&manager, &positionAtStop, cancel](int position, int) {
                // Acts once, at row 150 of 300, when many rows have been handled and as many are
                // still to come. Later calls do nothing, even if the position came round to 150
                // again.
                if (position != 150 || positionAtStop != 0)
                    return;
                positionAtStop = position;
                // The two ways to stop differ: RequestStop returns to the import, which has to
                // notice the request, while the exception breaks out of the callback itself. Both
                // must end with RunImport returning false.
                if (cancel)
                    manager.Factory().RequestStop();
                else
                    throw std::runtime_error("disk I/O error");
            };
        };
        EXPECT_FALSE(RunCsv(41, lines)) << cancel;
        EXPECT_EQ(positionAtStop, 150) << cancel;
        EXPECT_EQ(program.DatabaseDump(), before) << LineDiff(before, program.DatabaseDump()).toStdString();
        // Only the person Stored is left after the reload, none of the 300 from the file.
        EXPECT_EQ(program.MasterData().Users().Count(), 1) << cancel;
    }
}

TEST_F(CsvPersons, ParticipantListMergesPersonsThenWalksTheRowsAgain)
{
    const uint32_t section = program.AddSection(QStringLiteral("Nitro"), QStringLiteral("N"));
    program.ReloadServices();
    std::pair<int, int> lastProgress{0, 0};
    // Overwritten on each progress call, so after the run it holds the last position and total
    // reported.
    onManager = [&lastProgress](TDataManager &manager) {
        manager.Factory().OnProgress = [&lastProgress](int position, int total) { lastProgress = {position, total}; };
    };
    // Without a race engine no event takes participants: every row of the
    // second walk counts as skipped existing.
    ASSERT_TRUE(RunCsv(24, {QStringLiteral("last_name;first_name;section_id;Key"), QStringLiteral("Ahrens;Anna;N;501"),
                            QStringLiteral("Berg;Bo;n;502"), QStringLiteral("Cole;Cy;X;503")}));
    // Three rows walked twice: the total covers both walks, and the last report is 6 of 6.
    EXPECT_EQ(lastProgress, std::make_pair(6, 6));
    for (const char *last : {"Ahrens", "Berg"}) {
        const TQOR_User *person = program.MasterData().Users().FindFirst(
            [last](const TQOR_User &p) { return p.GetLastName() == QString::fromLatin1(last); });
        ASSERT_NE(person, nullptr) << last;
        EXPECT_NE(person->FindPilotOfSection(section), nullptr) << last;
    }
    // Ahrens and Berg, whose "n" matches section N, get entries. Cole names the unknown section X
    // and gets a log line instead.
    EXPECT_EQ(TableCount(program.Engine(), QStringLiteral("user_adds")), 2);
    EXPECT_EQ(TableCount(program.Engine(), QStringLiteral("participant")), 0);
    EXPECT_TRUE(program.ReadImportLog().contains(QStringLiteral("Section not exists [Key: X]")));
}

// ---- Association packages ----------------------------------------------------------

namespace {

// Each line is enciphered on its own and the line breaks stay plain, so the text can be split into
// lines before deciphering. The bytes are Latin-1, unlike the UTF-8 that RunCsv writes.
QByteArray PackageCsv(const QStringList &lines, bool encipher)
{
    TSecurity cipher;
    QStringList out;
    for (const QString &line : lines)
        out << (encipher ? cipher.Encrypt(line) : line);
    return Join(out).toLatin1();
}

// The entry name is given apart from the FileName inside info, so a test can let the two disagree.
// An empty entry name leaves info.ini alone in the archive.
void WritePackage(const QString &path, const QString &info, const QString &entry, const QByteArray &csv)
{
    TZipArchive archive;
    ASSERT_TRUE(archive.AddStream(QStringLiteral("info.ini"), info.toLatin1()));
    if (!entry.isEmpty()) {
        ASSERT_TRUE(archive.AddStream(entry, csv));
    }
    ASSERT_TRUE(archive.SaveToFile(path));
}

// The one arg call replaces all three markers at once, so a percent sign in an argument is not
// taken for a marker. A test below expects the version 7 written here.
QString Info(const char *association, const char *fileName, const char *encrypted)
{
    return QStringLiteral("[ExportInfo]\r\nAssociation=%1\r\nFileName=%2\r\nVersion=7\r\nEncrypted=%3\r\n")
        .arg(QString::fromLatin1(association), QString::fromLatin1(fileName), QString::fromLatin1(encrypted));
}

// Birth years are counted back from the current year, so the ages 10, 50, 30 and 17 hold whenever
// the tests run. Nat's "abc" is no year and stands for a member without a usable age.
const QStringList kMemberLines{
    QStringLiteral("users:last_name;users:first_name;users:lic_add_on;users:lic_code;clubs:clubinitial;clubs:clubname"),
    QStringLiteral("Young;Yan;%1;Y1;RCC;RC Club").arg(WallClockNow().date().year() - 10),
    QStringLiteral("Elder;Eli;%1;E1;RCC;RC Club").arg(WallClockNow().date().year() - 50),
    QStringLiteral("Middle;Mia;%1;M1;RCC;RC Club").arg(WallClockNow().date().year() - 30),
    QStringLiteral("Teen;Tom;%1;T1;RCC;RC Club").arg(WallClockNow().date().year() - 17),
    QStringLiteral("None;Nat;abc;N1;RCC;RC Club"),
};

} // namespace

TEST_F(CsvPersons, AssociationPackageRefusesWhatItMust)
{
    struct TCase {
        const char *name;
        QString info;
        QString entry;
    };
    // Each package differs from an acceptable one in a single point. The association must match in
    // upper case, and a bad FileName is refused although a good members.csv lies in the archive.
    const TCase cases[] = {
        {"lower-case association", Info("zov", "members.csv", "0"), QStringLiteral("members.csv")},
        {"entry name climbing out", Info("ZOV", "../../x", "0"), QStringLiteral("members.csv")},
        {"absolute entry name", Info("ZOV", "/etc/passwd", "0"), QStringLiteral("members.csv")},
        {"data entry missing", Info("ZOV", "other.csv", "0"), QStringLiteral("members.csv")},
        {"no info.ini", QString(), QString()},
    };
    for (const TCase &c : cases) {
        const QString path = program.File(QStringLiteral("package.zip"));
        // An empty info text marks the case without info.ini, which WritePackage cannot build
        // because it always adds one.
        if (c.info.isEmpty()) {
            TZipArchive archive;
            ASSERT_TRUE(archive.AddStream(QStringLiteral("members.csv"), PackageCsv(kMemberLines, false)));
            ASSERT_TRUE(archive.SaveToFile(path));
        } else {
            WritePackage(path, c.info, c.entry, PackageCsv(kMemberLines, false));
        }
        TDataImport job = TImportProgram::Job(path, ImportKind::kAssociation, 2);
        TDataManager manager(program.services);
        EXPECT_FALSE(manager.PrepareImport(&job)) << c.name;
        // A refused package must leave nothing half read: no fields, no records, and an error text
        // to show.
        EXPECT_EQ(manager.Factory().Grid().GetFieldCount(), 0) << c.name;
        EXPECT_EQ(manager.Factory().Grid().GetRecordCount(), 0) << c.name;
        EXPECT_FALSE(manager.Factory().PrepareError().isEmpty()) << c.name;
    }
    // Nothing was ever written outside the package.
    EXPECT_TRUE(program.TempEntries().isEmpty()) << program.TempEntries().join(u',').toStdString();
    EXPECT_FALSE(QFile::exists(program.File(QStringLiteral("x"))));
}

TEST_F(CsvPersons, AssociationMembersGetAgeGroupFromTheAddOnYear)
{
    const uint32_t required = program.Add<TQOR_Section>([](TQOR_Section &s) {
        s.SetCode(QStringLiteral("R"));
        s.SetLicRequired(true);
    });
    const uint32_t free = program.Add<TQOR_Section>([](TQOR_Section &s) { s.SetCode(QStringLiteral("F")); });
    // Every member is stored with two entries beforehand.
    for (const char *name : {"Young,Yan", "Elder,Eli", "Middle,Mia", "Teen,Tom", "None,Nat"}) {
        const QStringList parts = QString::fromLatin1(name).split(u',');
        const uint32_t person = program.AddUser(parts[0], parts[1], false);
        for (uint32_t section : {required, free}) {
            program.Add<TQOR_UserAdds>([&](TQOR_UserAdds &a) {
                a.SetUserId(person);
                a.SetSectionId(section);
                a.SetAgeGroup(9);
            });
        }
    }
    program.ReloadServices();

    // The second round meets what the first one stored. It shows that the plain package is read
    // alike and that importing the same members again adds nothing.
    for (bool encipher : {true, false}) {
        const QString path = program.File(QStringLiteral("members.zip"));
        WritePackage(path, Info("ZOV", "members.csv", encipher ? "1" : "0"), QStringLiteral("members.csv"),
                     PackageCsv(kMemberLines, encipher));
        TDataImport job = TImportProgram::Job(path, ImportKind::kAssociation, 2);
        {
            TDataManager manager(program.services);
            ASSERT_TRUE(manager.PrepareImport(&job)) << manager.Factory().PrepareError().toStdString();
            EXPECT_EQ(job.PackageVersion, 7);
            EXPECT_EQ(job.PackageEnciphered, encipher);
            // Six lines, one of them the header, make five records. With enciphered lines the
            // count alone would not prove deciphering; the names and groups below do.
            EXPECT_EQ(manager.Factory().Grid().GetRecordCount(), 5);
            ASSERT_TRUE(manager.RunImport(&job, nullptr)) << manager.LastError().toStdString();
        }
        program.ReloadServices();
        // The members are expected to be hidden, as the check of GetVisible shows, so they are
        // loaded on purpose before the search.
        program.MasterData().Users().LoadHidden();
        struct TCase {
            const char *last;
            const char *first;
            int ageGroup;
            const char *licCode;
        };
        // Ages from the add-on year: 10 gives group 1, 17 gives 2, 50 gives 3, 30 gives 0. The
        // unreadable year of None gives 0 as well.
        const TCase cases[] = {{"Young", "Yan", 1, "Y1"}, {"Elder", "Eli", 3, "E1"}, {"Middle", "Mia", 0, "M1"},
                               {"Teen", "Tom", 2, "T1"},  {"None", "Nat", 0, "N1"}};
        for (const TCase &c : cases) {
            const TQOR_User *person = program.MasterData().Users().FindFirst([&](const TQOR_User &p) {
                // The case of the last name may differ from the file's; the first name must match
                // exactly.
                return p.GetLastName().compare(QString::fromLatin1(c.last), Qt::CaseInsensitive) == 0
                       && p.GetFirstName() == QString::fromLatin1(c.first);
            });
            ASSERT_NE(person, nullptr) << c.last;
            EXPECT_FALSE(person->GetVisible()) << c.last;
            // FindFirst hands out a const person, but loading the entries changes it. They have to
            // be loaded before FindPilotOfSection is asked.
            const_cast<TQOR_User *>(person)->LoadPilots();
            const TQOR_UserAdds *inRequired = person->FindPilotOfSection(required);
            const TQOR_UserAdds *inFree = person->FindPilotOfSection(free);
            ASSERT_TRUE(inRequired && inFree) << c.last;
            EXPECT_EQ(inRequired->GetAgeGroup(), c.ageGroup) << c.last;
            EXPECT_EQ(inFree->GetAgeGroup(), c.ageGroup) << c.last;
            // Only entries of sections that require a licence take it.
            EXPECT_EQ(inRequired->GetLicCode(), QString::fromLatin1(c.licCode)) << c.last;
            EXPECT_TRUE(inFree->GetLicCode().isEmpty()) << c.last;
        }
        // Still five persons, and one club although all five rows name it, after each of the two
        // rounds.
        EXPECT_EQ(TableCount(program.Engine(), QStringLiteral("users")), 5) << "enciphered " << encipher;
        EXPECT_EQ(TableCount(program.Engine(), QStringLiteral("clubs")), 1) << "enciphered " << encipher;
    }
}

namespace {

// The audit lines of one registration, in the order they were written.
QStringList PilotAuditLines(TNexus_ServerEngine &engine, uint32_t key)
{
    // The closing bracket belongs to the pattern, so key 1 does not also match key 12. Only %1 is
    // a marker for arg; the other percent signs remain wildcards of LIKE.
    return QueryRowLines(engine, QStringLiteral("SELECT msg FROM message WHERE msg LIKE '%Pilot [Key: %1]%' ORDER BY key")
                                 .arg(key));
}

} // namespace

// Persons with entries: every entry ends with the age group its person's
// birthday gives in its section (junior 14, youth 18, senior 40). A new
// entry is stored once, with its group: one audit line, an insert. A stored
// entry whose group differs is rewritten; one without a birthday keeps the
// group the file gives it.
TEST_F(CsvPersons, PersonsWithEntriesStoreNewEntriesOnceWithTheirAgeGroup)
{
    const uint32_t section = program.AddSection(QStringLiteral("Electric 1:10"), QStringLiteral("E10"));
    const int year = WallClockNow().date().year();
    // Old enough for the senior group but stored with group 9 in the entry below, so the import
    // has something to correct.
    const uint32_t stored = program.Add<TQOR_User>([&](TQOR_User &u) {
        u.SetLastName(QStringLiteral("Stored"));
        u.SetFirstName(QStringLiteral("Sam"));
        u.SetBirthday(QDateTime(QDate(year - 50, 6, 1), QTime(0, 0)));
    });
    const uint32_t storedEntry = program.Add<TQOR_UserAdds>([&](TQOR_UserAdds &a) {
        a.SetUserId(stored);
        a.SetSectionId(section);
        a.SetAgeGroup(9);
    });
    program.ReloadServices();
    // Written day first, as the import reads it: in the year 2030, age 12 gives 01.06.2018.
    const auto birthday = [year](int age) { return QStringLiteral("01.06.%1").arg(year - age); };
    // All new rows claim group 7, so a 7 left on a person with a birthday would show that the
    // group was not worked out. Stored has an empty birthday cell and must be judged by the
    // birthday already stored.
    ASSERT_TRUE(RunCsv(41, {QStringLiteral("last_name;first_name;birthday;section_id;agegroup"),
                            QStringLiteral("Junior;Jo;%1;E10;7").arg(birthday(12)),
                            QStringLiteral("Youth;Yu;%1;E10;7").arg(birthday(15)),
                            QStringLiteral("Open;Ole;%1;E10;7").arg(birthday(30)),
                            QStringLiteral("Senior;Sue;%1;E10;7").arg(birthday(60)),
                            QStringLiteral("Unborn;Una;;E10;7"),
                            QStringLiteral("Stored;Sam;;E10;")}))
        << lastError.toStdString();

    struct TCase {
        const char *last;
        const char *first;
        int ageGroup;
    };
    // With the limits 14, 18 and 40, ages 12, 15, 30 and 60 give groups 1, 2, 0 and 3. Unborn
    // keeps the file's 7, and Stored, at 50, goes from 9 to 3.
    const TCase cases[] = {{"Junior", "Jo", 1}, {"Youth", "Yu", 2}, {"Open", "Ole", 0},
                           {"Senior", "Sue", 3}, {"Unborn", "Una", 7}, {"Stored", "Sam", 3}};
    for (const TCase &c : cases) {
        const TQOR_User *person = Person(QString::fromLatin1(c.last), QString::fromLatin1(c.first));
        ASSERT_NE(person, nullptr) << c.last;
        const TQOR_UserAdds *entry = person->FindPilotOfSection(section);
        ASSERT_NE(entry, nullptr) << c.last;
        EXPECT_EQ(entry->GetAgeGroup(), c.ageGroup) << c.last;
        // A separate object reads the row by key straight from the table, so the group is checked
        // in the database as well as in the loaded list.
        TQOR_UserAdds read(program.Engine());
        ASSERT_TRUE(read.LoadFirst(QStringLiteral("\"key\" = ?1"), {entry->GetKey()})) << c.last;
        EXPECT_EQ(read.GetAgeGroup(), c.ageGroup) << c.last;
        const QStringList audit = PilotAuditLines(program.Engine(), entry->GetKey());
        // This entry existed before the import and is rewritten by it, so the rule of a single
        // insert line does not apply.
        if (entry->GetKey() == storedEntry) {
            EXPECT_FALSE(audit.isEmpty());
            continue;
        }
        // Inserting first and adding the group in a second store would leave two lines here.
        // ASSERT also guards the front() below against an empty list.
        ASSERT_EQ(audit.size(), 1) << c.last << ": " << audit.join(u'\n').toStdString();
        EXPECT_TRUE(audit.front().startsWith(QStringLiteral("Inserted Pilot [Key: %1]").arg(entry->GetKey())))
            << audit.front().toStdString();
    }
    // Five new entries and the stored one, which was updated in place.
    EXPECT_EQ(TableCount(program.Engine(), QStringLiteral("user_adds")), 6);
}
