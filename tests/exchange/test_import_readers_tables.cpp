// The row readers of the master-data tables over a real program folder:
// documents are read into the database of a fresh program folder, as the
// archive import reads them (references by the source's keys, found through
// the sync keys the earlier documents of the run left) or as an XML file
// import reads them (references by name). Counters, the "Sync Error" lines
// of the import log and the stored rows are checked.

#include "ImportFixture.h"
#include "ArchiveBuilder.h"
#include "Utf8Text.h"

#include "common/XmlDocument.h"
#include "exchange/ImportXml.h"
#include "model/Rule.h"
#include "platform/LogFile.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using TRows = TArchiveBuilder::TRows;
using TRow = TArchiveBuilder::TRow;
using TReader = void (TImportXMLFile::*)(TXMLNode *, int, const QString &, bool, TResolveMode);

// A program folder whose stored rows the test writes first, an import job
// and an import log of its own, and the document the readers read.
class TReaderRun {
public:
    using TStore = std::function<void(TImportProgram &)>;

    // The order here matters: the store callback writes its rows first, then the services are
    // reloaded, and only after that does the factory get its job, its log and zeroed counters. The
    // factory receives plain pointers to members of this object, so a run has to outlive the
    // readings made through it.
    explicit TReaderRun(const TStore &store = {})
    {
        // A default-constructed std::function tests false, so a test that passes no callback
        // starts on the folder as the fixture sets it up. Calling an empty one would throw.
        if (store) {
            store(program);
            program.ReloadServices();
        }
        job.ImportKind = ImportKind::kArchive;
        // At 105 the scheme readers store start orders and reseeding modes as the document gives
        // them. With 104 they would be raised by one, as the test of the older sources at the end
        // shows, so tests that need another version change the job after construction.
        job.DataVersion = 105;
        logPath = program.Root() + QStringLiteral("Logfile/Import/readers.log");
        log = std::make_unique<TCore_Logfile>(logPath);
        Chain().SetJob(&job);
        Chain().SetImportLog(log.get());
        // Starting from zero lets a test compare the counters of its first reading directly,
        // whatever setting up the program did to them.
        Chain().ZeroCounters();
    }
    // Members are destroyed in reverse order of declaration, so the log goes before the program
    // that owns the factory. Detaching it here keeps the factory from holding a pointer to a
    // destroyed log while the program is torn down.
    ~TReaderRun() { Chain().SetImportLog(nullptr); }

    // The factory also serves as the XML reader: Read() calls pointers to TImportXMLFile members
    // on it, which works because that class is one of its bases.
    TImportFactory &Chain() { return program.Factory(); }
    TCore_MasterData &Data() { return program.MasterData(); }

    // Reads the rows as the table's document with the reader, by the
    // sources' keys unless told otherwise.
    void Read(TReader reader, const char *table, const TRows &rows, int flags,
              TResolveMode mode = TResolveMode::SyncKey)
    {
        // The document is a member rather than a local, so the nodes handed to the reader stay in
        // place after Read() returns, until the next reading loads another text.
        document.LoadFromText(TArchiveBuilder::TableText(S(table), rows));
        // A fatal assertion leaves only the function it stands in. When it fails here the reader
        // is not called and the failure is recorded, but the calling test carries on with its own
        // checks.
        ASSERT_TRUE(document.IsComplete());
        // The XML declaration can be a child of the root beside the table element, so the table is
        // not simply child 0. The search takes the first child that is not a declaration and stops
        // as soon as it has one.
        TXMLNode *node = nullptr;
        for (int i = 0; i < document.Root().ChildCount() && !node; ++i) {
            if (!document.Root().Child(i)->declaration)
                node = document.Root().Child(i);
        }
        // Without a table element the pointer is still null, and this check returns before the
        // reader could be given it.
        ASSERT_NE(node, nullptr);
        (Chain().*reader)(node, flags, S(table), true, mode);
    }

    // The texts of the import log lines, without their time stamps.
    QStringList LogLines() const
    {
        // The file is read back through its path while the log object still exists. If it cannot
        // be opened the result is an empty list, the same as for a log without lines.
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        // The pattern removes one run of non-blank characters, a blank and the "[I] " mark, but
        // only at the start of a line. A line of another form stays whole and so shows up in a
        // comparison. Being static, the expression is built once for the whole test program.
        static const QRegularExpression stamp(QStringLiteral("^\\S+ \\[I\\] "));
        // Lines end in CR LF, so splitting leaves an empty piece after the last one. Skipping
        // empty parts drops it, and the list holds as many entries as there are written lines.
        const QStringList raw = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // QString::remove changes the string in place and the loop variable is const, hence the
        // copy.
        for (const QString &line : raw)
            lines << QString(line).remove(stamp);
        return lines;
    }

    // The first column of the first row of a query ("" when none).
    QString Value(const QString &sql)
    {
        // The guard gives access to a query of the program's own engine, so the checks see the
        // database the readers wrote to. Since a single field is returned, tests that compare
        // several values join them in SQL with || or group_concat.
        TQueryGuard query(program.Engine());
        query->SetSQL(sql);
        query->Open();
        // The end is tested before the field is read, because a query without rows has no field to
        // give.
        const QString value = query->Eof() ? QString() : query->FieldText(0);
        query->Close();
        return value;
    }
    // Text that is no number converts to 0, and so does the empty text of a query without rows.
    // The track test relies on this: a track without a scheme reads as frequency distance 0.
    int Number(const QString &sql) { return Value(sql).toInt(); }

    // The five result counters: inserted, updated, deleted, skipped
    // existing, skipped new.
    std::vector<int> Counters()
    {
        TImportFactory &chain = Chain();
        return {chain.Inserted, chain.Updated, chain.Deleted, chain.SkippedExisting, chain.SkippedNew};
    }
    // Tests call this after reading the rows they merely depend on, such as sections or rules, so
    // that the expected counters cover just the reading under test.
    void ZeroCounters() { Chain().ZeroCounters(); }

    TImportProgram program;
    TDataImport job;
    TXMLDocument document;
    QString logPath;
    std::unique_ptr<TCore_Logfile> log;
};

// The f_key is made to differ from the key: key "41" gives f_key "55541". A reader that took the
// wrong one as sync key would be noticed, as the club test expects sync_key "5" and not "5555".
TRow Person(const char *key, const char *last, const char *first)
{
    return {{"key", S(key)}, {"f_key", "555" + S(key)}, {"last_name", S(last)}, {"first_name", S(first)}};
}

// The phone number is the marker of the hidden-row test: the imported row brings 999, so a stored
// 111 afterwards proves that the person was not touched.
void StoreMeyer(TImportProgram &program)
{
    program.Add<TQOR_User>([](TQOR_User &user) {
        user.SetLastName(QStringLiteral("Meyer"));
        user.SetFirstName(QStringLiteral("Anna"));
        user.SetPhone(QStringLiteral("111"));
    });
}

} // namespace

// ---- Persons ---------------------------------------------------------------------------

TEST(ImportReaders, HiddenPersonRowsAreLeftAlone)
{
    struct TCase {
        const char *name;
        // An optional is needed because a missing element and an element with some text are
        // different inputs. Without the element a person counts as visible.
        std::optional<const char *> visible; // none: no such element
        int flags;
        std::vector<int> counters;           // inserted, updated, deleted, skipped existing, skipped new
        const char *storedPhone;
    };
    // Being hidden outweighs the merge flags. Even under kDelete a row with visible 0 counts as
    // skipped existing and the stored person remains, while the two visible cases update the same
    // person and count one update.
    const std::vector<TCase> cases = {
        {"visible 0", "0", MergeFlag::kInsertUpdate, {0, 0, 0, 1, 0}, "111"},
        {"visible FALSE", "FALSE", MergeFlag::kInsertUpdate, {0, 0, 0, 1, 0}, "111"},
        {"visible 0 under delete", "0", MergeFlag::kDelete, {0, 0, 0, 1, 0}, "111"},
        {"visible 1", "1", MergeFlag::kInsertUpdate, {0, 1, 0, 0, 0}, "999"},
        {"no visible element", std::nullopt, MergeFlag::kInsertUpdate, {0, 1, 0, 0, 0}, "999"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh program folder, so an update made by one case cannot influence
        // the next.
        TReaderRun run(StoreMeyer);
        TRow row = Person("41", "Meyer", "Anna");
        row.emplace_back("phone", "999");
        if (c.visible)
            row.emplace_back("visible", S(*c.visible));
        run.Read(&TImportXMLFile::ReadUsers, "users", {row}, c.flags);
        EXPECT_EQ(run.Counters(), c.counters);
        EXPECT_EQ(run.Number("SELECT count(*) FROM users"), 1);
        EXPECT_EQ(run.Value("SELECT phone FROM users"), S(c.storedPhone));
        // The progress moves for a skipped row as well. Otherwise a document with hidden rows
        // would end short of its total.
        EXPECT_EQ(run.Chain().Position, 1);
    }
}

// The setting decides how a last name is written, not whether it is found. In both cases "müller,
// hans" matches the stored Müller, Hans despite the different case, umlaut included, which counts
// one update, and Schmidt is inserted. With the setting on, both names end in capitals; with it
// off, the update replaces the stored "Müller" by the document's "müller".
TEST(ImportReaders, UpperCaseSettingStoresAndMatchesLastNames)
{
    struct TCase {
        const char *name;
        bool upperCase;
        std::vector<int> counters;
        QStringList stored; // last names, in key order
    };
    const std::vector<TCase> cases = {
        {"setting on", true, {1, 1, 0, 0, 0}, {S("MÜLLER"), S("SCHMIDT")}},
        {"setting off", false, {1, 1, 0, 0, 0}, {S("müller"), S("Schmidt")}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TReaderRun run([](TImportProgram &program) { program.AddUser(S("Müller"), S("Hans")); });
        // The setting is changed after the services were reloaded and before the reading, and the
        // reader is expected to use the new value.
        run.program.parameter->ImportToUpperCase = c.upperCase;
        run.Read(&TImportXMLFile::ReadUsers, "users",
                 {Person("1", "müller", "hans"), Person("2", "Schmidt", "Eva")}, MergeFlag::kInsertUpdate);
        EXPECT_EQ(run.Counters(), c.counters);
        // The inner query sorts by key before the names are joined. The person stored beforehand
        // therefore comes first and the inserted one second.
        EXPECT_EQ(run.Value("SELECT group_concat(last_name, '|') FROM (SELECT last_name FROM users ORDER BY key)"),
                  c.stored.join(u'|'));
    }
}

// References in a document use the source's keys, which need not equal the keys the rows get here.
// The clubs are read first so that the person's club_id 71 can be found through the sync key that
// reading left. Two clubs are used so that picking just the first one would give MSC and fail.
TEST(ImportReaders, PersonRowsTakeClubsByTheSourcesKeysAndKeepOnlyThePictureName)
{
    TReaderRun run;
    run.Read(&TImportXMLFile::ReadClubs, "clubs",
             {{{"key", "70"}, {"clubinitial", "MSC"}}, {{"key", "71"}, {"clubinitial", "RCN"}}},
             MergeFlag::kInsertUpdate);
    TRow row = Person("5", "Kurz", "Ida");
    row.emplace_back("club_id", "71");
    // The source may hold a whole path with backslashes. Only the part after the last one is
    // expected in the table, so the stored name carries no folder.
    row.emplace_back("picture_file", S("..\\..\\Config\\parameter.ini"));
    row.emplace_back("picture_type", "gif");
    row.emplace_back("birthday", "17.03.1990 00:00:00");
    run.Read(&TImportXMLFile::ReadUsers, "users", {row}, MergeFlag::kInsertUpdate);
    // The check goes through the stored reference to the club's initials instead of comparing key
    // numbers, which depend on the database.
    EXPECT_EQ(run.Value("SELECT clubinitial FROM clubs WHERE key = (SELECT club_id FROM users)"), "RCN");
    EXPECT_EQ(run.Value("SELECT picture_file FROM users"), "parameter.ini");
    EXPECT_EQ(run.Value("SELECT picture_type FROM users"), "GIF");
    EXPECT_EQ(run.Value("SELECT sync_key FROM users"), "5");
    // This looks at the master data in memory rather than at the table, so the reading has to
    // bring both up to date. The time part of the imported birthday plays no role in the
    // comparison.
    const TQOR_User *person = run.Data().Users().Get(0);
    ASSERT_NE(person, nullptr);
    EXPECT_EQ(person->GetBirthday().date(), QDate(1990, 3, 17));
}

// ---- Registrations -------------------------------------------------------------------

TEST(ImportReaders, RegistrationsWithoutPersonOrSectionAreLoggedAndCounted)
{
    TReaderRun run;
    run.Read(&TImportXMLFile::ReadUsers, "users", {Person("10", "Meyer", "Anna")}, MergeFlag::kInsertUpdate);
    run.Read(&TImportXMLFile::ReadSections, "sections",
             {{{"key", "20"}, {"section_name", "Elektro"}, {"section_code", "EL"}}}, MergeFlag::kInsertUpdate);
    // The person and the section above were inserts too, and the counters below are meant for the
    // four registrations alone.
    run.ZeroCounters();

    const auto registration = [](const char *key, const char *user, const char *section) {
        return TRow{{"key", S(key)}, {"user_id", S(user)}, {"section_id", S(section)}, {"pilot_nr", "12"}};
    };
    // The four rows cover the combinations: both references known, person unknown, section
    // unknown, both unknown. When both are missing, the log names the section (97) and not the
    // person (99), so the section decides which line and which counter a refused row gets.
    run.Read(&TImportXMLFile::ReadUserAdds, "user_adds",
             {registration("1", "10", "20"), registration("2", "99", "20"), registration("3", "10", "98"),
              registration("4", "99", "97")},
             MergeFlag::kInsertUpdate);

    // Inserted 1; the missing person counts as skipped existing, a missing
    // section (with or without the person) as skipped new.
    EXPECT_EQ(run.Counters(), (std::vector<int>{1, 0, 0, 1, 2}));
    EXPECT_EQ(run.Chain().Position, 4);
    EXPECT_EQ(run.LogLines(), (QStringList{
                                  "Sync Error : UserAdds [Key: 2] --> User not exists [Key: 99]",
                                  "Sync Error : UserAdds [Key: 3] --> Section not exists [Key: 98]",
                                  "Sync Error : UserAdds [Key: 4] --> Section not exists [Key: 97]",
                              }));
    EXPECT_EQ(run.Number("SELECT count(*) FROM user_adds"), 1);
    EXPECT_EQ(run.Number("SELECT pilot_nr FROM user_adds"), 12);
    EXPECT_EQ(run.Value("SELECT section_code FROM sections WHERE key = (SELECT section_id FROM user_adds)"), "EL");
}

// By name, user_id holds "last name,first name" and section_id holds the section's code, found
// regardless of case ("el" finds EL). The second row must not leave the person Weg behind when its
// section is missing, so the section has to be settled before a person is created. The third has
// no comma and therefore yields no person.
TEST(ImportReaders, ByNameARegistrationCreatesItsPersonOnlyWhenItsSectionIsThere)
{
    TReaderRun run([](TImportProgram &program) { program.AddSection(S("Elektro"), S("EL")); });
    run.Read(&TImportXMLFile::ReadUserAdds, "user_adds",
             {{{"key", "1"}, {"user_id", "Neu,Nina"}, {"section_id", "el"}},
              {{"key", "2"}, {"user_id", "Weg,Willi"}, {"section_id", "XX"}},
              {{"key", "3"}, {"user_id", "OhneKomma"}, {"section_id", "EL"}}},
             MergeFlag::kInsertUpdate, TResolveMode::Name);
    // Inserted is 1 although the first row brings a new person as well as a registration. The
    // missing section counts as skipped new, the unusable person name as skipped existing.
    EXPECT_EQ(run.Counters(), (std::vector<int>{1, 0, 0, 1, 1}));
    EXPECT_EQ(run.Value("SELECT group_concat(last_name, '|') FROM users"), "Neu");
    // A reference by name has no number to report, so the second key in these lines is 0, while
    // the first is still the row's own key.
    EXPECT_EQ(run.LogLines(), (QStringList{
                                  "Sync Error : UserAdds [Key: 2] --> Section not exists [Key: 0]",
                                  "Sync Error : UserAdds [Key: 3] --> User not exists [Key: 0]",
                              }));
}

// The two flags change in opposite directions, from 0 and 1 to 1 and 0. The joined result "10"
// thus rules out an update that changes nothing ("01") and one that only ever sets flags ("11").
TEST(ImportReaders, AnUpdateTakesTheRegistrationsFlags)
{
    TReaderRun run;
    run.Read(&TImportXMLFile::ReadUsers, "users", {Person("10", "Meyer", "Anna")}, MergeFlag::kInsertUpdate);
    run.Read(&TImportXMLFile::ReadSections, "sections", {{{"key", "20"}, {"section_code", "EL"}}},
             MergeFlag::kInsertUpdate);
    const auto registration = [](const char *licenced, const char *registered) {
        return TRow{{"key", "1"}, {"user_id", "10"}, {"section_id", "20"}, {"is_licenced", S(licenced)},
                    {"registered", S(registered)}};
    };
    run.Read(&TImportXMLFile::ReadUserAdds, "user_adds", {registration("0", "1")}, MergeFlag::kInsertUpdate);
    run.Read(&TImportXMLFile::ReadUserAdds, "user_adds", {registration("1", "0")}, MergeFlag::kInsertUpdate);
    EXPECT_EQ(run.Value("SELECT is_licenced || registered FROM user_adds"), "10");
}

TEST(ImportReaders, ARegistrationWithoutAnActiveFrequencyGetsNoneAndAnUpdateKeepsTheStoredOne)
{
    TReaderRun run;
    run.Read(&TImportXMLFile::ReadUsers, "users", {Person("10", "Meyer", "Anna"), Person("11", "Kurz", "Ida")},
             MergeFlag::kInsertUpdate);
    run.Read(&TImportXMLFile::ReadSections, "sections", {{{"key", "20"}, {"section_code", "EL"}}},
             MergeFlag::kInsertUpdate);
    // The optional leaves the element out entirely, which is what a source without the column
    // delivers.
    const auto registration = [](const char *key, const char *user, std::optional<const char *> active) {
        TRow row{{"key", S(key)}, {"user_id", S(user)}, {"section_id", "20"}, {"frequency_1", "27145"}};
        if (active)
            row.emplace_back("active_frequency", S(*active));
        return row;
    };
    // Registrations are looked up through the person's last name because the stored keys are not
    // the document's. A registration that does not exist would read as 0, which differs from both
    // the value 5 for no choice and the slots used here.
    const auto activeOf = [&](const char *last) {
        return run.Number(S("SELECT active_frequency FROM user_adds WHERE user_id = (SELECT key FROM users "
                            "WHERE last_name = '%1')")
                              .arg(S(last)));
    };
    // No element: none chosen (5), not slot 1; a named slot is kept.
    run.Read(&TImportXMLFile::ReadUserAdds, "user_adds",
             {registration("1", "10", std::nullopt), registration("2", "11", "1")}, MergeFlag::kInsertUpdate);
    EXPECT_EQ(activeOf("Meyer"), 5);
    EXPECT_EQ(activeOf("Kurz"), 1);
    // An update without the element, or with a value that names no slot,
    // leaves the stored choice alone.
    run.Read(&TImportXMLFile::ReadUserAdds, "user_adds",
             {registration("1", "10", "2"), registration("2", "11", std::nullopt)}, MergeFlag::kInsertUpdate);
    EXPECT_EQ(activeOf("Meyer"), 2);
    EXPECT_EQ(activeOf("Kurz"), 1);
    // The value 9 names no slot, so the update must leave Kurz at 1, just as the missing element
    // did before.
    run.Read(&TImportXMLFile::ReadUserAdds, "user_adds", {registration("2", "11", "9")}, MergeFlag::kInsertUpdate);
    EXPECT_EQ(activeOf("Kurz"), 1);
}

TEST(ImportReaders, PersonWithRegistrationRowsMergeBoth)
{
    TReaderRun run;
    run.Read(&TImportXMLFile::ReadSections, "sections", {{{"key", "20"}, {"section_code", "EL"}}},
             MergeFlag::kInsertUpdate);
    // One userdata row carries the columns of a person and of a registration together, and the
    // reader merges the person first and the registration after it.
    TRow withSection = Person("1", "Meyer", "Anna");
    withSection.emplace_back("section_id", "20");
    withSection.emplace_back("pilot_nr", "7");
    TRow withoutSection = Person("2", "Kurz", "Ida");
    // Section 21 was not read, so this row loses its registration but still stores its person.
    // That gives one insert and one skipped new from a single row.
    withoutSection.emplace_back("section_id", "21");
    TRow hidden = Person("3", "Lang", "Otto");
    hidden.emplace_back("visible", "0");
    run.ZeroCounters();
    run.Read(&TImportXMLFile::ReadUserData, "userdata", {withSection, withoutSection, hidden},
             MergeFlag::kInsertUpdate);
    // Two persons and one registration inserted; the hidden row is skipped
    // existing, the registration without its section skipped new.
    EXPECT_EQ(run.Counters(), (std::vector<int>{3, 0, 0, 1, 1}));
    // The line names the key of the userdata row, as the registration has no key of its own in
    // this table.
    EXPECT_EQ(run.LogLines(), QStringList{"Sync Error : UserAdds [Key: 2] --> Section not exists [Key: 21]"});
    EXPECT_EQ(run.Number("SELECT pilot_nr FROM user_adds WHERE user_id = (SELECT key FROM users WHERE "
                         "last_name = 'Meyer')"),
              7);
}

// ---- Rules -----------------------------------------------------------------------------

TEST(ImportReaders, RulesOfOtherTypesFindRulesLaterInTheDocument)
{
    struct TCase {
        const char *name;
        int flags;
        const char *ruleType; // as the document says
        int storedType;
        // True when the split rule's stored reference equals the key that the rule named Top
        // received in this database.
        bool topRuleFound;
        std::vector<int> counters;
    };
    // The first rule refers to key 2, which comes later in the document, so its top rule cannot be
    // resolved when it is read. With both flags, pass one inserts two rules and pass two updates
    // the first: {2, 1, 0, 0, 0}. Without the update flag, pass two finds the rule stored and
    // counts it as skipped existing, so its type stays 1. A standard rule gets no second pass, and
    // its top rule reference is not taken over.
    const std::vector<TCase> cases = {
        // The second pass updates the split rule with its type and top rule.
        {"insert and update", MergeFlag::kInsertUpdate, "2", 2, true, {2, 1, 0, 0, 0}},
        // Inserted as a standard rule; the second pass finds it stored.
        {"insert only", MergeFlag::kInsert, "2", 1, false, {2, 0, 0, 1, 0}},
        {"combination rule", MergeFlag::kInsertUpdate, "3", 3, true, {2, 1, 0, 0, 0}},
        {"standard rule", MergeFlag::kInsertUpdate, "1", 1, false, {2, 0, 0, 0, 0}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TReaderRun run;
        // The order of the rows is the point of the test. With Top first, a single pass could
        // resolve the reference.
        run.Read(&TImportXMLFile::ReadRules, "rules",
                 {{{"key", "1"}, {"rulename", "Split"}, {"type", S(c.ruleType)}, {"tp_top_rule_id", "2"}},
                  {{"key", "2"}, {"rulename", "Top"}, {"type", "1"}}},
                 c.flags);
        EXPECT_EQ(run.Counters(), c.counters);
        EXPECT_EQ(run.Number("SELECT type FROM rules WHERE rulename = 'Split'"), c.storedType);
        const QString topKey = run.Value("SELECT key FROM rules WHERE rulename = 'Top'");
        const QString storedTop = run.Value("SELECT tp_top_rule_id FROM rules WHERE rulename = 'Split'");
        EXPECT_EQ(storedTop == topKey, c.topRuleFound) << storedTop.toStdString();
        // The second pass makes no row steps.
        EXPECT_EQ(run.Chain().Position, 2);
    }
}

// ---- Schemes -----------------------------------------------------------------------------

TEST(ImportReaders, SchemesNeedTheirRule)
{
    // The readers share one signature, so a pointer to the member function lets a single test body
    // cover the five scheme tables.
    struct TCase {
        TReader reader;
        const char *table;
        const char *line;
    };
    const std::vector<TCase> cases = {
        {&TImportXMLFile::ReadESchemes, "e_scheme", "Sync Error : E-Scheme [Key: 9]"},
        {&TImportXMLFile::ReadTSchemes, "t_scheme", "Sync Error : T-Scheme [Key: 9]"},
        {&TImportXMLFile::ReadHSchemes, "h_scheme", "Sync Error : H-Scheme [Key: 9]"},
        {&TImportXMLFile::ReadFSchemes, "f_scheme", "Sync Error : F-Scheme [Key: 9]"},
        {&TImportXMLFile::ReadCHSchemes, "ch_scheme", "Sync Error : CH-Scheme [Key: 9]"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.table);
        TReaderRun run;
        run.Read(&TImportXMLFile::ReadRules, "rules", {{{"key", "4"}, {"rulename", "Standard"}}},
                 MergeFlag::kInsertUpdate);
        // The table may already hold rows once the rule is stored. The number is therefore taken
        // after the rule was read and before the schemes are.
        const int before = run.Number(QStringLiteral("SELECT count(*) FROM ") + S(c.table));
        run.ZeroCounters();
        // Rule 4 is known from the reading before, rule 5 is not. The first scheme is merged and
        // the second is logged and counted as skipped new.
        run.Read(c.reader, c.table, {{{"key", "8"}, {"rules_id", "4"}}, {{"key", "9"}, {"rules_id", "5"}}},
                 MergeFlag::kInsertUpdate);
        EXPECT_EQ(run.LogLines(), QStringList{S(c.line)});
        EXPECT_EQ(run.Chain().SkippedNew, 1);
        // Whether the scheme is inserted or updates one that exists already is left open. What has
        // to hold is that exactly one row was merged.
        EXPECT_EQ(run.Chain().Inserted + run.Chain().Updated, 1);
        // Only one rule is expected in the folder, so the subquery without a condition yields its
        // key.
        EXPECT_EQ(run.Number(QStringLiteral("SELECT count(*) FROM ") + S(c.table) +
                             QStringLiteral(" WHERE rules_id = (SELECT key FROM rules)")),
                  1);
        // The merge adds one row at most. The refused scheme must not appear, and an update adds
        // none.
        EXPECT_LE(run.Number(QStringLiteral("SELECT count(*) FROM ") + S(c.table)), before + 1);
    }
}

// This sets three inputs against each other: an element that is missing, one that cannot be read,
// and one that is valid. The first two take the reader's default and the third is kept, with the
// training scheme's t_yn as the exception.
TEST(ImportReaders, SchemeElementsThatAreMissingTakeTheReadersDefaults)
{
    TReaderRun run;
    run.Read(&TImportXMLFile::ReadRules, "rules", {{{"key", "4"}, {"rulename", "Standard"}}}, MergeFlag::kInsert);
    // Durations are written as times on 30.12.1899, the day zero of this date format, so only the
    // time of day counts. The lap number "abc" is no number and is expected to fall back to 60.
    run.Read(&TImportXMLFile::ReadFSchemes, "f_scheme",
             {{{"key", "8"}, {"rules_id", "4"}, {"f_racetime2", "30.12.1899 00:25:00"}, {"f_nrofmaxlapsA", "abc"}}},
             MergeFlag::kInsertUpdate);
    run.Read(&TImportXMLFile::ReadTSchemes, "t_scheme",
             {{{"key", "8"}, {"rules_id", "4"}, {"t_yn", "0"}, {"t_aftertime", "30.12.1899 00:00:40"}}},
             MergeFlag::kInsertUpdate);
    // Times are stored as fractions of a day. 25 minutes are 25 / 1440, about 0.01736, and
    // multiplying by 86400 gives 1500 seconds. Rounding removes the small error of the
    // floating-point value.
    const auto seconds = [&run](const QString &sql) { return qRound(run.Value(sql).toDouble() * 24 * 60 * 60); };
    EXPECT_EQ(seconds("SELECT f_racetimeA FROM f_scheme"), 45 * 60);
    EXPECT_EQ(seconds("SELECT f_racetime2 FROM f_scheme"), 25 * 60);
    EXPECT_EQ(seconds("SELECT f_trainingtime FROM f_scheme"), 10 * 60);
    // Four defaults of one letter each are joined in column order, so the single text also shows
    // which column holds which letter.
    EXPECT_EQ(run.Value("SELECT f_groupnrfinalA || f_groupnrfinal2 || f_abcmixgroups || fe_untilmixfinal "
                        "FROM f_scheme"),
              "ABCZ");
    EXPECT_EQ(run.Number("SELECT f_nrofmaxlapsA FROM f_scheme"), 60);
    EXPECT_EQ(run.Number("SELECT f_moveupinA FROM f_scheme"), 2);
    // A training scheme always runs; its race time defaults to five minutes.
    EXPECT_EQ(run.Number("SELECT t_yn FROM t_scheme"), 1);
    EXPECT_EQ(seconds("SELECT t_racetime FROM t_scheme"), 5 * 60);
    EXPECT_EQ(seconds("SELECT t_aftertime FROM t_scheme"), 40);
}

// ---- Tracks and records -------------------------------------------------------------------

TEST(ImportReaders, TrackRowsCarryTheirTrackSchemeWhenTheyHaveAFrequencyDistance)
{
    struct TCase {
        const char *name;
        TRow extra;
        int schemes;
        int freqDistance;
        int offTime;
    };
    // The presence of freq_distance decides about the scheme, not its content. An empty element
    // still creates one, with distance 5 and off time 10000, while off_time alone creates none.
    // The off time is multiplied by 1000 on the way in: 30 becomes 30000. In the last case the
    // zeros mean that no row was found.
    const std::vector<TCase> cases = {
        {"with freq_distance", {{"freq_distance", "8"}, {"off_time", "30"}}, 1, 8, 30000},
        {"freq_distance empty", {{"freq_distance", ""}}, 1, 5, 10000},
        {"without freq_distance", {{"off_time", "30"}}, 0, 0, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TReaderRun run;
        run.Read(&TImportXMLFile::ReadHosts, "host", {{{"key", "5"}, {"name", "Ring"}}}, MergeFlag::kInsertUpdate);
        TRow track{{"key", "7"}, {"host_id", "5"}, {"track_name", "Main"}, {"track_length", "210"}};
        // The columns of the case are appended to the same basic track, so the cases differ in
        // nothing but the scheme columns.
        track.insert(track.end(), c.extra.begin(), c.extra.end());
        run.ZeroCounters();
        // The second track refers to host 6, which was not read. It is refused with a log line and
        // must not be stored, which is why the queries below can assume a single track.
        run.Read(&TImportXMLFile::ReadTracks, "track",
                 {track, {{"key", "8"}, {"host_id", "6"}, {"track_name", "Nowhere"}}}, MergeFlag::kInsertUpdate);
        EXPECT_EQ(run.Number("SELECT count(*) FROM track"), 1);
        EXPECT_EQ(run.LogLines(), QStringList{"Sync Error : Track [Key: 8]"});
        EXPECT_EQ(run.Number("SELECT count(*) FROM g_scheme WHERE track_id = (SELECT key FROM track)"), c.schemes);
        EXPECT_EQ(run.Number("SELECT freq_distance FROM g_scheme WHERE track_id = (SELECT key FROM track)"),
                  c.freqDistance);
        EXPECT_EQ(run.Number("SELECT off_time FROM g_scheme WHERE track_id = (SELECT key FROM track)"), c.offTime);
        // The track scheme counts as an insert of its own: with a scheme the row gives 2, without
        // one 1.
        EXPECT_EQ(run.Chain().Inserted, 1 + c.schemes);
        EXPECT_EQ(run.Chain().SkippedNew, 1);
    }
}

// The outcome does not depend on the row's content or the insert flag: with a track, without one,
// or with an unreadable key, a record is logged and counted as skipped existing. The key "x"
// appears as 0 because it is no number.
TEST(ImportReaders, RecordRowsAreLoggedAndNeverStored)
{
    TReaderRun run;
    run.Read(&TImportXMLFile::ReadRecords, "record",
             {{{"key", "3"}, {"track_id", "1"}}, {{"key", "4"}}, {{"key", "x"}}}, MergeFlag::kInsertUpdate);
    EXPECT_EQ(run.LogLines(), (QStringList{"Sync Error : Record [Key: 3]", "Sync Error : Record [Key: 4]",
                                           "Sync Error : Record [Key: 0]"}));
    EXPECT_EQ(run.Counters(), (std::vector<int>{0, 0, 0, 3, 0}));
    EXPECT_EQ(run.Number("SELECT count(*) FROM record"), 0);
}

// ---- Associations and event types ----------------------------------------------------------

TEST(ImportReaders, EventTypesOfAnUnknownAssociationMoveOnlyTheProgress)
{
    struct TCase {
        const char *name;
        const char *association;
        TResolveMode mode;
        std::vector<int> counters;
    };
    // Unlike a registration without its section, an event type whose association is unknown
    // touches no counter and writes no log line. By name, "dmc" finds DMC regardless of case.
    const std::vector<TCase> cases = {
        {"known by key", "3", TResolveMode::SyncKey, {1, 0, 0, 0, 0}},
        {"unknown key", "99", TResolveMode::SyncKey, {0, 0, 0, 0, 0}},
        {"known by name", "dmc", TResolveMode::Name, {1, 0, 0, 0, 0}},
        {"unknown name", "XYZ", TResolveMode::Name, {0, 0, 0, 0, 0}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TReaderRun run;
        run.Read(&TImportXMLFile::ReadBlocks, "association", {{{"key", "3"}, {"initial", "DMC"}, {"name", "DMC"}}},
                 MergeFlag::kInsertUpdate);
        // The number is taken after the known association was read, so that the later comparison
        // shows that an unknown one is not created on the fly.
        const int blocks = run.Number("SELECT count(*) FROM association");
        run.ZeroCounters();
        run.Read(&TImportXMLFile::ReadEventTypes, "event_type",
                 {{{"key", "1"}, {"association_id", S(c.association)}, {"type", "2"}, {"name", "Lauf"}}},
                 MergeFlag::kInsertUpdate, c.mode);
        EXPECT_EQ(run.Counters(), c.counters);
        EXPECT_EQ(run.Chain().Position, 1);
        EXPECT_TRUE(run.LogLines().isEmpty());
        EXPECT_EQ(run.Number("SELECT count(*) FROM association"), blocks);
        // The expected insert count doubles as the expected number of rows: one for a known
        // association, none for an unknown one.
        EXPECT_EQ(run.Number("SELECT count(*) FROM event_type"), c.counters[0]);
    }
}

// ---- Every reader ------------------------------------------------------------------------------

TEST(ImportReaders, EveryReaderTakesARowOfItsTableWithoutReferences)
{
    struct TCase {
        TReader reader;
        const char *table;
    };
    const std::vector<TCase> cases = {
        {&TImportXMLFile::ReadUsers, "users"},
        {&TImportXMLFile::ReadUserAdds, "user_adds"},
        {&TImportXMLFile::ReadUserData, "userdata"},
        {&TImportXMLFile::ReadParticipants, "participants"},
        {&TImportXMLFile::ReadClubs, "clubs"},
        {&TImportXMLFile::ReadTeams, "team"},
        {&TImportXMLFile::ReadSections, "sections"},
        {&TImportXMLFile::ReadRules, "rules"},
        {&TImportXMLFile::ReadESchemes, "e_scheme"},
        {&TImportXMLFile::ReadTSchemes, "t_scheme"},
        {&TImportXMLFile::ReadHSchemes, "h_scheme"},
        {&TImportXMLFile::ReadFSchemes, "f_scheme"},
        {&TImportXMLFile::ReadCHSchemes, "ch_scheme"},
        {&TImportXMLFile::ReadTransponderSets, "transponder_set"},
        {&TImportXMLFile::ReadTransponderSeries, "transponder_serie"},
        {&TImportXMLFile::ReadTransponders, "transponder"},
        {&TImportXMLFile::ReadHosts, "host"},
        {&TImportXMLFile::ReadTracks, "track"},
        {&TImportXMLFile::ReadGSchemes, "g_scheme"},
        {&TImportXMLFile::ReadPSchemes, "p_scheme"},
        {&TImportXMLFile::ReadPointItems, "points"},
        {&TImportXMLFile::ReadRecords, "record"},
        {&TImportXMLFile::ReadCountries, "country_code"},
        {&TImportXMLFile::ReadFrequencies, "frequency"},
        {&TImportXMLFile::ReadFrequencyLocks, "frequency_lock"},
        {&TImportXMLFile::ReadBlocks, "association"},
        {&TImportXMLFile::ReadEventTypes, "event_type"},
        {&TImportXMLFile::ReadChampionships, "ch_championship"},
        {&TImportXMLFile::ReadChampionshipEvents, "ch_events"},
        {&TImportXMLFile::ReadChampionshipRanks, "ch_rank"},
        {&TImportXMLFile::ReadChampionshipResults, "ch_results"},
    };
    // One run serves all the readers, so rows stored by an earlier reader are still there for the
    // later ones. The counters are therefore zeroed before each reading.
    TReaderRun run;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.table);
        run.ZeroCounters();
        // The row has a key, a name and a column that no table knows. A reader has to pass over
        // the unknown column and cope with missing references without stopping.
        run.Read(c.reader, c.table, {{{"key", "1"}, {"name", "Xaver"}, {"unknown_column", "?"}}},
                 MergeFlag::kInsertUpdate);
        // Every row is either merged or refused: one row step each.
        const std::vector<int> counters = run.Counters();
        int moved = 0;
        for (int counter : counters)
            moved += counter;
        // Participants read their rows twice: as persons, then as entries.
        EXPECT_EQ(run.Chain().Position, S(c.table) == QLatin1String("participants") ? 2 : 1);
        // There is only an upper limit, because a reader may count nothing, as the event types do
        // for an unknown association. Two is reached when one row is counted both as a person and
        // as a registration.
        EXPECT_LE(moved, 2);
    }
}

// ---- Championships ----------------------------------------------------------------------------

TEST(ImportReaders, ChampionshipTablesFindEachOtherWithinARun)
{
    TReaderRun run;
    run.Read(&TImportXMLFile::ReadSections, "sections", {{{"key", "20"}, {"section_code", "EL"}}},
             MergeFlag::kInsertUpdate);
    // Twice: the championships keep their sync keys in memory only, so a
    // second run must clear them there without touching the table.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        run.ZeroCounters();
        // The championships have to be read before their events, because an event finds its
        // championship by the source key this reading leaves. The second row refers to section 21,
        // which was not read, and is refused.
        run.Read(&TImportXMLFile::ReadChampionships, "ch_championship",
                 {{{"key", "1"}, {"section_id", "20"}, {"name", "Cup"}, {"year", "2024"}},
                  {{"key", "2"}, {"section_id", "21"}, {"name", "Lost"}}},
                 MergeFlag::kInsertUpdate);
        run.Read(&TImportXMLFile::ReadChampionshipEvents, "ch_events",
                 {{{"key", "5"}, {"championship_id", "1"}, {"position", "1"}, {"event_name", "Lauf 1"}},
                  {{"key", "6"}, {"championship_id", "9"}, {"position", "2"}}},
                 MergeFlag::kInsertUpdate);
        // Still one row after the second pass: the championship is found again and merged, not
        // added a second time. The same holds for the event further down.
        EXPECT_EQ(run.Number("SELECT count(*) FROM ch_championship"), 1);
        // The document has no such column, so the import itself marks the championship for
        // recalculation.
        EXPECT_EQ(run.Number("SELECT recalculate FROM ch_championship"), 1);
        EXPECT_EQ(run.Number("SELECT year FROM ch_championship"), 2024);
        EXPECT_EQ(run.Value("SELECT event_name FROM ch_events WHERE championship_id = "
                            "(SELECT key FROM ch_championship)"),
                  "Lauf 1");
        EXPECT_EQ(run.Number("SELECT count(*) FROM ch_events"), 1);
        // One refused championship and one refused event in each pass. The counters are zeroed at
        // the start of the pass, so the number does not grow to 4.
        EXPECT_EQ(run.Chain().SkippedNew, 2);
    }
    // The log is not emptied between the passes, so the two lines of a pass appear twice, in
    // reading order.
    EXPECT_EQ(run.LogLines(), (QStringList{"Sync Error : Championship [Key: 2]",
                                           "Sync Error : Championship Event [Key: 6]",
                                           "Sync Error : Championship [Key: 2]",
                                           "Sync Error : Championship Event [Key: 6]"}));
}

// ---- Participants ----------------------------------------------------------------------------

TEST(ImportReaders, ParticipantRowsWithoutAnOpenEventAreCountedOnlyWhenFound)
{
    TReaderRun run([](TImportProgram &program) { program.AddSection(S("Elektro"), S("EL")); });
    // The first reading inserts Meyer, his registration for EL and the person Kurz, which makes
    // three, and refuses the registration for XX as skipped new. The second reading finds Meyer's
    // registration but no event to enrol it in, which gives the one skipped existing.
    TRow found = Person("1", "Meyer", "Anna");
    found.emplace_back("section_id", "EL");
    TRow otherSection = Person("2", "Kurz", "Ida");
    otherSection.emplace_back("section_id", "XX");
    run.Read(&TImportXMLFile::ReadParticipants, "participants", {found, otherSection}, MergeFlag::kInsertUpdate,
             TResolveMode::Name);
    // Both rows are read twice: the total counts both readings.
    EXPECT_EQ(run.Chain().Total, 4);
    EXPECT_EQ(run.Chain().Position, 4);
    // Persons: two inserted, one entry inserted, one refused for its
    // section; enrolment: the event that is not open skips the found entry,
    // the person without entry counts nothing.
    EXPECT_EQ(run.Counters(), (std::vector<int>{3, 0, 0, 1, 1}));
    // Persons and registrations are kept even though nothing can be enrolled. Only the participant
    // table depends on an open event.
    EXPECT_EQ(run.Number("SELECT count(*) FROM participant"), 0);
}

// ---- Clubs and teams ---------------------------------------------------------------------------

TEST(ImportReaders, TheOnlineFlagTextOfClubsAndTeamsDecidesTheUpdate)
{
    struct TCase {
        const char *zovov; // the imported element
        int stored;        // the flag after the update
    };
    // The stored flag starts as true in each case, so a 0 afterwards must come from the import.
    // The texts "-" and "0" clear the flag, whereas an empty element ends with it set, like "1".
    const std::vector<TCase> cases = {{"-", 0}, {"", 1}, {"0", 0}, {"1", 1}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.zovov);
        TReaderRun run([](TImportProgram &program) {
            program.Add<TQOR_Club>([](TQOR_Club &club) {
                club.SetInitial(QStringLiteral("MSC"));
                club.SetZovov(true);
            });
            program.Add<TQOR_Team>([](TQOR_Team &team) {
                team.SetName(QStringLiteral("Blau"));
                team.SetZovov(true);
            });
        });
        // Only updating is allowed here, so the club has to be found by its initials and the team
        // by its name. A row that found no partner would leave the flag at its old value.
        run.Read(&TImportXMLFile::ReadClubs, "clubs", {{{"key", "1"}, {"clubinitial", "MSC"}, {"zovov", S(c.zovov)}}},
                 MergeFlag::kUpdate);
        run.Read(&TImportXMLFile::ReadTeams, "team", {{{"key", "1"}, {"name", "Blau"}, {"zovov", S(c.zovov)}}},
                 MergeFlag::kUpdate);
        EXPECT_EQ(run.Number("SELECT zovov FROM clubs"), c.stored);
        EXPECT_EQ(run.Number("SELECT zovov FROM team"), c.stored);
    }
}

// ---- Schemes of older sources ------------------------------------------------------------------

TEST(ImportReaders, SchemesOfOlderSourcesAreAdjustedByTheirVersion)
{
    struct TCase {
        int version;
        int trainingStartOrder; // t_use_startorder 2 as stored
        int reseeding;          // h_reseedingmode 1 as stored
        int qualyStartOrder;    // h_use_startorder 2 as stored
    };
    // Below version 105 the three values go up by one: a start order of 2 is stored as 3 and a
    // reseeding mode of 1 as 2. From 105 on they are stored unchanged. The values 104 and 105 mark
    // the two sides of the limit, and 0 behaves like an old version.
    const std::vector<TCase> cases = {{0, 3, 2, 3}, {104, 3, 2, 3}, {105, 2, 1, 2}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.version);
        TReaderRun run;
        // The factory was given the address of this job, so changing the version after
        // construction still takes effect. It has to happen before the schemes are read.
        run.job.DataVersion = c.version;
        run.Read(&TImportXMLFile::ReadRules, "rules", {{{"key", "4"}, {"rulename", "Standard"}}},
                 MergeFlag::kInsertUpdate);
        run.Read(&TImportXMLFile::ReadTSchemes, "t_scheme", {{{"key", "1"}, {"rules_id", "4"}, {"t_use_startorder", "2"}}},
                 MergeFlag::kInsertUpdate);
        run.Read(&TImportXMLFile::ReadHSchemes, "h_scheme",
                 {{{"key", "1"}, {"rules_id", "4"}, {"h_reseedingmode", "1"}, {"h_use_startorder", "2"}}},
                 MergeFlag::kInsertUpdate);
        // The condition on the rule picks the imported scheme even if the table holds others that
        // belong to no rule of this document.
        EXPECT_EQ(run.Number("SELECT t_use_startorder FROM t_scheme WHERE rules_id = (SELECT key FROM rules)"),
                  c.trainingStartOrder);
        EXPECT_EQ(run.Number("SELECT h_reseedingmode FROM h_scheme WHERE rules_id = (SELECT key FROM rules)"),
                  c.reseeding);
        EXPECT_EQ(run.Number("SELECT h_use_startorder FROM h_scheme WHERE rules_id = (SELECT key FROM rules)"),
                  c.qualyStartOrder);
    }
}
