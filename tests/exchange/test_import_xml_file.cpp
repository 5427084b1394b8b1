// The XML file import over a real program folder: files that cannot be
// imported are refused naming the file with nothing stored, the row
// pipeline (sync-key reset, status, references by name and by sync key,
// the import log), the version adjustments of the schemes, and whole runs
// of table files.

#include "ImportFixture.h"

#include "common/TextCodec.h"
#include "common/XmlDocument.h"
#include "exchange/ImportXml.h"
#include "model/Block.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// The XML level with its protected pipeline opened for the tests.
class TTestXmlImport : public TImportXMLFile {
public:
    using TImportXMLFile::TImportXMLFile;
    using TImportXMLFile::AdjustHScheme;
    using TImportXMLFile::AdjustTScheme;
    using TImportXMLFile::BeginRows;
    using TImportXMLFile::EndRow;
    using TImportXMLFile::ResetSyncKeys;
    using TImportXMLFile::Resolve;
    using TImportXMLFile::SyncError;
    void SetJob(TDataImport *job) { SetJobAndMapping(job, nullptr); }
    bool DocumentEmpty() const { return m_document->Root().ChildCount() == 0; }
};

using TRow = std::vector<std::pair<QString, QString>>;

// A table document as the program writes it (UTF-16 with its mark), rows
// named rowName.
QByteArray TableXmlBytes(const QString &table, const std::vector<TRow> &rows,
                         const QString &rowName = QStringLiteral("DataRecord"))
{
    TXMLDocument document;
    document.NewDocument();
    TXMLNode *tableNode = document.Root().NewChild();
    tableNode->name = table;
    for (const TRow &row : rows) {
        TXMLNode *rowNode = tableNode->NewChild();
        rowNode->name = rowName;
        for (const auto &[name, value] : row) {
            TXMLNode *field = rowNode->NewChild();
            field->name = name;
            field->text = value;
        }
    }
    return TextCodec::ToUtf16Le(document.GetText(), true);
}

class ImportXmlFile : public TImportFixture {
protected:
    void SetUp() override
    {
        xml = std::make_unique<TTestXmlImport>(program.services);
        xml->OnStatus = [this](const QString &text) { statuses << text; };
        xml->SetJob(&job);
        job.ImportKind = ImportKind::kXml;
        job.DataVersion = 0;
    }
    void TearDown() override { xml.reset(); }

    QString WriteFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = program.File(QStringLiteral("Import/") + name);
        QDir().mkpath(program.File(QStringLiteral("Import")));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    // Imports the file with the flags in a run of its own.
    void ImportOne(const QString &path, int flags = MergeFlag::kInsertUpdate)
    {
        job.FileName = path;
        xml->ZeroCounters();
        EXPECT_TRUE(xml->ImportFile(flags));
        EXPECT_TRUE(xml->DocumentEmpty());
    }

    TDataImport job;
    std::unique_ptr<TTestXmlImport> xml;
    QStringList statuses;
};

} // namespace

TEST_F(ImportXmlFile, AFileThatCannotBeImportedIsRefusedNamingItAndNothingIsStored)
{
    const TRow user = {{"key", "1"}, {"last_name", "Doe"}, {"first_name", "John"}, {"visible", "1"}};
    const QByteArray usersDocument = TableXmlBytes(QStringLiteral("users"), {user});
    const QString whole = TextCodec::FromUtf16Le(usersDocument, true);

    struct TCase {
        const char *label;
        QString fileName;
        QByteArray bytes; // null: the file is not written
        int dataKind;     // the job's data kind afterwards; -1: not looked at
    };
    const std::vector<TCase> cases = {
        {"missing file", "missing.xml", QByteArray(), -1},
        {"empty file", "empty.xml", QByteArray(""), -1},
        {"declaration only", "declaration.xml", TextCodec::ToUtf16Le("<?xml version=\"1.0\"?>", true), -1},
        {"cut mid-row", "cut.xml",
         TextCodec::ToUtf16Le(whole.left(whole.indexOf(QStringLiteral("</first_name>"))), true), -1},
        {"table in capitals", "capitals.xml", TableXmlBytes(QStringLiteral("Users"), {user}), DataKind::kUnknown},
        {"unknown table", "unknown.xml", TableXmlBytes(QStringLiteral("people"), {user}), DataKind::kUnknown},
        {"table of the archive only", "points.xml",
         TableXmlBytes(QStringLiteral("points"), {{{"key", "1"}, {"rank", "1"}}}), 4},
        {"event table", "laps.xml", TableXmlBytes(QStringLiteral("laps"), {{{"key", "1"}}}), 22},
    };
    const QString before = program.DatabaseDump();
    for (const TCase &c : cases) {
        const QString path = c.bytes.isNull() ? program.File(QStringLiteral("Import/") + c.fileName)
                                              : WriteFile(c.fileName, c.bytes);
        job.FileName = path;
        job.DataKind = 0;
        xml->ZeroCounters();
        try {
            xml->ImportFile(MergeFlag::kInsertUpdate);
            ADD_FAILURE() << c.label << ": no error";
        } catch (const TImportError &error) {
            EXPECT_TRUE(error.Text().contains(path)) << c.label << ": " << error.Text().toStdString();
        }
        if (c.dataKind >= 0) {
            EXPECT_EQ(job.DataKind, c.dataKind) << c.label;
        }
        EXPECT_TRUE(xml->DocumentEmpty()) << c.label;
        EXPECT_EQ(xml->Inserted + xml->Updated + xml->SkippedNew + xml->SkippedExisting + xml->Position, 0)
            << c.label;
    }
    EXPECT_EQ(program.DatabaseDump(), before);
    EXPECT_EQ(TableCount(program.Engine(), QStringLiteral("users")), 0);
}

TEST_F(ImportXmlFile, LoadTableNodeIdentifiesTheTableAndGivesNoneForWhatCannotBeRead)
{
    const QString clubs = WriteFile(QStringLiteral("clubs.xml"),
                                    TableXmlBytes(QStringLiteral("clubs"), {{{"clubinitial", "RCM"}}}));
    TXMLNode *table = xml->LoadTableNode(clubs);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->name, QStringLiteral("clubs"));
    EXPECT_EQ(job.DataKind, 2);
    EXPECT_EQ(TImportXMLFile::ReadText(table->Child(0), QStringLiteral("clubinitial")), QStringLiteral("RCM"));
    xml->ClearDocument();
    EXPECT_TRUE(xml->DocumentEmpty());

    EXPECT_EQ(xml->LoadTableNode(program.File(QStringLiteral("Import/none.xml"))), nullptr);
    EXPECT_EQ(xml->LoadTableNode(program.File(QStringLiteral("Import"))), nullptr);
    const QString cut = WriteFile(QStringLiteral("cut.xml"), TextCodec::ToUtf16Le("<clubs><DataRecord>", true));
    EXPECT_EQ(xml->LoadTableNode(cut), nullptr);
    EXPECT_TRUE(xml->DocumentEmpty());

    // A document above the size limit is refused by its size, unread (a
    // sparse file), as a limit of table documents is.
    const QString huge = WriteFile(QStringLiteral("huge.xml"), TableXmlBytes(QStringLiteral("clubs"), {}));
    ASSERT_TRUE(QFile::resize(huge, TImportXMLFile::kMaxXmlFileBytes + 1));
    EXPECT_THROW(xml->LoadTableNode(huge), TImportError);
    EXPECT_TRUE(xml->DocumentEmpty());
    job.FileName = huge;
    EXPECT_THROW(xml->ImportFile(MergeFlag::kInsert), TImportError);
    QFile::remove(huge);
}

TEST_F(ImportXmlFile, TheSyncKeyResetShowsItsTextAndClearsMemoryAndTable)
{
    for (int syncKey : {5, 6}) {
        program.Add<TQOR_Club>([syncKey](TQOR_Club &club) {
            club.SetInitial(QStringLiteral("C%1").arg(syncKey));
            club.SetSyncKey(syncKey);
        });
    }
    ASSERT_EQ(program.Engine().GetDatabase().QueryInt(QStringLiteral("select count(*) from clubs where sync_key <> 0")),
              2);
    int cleared = 0;
    xml->ResetSyncKeys(QStringLiteral("Resetting Club SyncKeys..."), [&cleared] { ++cleared; },
                       QStringLiteral("clubs"));
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(statuses, QStringList{QStringLiteral("Resetting Club SyncKeys...")});
    EXPECT_EQ(program.Engine().GetDatabase().QueryInt(QStringLiteral("select count(*) from clubs where sync_key <> 0")),
              0);
}

TEST_F(ImportXmlFile, RowsStartWithTheImportingTextAndCountTheirSteps)
{
    int progressCalls = 0;
    int lastTotal = -1;
    QList<int> counters;
    xml->OnProgress = [&](int, int total) {
        ++progressCalls;
        lastTotal = total;
    };
    xml->OnCounters = [&](int inserted, int, int, int, int) { counters << inserted; };
    xml->Total = 9;
    xml->BeginRows(QStringLiteral("clubs.xml"), false, 4);
    EXPECT_EQ(xml->Total, 9);
    xml->BeginRows(QStringLiteral("clubs.xml"), true, 4);
    EXPECT_EQ(xml->Total, 4);
    EXPECT_EQ(statuses.value(0), QStringLiteral("Importing > clubs.xml"));
    xml->Inserted = 1;
    xml->EndRow();
    xml->EndRow();
    EXPECT_EQ(xml->Position, 2);
    EXPECT_EQ(xml->Processed, 2);
    EXPECT_EQ(progressCalls, 2);
    EXPECT_EQ(lastTotal, 4);
    EXPECT_EQ(counters, (QList<int>{1, 1}));
}

TEST_F(ImportXmlFile, ReferencesResolveByNameOrBySyncKey)
{
    const uint32_t section = program.Add<TQOR_Section>([](TQOR_Section &s) {
        s.SetName(QStringLiteral("Electric Touring"));
        s.SetCode(QStringLiteral("ET"));
        s.SetSyncKey(31);
    });
    const uint32_t rule = program.Add<TQOR_Rule>([](TQOR_Rule &r) {
        r.SetRuleName(QStringLiteral("EFRA"));
        r.SetSyncKey(41);
    });
    const uint32_t club = program.Add<TQOR_Club>([](TQOR_Club &c) {
        c.SetInitial(QStringLiteral("RCM"));
        c.SetSyncKey(51);
    });
    const uint32_t person = program.Add<TQOR_User>([](TQOR_User &u) {
        u.SetLastName(QStringLiteral("Doe"));
        u.SetFirstName(QStringLiteral("John"));
        u.SetVisible(true);
        u.SetSyncKey(61);
    });
    const uint32_t block = program.Add<TQOR_Block>([](TQOR_Block &b) {
        b.SetName(QStringLiteral("DMC"));
        b.SetSyncKey(71);
    });
    program.ReloadServices();
    xml = std::make_unique<TTestXmlImport>(program.services);
    xml->SetJob(&job);

    using K = TReferenceKind;
    using M = TResolveMode;
    struct TCase {
        const char *value; // null: the row has no such element
        K kind;
        M mode;
        uint32_t expected;
    };
    const std::vector<TCase> cases = {
        {"ET", K::Section, M::Name, section},
        {"et", K::Section, M::Name, section},
        {"Electric Touring", K::Section, M::Name, section},
        {"31", K::Section, M::Name, 0},
        {"31", K::Section, M::SyncKey, section},
        {"ET", K::Section, M::SyncKey, 0},
        {"EFRA", K::Rule, M::Name, rule},
        {"41", K::Rule, M::SyncKey, rule},
        {"0", K::Rule, M::SyncKey, 0},
        // A club by its sync key, or in a table file by its initial (as the
        // table export names it); never made anew.
        {"51", K::Club, M::Name, club},
        {"RCM", K::Club, M::Name, club},
        {"XYZ", K::Club, M::Name, 0},
        {"RCM", K::Club, M::SyncKey, 0},
        {"71", K::Block, M::Name, block},
        {"DMC", K::Block, M::Name, block},
        {"XYZ", K::Block, M::Name, 0},
        {"DMC", K::Block, M::SyncKey, 0},
        {"Doe,John", K::User, M::Name, person},
        {" doe , JOHN ", K::User, M::Name, person},
        {"Doe John", K::User, M::Name, 0},
        {nullptr, K::User, M::Name, 0},
        {"61", K::User, M::SyncKey, person},
        {"61", K::User, M::Name, 0},
        {"", K::Section, M::Name, 0},
        {nullptr, K::Rule, M::SyncKey, 0},
    };
    for (const TCase &c : cases) {
        TXMLNode row;
        if (c.value) {
            TXMLNode *field = row.NewChild();
            field->name = QStringLiteral("ref");
            field->text = QString::fromUtf8(c.value);
        }
        EXPECT_EQ(xml->Resolve(&row, QStringLiteral("ref"), c.kind, c.mode), c.expected)
            << (c.value ? c.value : "(missing)") << " kind " << int(c.kind) << " mode " << int(c.mode);
    }
    EXPECT_EQ(TableCount(program.Engine(), QStringLiteral("users")), 1);

    // In name mode a person of a name nobody has is created when asked.
    TXMLNode row;
    TXMLNode *field = row.NewChild();
    field->name = QStringLiteral("user_id");
    field->text = QStringLiteral("Roe,Jane");
    const uint32_t created = xml->Resolve(&row, QStringLiteral("user_id"), K::User, M::Name, true);
    EXPECT_NE(created, 0u);
    EXPECT_NE(created, person);
    EXPECT_EQ(xml->Resolve(&row, QStringLiteral("user_id"), K::User, M::Name, false), created);
    EXPECT_EQ(TableCount(program.Engine(), QStringLiteral("users")), 2);
}

TEST_F(ImportXmlFile, SyncErrorsAreInformationLinesOfTheImportLog)
{
    xml->SetImportLog(program.logManager->GetLog(TCore_LogManager::ImportLogId, nmPerRun));
    xml->SyncError(QStringLiteral("Sync Error : Track [Key: 4]"));
    xml->SyncError(QStringLiteral("Sync Error : G-Scheme [Key: 9]"));
    const QString log = program.ReadImportLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Sync Error : Track [Key: 4]"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Sync Error : G-Scheme [Key: 9]"))) << log.toStdString();
}

TEST_F(ImportXmlFile, SchemesOfOlderSourcesAreAdjustedByVersion)
{
    struct TCase {
        int version;
        uint8_t tStartOrder, tExpected;
        uint8_t hReseeding, hReseedingExpected;
        uint8_t hStartOrder, hStartOrderExpected;
    };
    const std::vector<TCase> cases = {
        {0, 2, 3, 1, 2, 2, 3},
        {0, 1, 1, 0, 0, 1, 1},
        {104, 4, 5, 2, 3, 3, 4},
        {104, 0, 0, 0, 0, 0, 0},
        {105, 2, 2, 1, 1, 2, 2},
        {200, 3, 3, 2, 2, 3, 3},
    };
    for (const TCase &c : cases) {
        job.DataVersion = c.version;
        TQOR_T_Scheme t(program.Engine());
        t.SetStartOrder(c.tStartOrder);
        xml->AdjustTScheme(t);
        EXPECT_EQ(t.GetStartOrder(), c.tExpected) << "version " << c.version;
        TQOR_H_Scheme h(program.Engine());
        h.SetReseedingMode(c.hReseeding);
        h.SetStartOrder(c.hStartOrder);
        xml->AdjustHScheme(h);
        EXPECT_EQ(h.GetReseedingMode(), c.hReseedingExpected) << "version " << c.version;
        EXPECT_EQ(h.GetStartOrder(), c.hStartOrderExpected) << "version " << c.version;
    }
}

// ---------------------------------------------------------------------------
// Whole files through the row readers

TEST_F(ImportXmlFile, RowsNamedOtherThanDataRecordReadTheSame)
{
    const QString path = WriteFile(
        QStringLiteral("clubs.xml"),
        TableXmlBytes(QStringLiteral("clubs"),
                      {{{"key", "1"}, {"clubinitial", "AAA"}, {"clubname", "First"}},
                       {{"key", "2"}, {"clubinitial", "BBB"}, {"clubname", "Second"}}},
                      QStringLiteral("Row")));
    ImportOne(path, MergeFlag::kInsert);
    EXPECT_EQ(job.DataKind, 2);
    EXPECT_EQ(xml->Inserted, 2);
    EXPECT_EQ(TableCount(program.Engine(), QStringLiteral("clubs")), 2);
    EXPECT_EQ(program.MasterData().FindOrCreateClub(QStringLiteral("BBB"), false),
              program.MasterData().FindClubBySyncKey(2));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Importing > clubs.xml")));
}

TEST_F(ImportXmlFile, UsersOfALaterRunFindTheirClubsThroughTheClubsSyncKeys)
{
    // A club already stored under another source's key.
    program.Add<TQOR_Club>([](TQOR_Club &c) {
        c.SetInitial(QStringLiteral("OLD"));
        c.SetSyncKey(8);
    });
    program.ReloadServices();
    xml = std::make_unique<TTestXmlImport>(program.services);
    xml->SetJob(&job);

    const QString clubs = WriteFile(QStringLiteral("clubs.xml"),
                                    TableXmlBytes(QStringLiteral("clubs"), {{{"key", "7"}, {"clubinitial", "RCM"}},
                                                                            {{"key", "8"}, {"clubinitial", "MSC"}}}));
    const QString users = WriteFile(
        QStringLiteral("users.xml"),
        TableXmlBytes(QStringLiteral("users"), {{{"key", "1"}, {"last_name", "Doe"}, {"first_name", "John"},
                                                 {"club_id", "8"}, {"visible", "1"}}}));
    ImportOne(clubs);
    ImportOne(users);
    TCore_MasterData &data = program.MasterData();
    const uint32_t msc = data.FindOrCreateClub(QStringLiteral("MSC"), false);
    ASSERT_NE(msc, 0u);
    const uint32_t doe = data.FindOrCreateUserByName(QStringLiteral("Doe,John"), false);
    ASSERT_NE(doe, 0u);
    EXPECT_EQ(data.FindUserObject(doe)->GetClubId(), msc);
    EXPECT_EQ(program.Engine().GetDatabase().QueryInt(QStringLiteral("select club_id from users where key = ") +
                                                      QString::number(doe)),
              msc);
    // The reset of the clubs' run left the old club without its sync key.
    EXPECT_EQ(program.Engine().GetDatabase().QueryInt(
                  QStringLiteral("select sync_key from clubs where clubinitial = 'OLD'")),
              0);
}

TEST_F(ImportXmlFile, AnOlderTrainingSchemeIsStoredWithItsStartOrderMovedUp)
{
    const QString rules = WriteFile(QStringLiteral("rules.xml"),
                                    TableXmlBytes(QStringLiteral("rules"), {{{"key", "3"}, {"rulename", "EFRA"}}}));
    const QString schemes = WriteFile(
        QStringLiteral("t_scheme.xml"),
        TableXmlBytes(QStringLiteral("t_scheme"), {{{"key", "4"}, {"rules_id", "EFRA"}, {"t_use_startorder", "2"}}}));
    ImportOne(rules);
    ImportOne(schemes);
    const uint32_t rule = program.MasterData().FindRuleByName(QStringLiteral("EFRA"));
    ASSERT_NE(rule, 0u);
    EXPECT_EQ(program.Engine().GetDatabase().QueryInt(
                  QStringLiteral("select t_use_startorder from t_scheme where rules_id = ") + QString::number(rule)),
              3);
}

TEST_F(ImportXmlFile, AnEntityOfADocumentTypeDeclarationIsStoredAsTextAndNoFileIsRead)
{
    const QString secretPath = program.File(QStringLiteral("Config/secret.txt"));
    {
        QFile secret(secretPath);
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("TOP-SECRET-CONTENT");
    }
    const QString text =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
                       "<!DOCTYPE users [\r\n  <!ENTITY xxe SYSTEM \"file://%1\">\r\n]>\r\n"
                       "<users>\r\n  <DataRecord>\r\n    <key>1</key>\r\n    <last_name>&xxe;</last_name>\r\n"
                       "    <first_name>Eve</first_name>\r\n    <visible>1</visible>\r\n  </DataRecord>\r\n</users>\r\n")
            .arg(secretPath);
    ImportOne(WriteFile(QStringLiteral("users.xml"), TextCodec::ToUtf16Le(text, true)));
    EXPECT_EQ(job.DataKind, 0);
    EXPECT_EQ(xml->Inserted, 1);
    EXPECT_EQ(program.Engine().GetDatabase().QueryText(
                  QStringLiteral("select last_name from users where first_name = 'Eve'")),
              QStringLiteral("&xxe;"));
    EXPECT_EQ(program.Engine().GetDatabase().QueryInt(
                  QStringLiteral("select count(*) from users where last_name like '%SECRET%'")),
              0);
}

// The archive's registrations find their persons by sync key; the look-up
// is indexed within one table and must never answer from an older state.
TEST_F(ImportXmlFile, RegistrationsOfSeveralTablesFindTheirPersonsByTheCurrentSyncKeys)
{
    const uint32_t section = program.Add<TQOR_Section>([](TQOR_Section &s) {
        s.SetName(QStringLiteral("Electric"));
        s.SetCode(QStringLiteral("EL"));
        s.SetSyncKey(9);
    });
    const uint32_t first = program.Add<TQOR_User>([](TQOR_User &u) {
        u.SetLastName(QStringLiteral("First"));
        u.SetFirstName(QStringLiteral("A"));
        u.SetVisible(true);
        u.SetSyncKey(5);
    });
    const uint32_t second = program.Add<TQOR_User>([](TQOR_User &u) {
        u.SetLastName(QStringLiteral("Second"));
        u.SetFirstName(QStringLiteral("B"));
        u.SetVisible(true);
        u.SetSyncKey(6);
    });
    program.ReloadServices();
    xml = std::make_unique<TTestXmlImport>(program.services);
    xml->SetJob(&job);
    job.ImportKind = ImportKind::kArchive;

    const auto runUserAdds = [this](const QString &key, const QString &userKey) {
        TXMLDocument document;
        document.LoadFromText(TextCodec::FromUtf16Le(TableXmlBytes(
            QStringLiteral("user_adds"),
            {{{"key", key}, {"user_id", userKey}, {"section_id", "9"}, {"pilot_nr", key}},
             {{"key", key + "0"}, {"user_id", "77"}, {"section_id", "9"}, {"pilot_nr", key + "0"}}})));
        TXMLNode *table = document.FindNode(QStringLiteral("user_adds"));
        ASSERT_NE(table, nullptr);
        EXPECT_TRUE(xml->RunReader(1, table, MergeFlag::kInsertUpdate, QStringLiteral("user_adds"), true,
                                   TResolveMode::SyncKey));
    };
    const auto ownerOf = [this](int pilotNr) {
        return program.Engine().GetDatabase().QueryInt(QStringLiteral("select user_id from user_adds where pilot_nr = ") +
                                                       QString::number(pilotNr));
    };
    runUserAdds(QStringLiteral("1"), QStringLiteral("6"));
    EXPECT_EQ(ownerOf(1), second);
    EXPECT_EQ(ownerOf(10), 0); // no person of sync key 77: not stored

    // A later users table gives the keys to other persons.
    program.MasterData().FindUserObject(first)->SetSyncKey(6);
    program.MasterData().FindUserObject(second)->SetSyncKey(0);
    runUserAdds(QStringLiteral("2"), QStringLiteral("6"));
    EXPECT_EQ(ownerOf(2), first);
    EXPECT_EQ(program.Engine().GetDatabase().QueryInt(QStringLiteral("select count(*) from user_adds where section_id = ") +
                                                      QString::number(section)),
              2);
    EXPECT_FALSE(xml->RunReader(22, nullptr, MergeFlag::kInsert, QStringLiteral("laps"), true, TResolveMode::SyncKey));
}

// A person needs a name in an XML file as in a CSV file: a row whose last and
// first names are both blank is refused, counted and logged with its row
// number, in the persons table and in the persons-with-entries table alike.
TEST_F(ImportXmlFile, PersonRowsWithoutAnyNameAreRefused)
{
    xml->SetImportLog(program.logManager->GetLog(TCore_LogManager::ImportLogId, nmPerRun));
    // The named rows of the persons-with-entries table name no section, so
    // their entries are refused as well.
    const std::vector<std::pair<QString, int>> cases = {{QStringLiteral("users"), 2},
                                                        {QStringLiteral("userdata"), 4}};
    for (const auto &[table, skipped] : cases) {
        SCOPED_TRACE(table.toStdString());
        const auto row = [](int key, const QString &last, const QString &first) {
            return TRow{{QStringLiteral("key"), QString::number(key)},
                        {QStringLiteral("last_name"), last},
                        {QStringLiteral("first_name"), first},
                        {QStringLiteral("visible"), QStringLiteral("1")}};
        };
        const std::vector<TRow> rows = {row(1, QString(), QString()),
                                        row(2, QStringLiteral("Neu"), QStringLiteral("Nina")),
                                        row(3, QStringLiteral("  "), QStringLiteral(" ")),
                                        row(4, QString(), QStringLiteral("Vorname"))};
        ImportOne(WriteFile(table + QStringLiteral(".xml"), TableXmlBytes(table, rows)));
        EXPECT_EQ(xml->SkippedNew, skipped);
        TSqliteDb &db = program.Engine().GetDatabase();
        EXPECT_EQ(db.QueryInt(QStringLiteral("select count(*) from users where trim(last_name) = '' and "
                                             "trim(first_name) = ''")),
                  0);
        EXPECT_EQ(db.QueryInt(QStringLiteral("select count(*) from users where last_name = 'Neu'")), 1);
        EXPECT_EQ(db.QueryInt(QStringLiteral("select count(*) from users where first_name = 'Vorname'")), 1);
        const QString log = program.ReadImportLog();
        EXPECT_TRUE(log.contains(QStringLiteral("[Row: 1] --> Neither last name nor first name"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("[Row: 3] --> Neither last name nor first name"))) << log.toStdString();
    }
}
