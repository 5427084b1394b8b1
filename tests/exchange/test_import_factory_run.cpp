// The import factory: a run is whole or nothing. A run that fails or is
// cancelled half way leaves the database, the master data in memory, the
// program folder and Temp/ as they were and the held event open again; a run
// that succeeds puts its files in place, reloads what it changed and
// empties Temp/.

#include "ArchiveBuilder.h"
#include "ImportFixture.h"
#include "Utf8Text.h"

#include "exchange/DataManager.h"
#include "exchange/ImportFactory.h"
#include "model/Club.h"
#include "model/Event.h"
#include "model/Rule.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <limits>

namespace {

using TRows = TArchiveBuilder::TRows;

TRows Clubs()
{
    return {{{S("key"), S("11")}, {S("sync_key"), S("0")}, {S("clubinitial"), S("MSC")}, {S("clubname"), S("MSC Nord")}},
            {{S("key"), S("12")}, {S("sync_key"), S("0")}, {S("clubinitial"), S("RCS")}, {S("clubname"), S("RC Sued")}}};
}

// Three persons; the last one is refused by the trigger of RefuseLastName.
TRows Users(const QString &lastOfThree = S("Boom"))
{
    TRows rows;
    const QString names[] = {S("Albers"), S("Berger"), lastOfThree};
    int key = 21;
    for (const QString &name : names) {
        rows.push_back({{S("key"), QString::number(key++)},
                        {S("last_name"), name},
                        {S("first_name"), S("Kai")},
                        {S("visible"), S("1")}});
    }
    return rows;
}

// Every insert of a person of that last name fails inside SQLite, as a
// full or damaged table would.
void RefuseLastName(TNexus_ServerEngine &engine, const QString &lastName)
{
    engine.GetDatabase().Exec(QStringLiteral("CREATE TRIGGER \"main\".\"refuse_person\" BEFORE INSERT ON \"users\" "
                                             "WHEN NEW.\"last_name\" = '%1' BEGIN "
                                             "SELECT RAISE(ABORT, 'person refused by the test'); END")
                                  .arg(lastName));
}

// What the master data hold in memory, one line per list.
QString MasterDataSummary(TCore_MasterData &masterData)
{
    QStringList lines;
    QStringList clubs;
    for (int i = 0; i < masterData.Clubs().Count(); ++i)
        clubs << masterData.Clubs().Item(i)->GetClubName();
    lines << QStringLiteral("clubs: ") + clubs.join(u',');
    QStringList users;
    for (int i = 0; i < masterData.Users().Count(); ++i) {
        const TQOR_User *user = masterData.Users().Item(i);
        users << user->GetLastName() + (user->GetVisible() ? QString() : QStringLiteral("(hidden)"));
    }
    lines << QStringLiteral("users: ") + users.join(u',');
    QStringList events;
    for (int i = 0; i < masterData.Events().Count(); ++i) {
        const TQOR_Event *event = masterData.Events().Item(i);
        events << QString::number(event->GetKey()) + (event->IsArchived() ? QStringLiteral("(archived)") : QString());
    }
    lines << QStringLiteral("events: ") + events.join(u',');
    lines << QStringLiteral("rules: ") + QString::number(masterData.Rules().Count());
    lines << QStringLiteral("sections: ") + QString::number(masterData.Sections().Count());
    return lines.join(u'\n');
}

// An archive with master data (clubs, then persons) and, when asked, an
// event part for the event of IdentKey 123456789012.
TArchiveBuilder MasterDataArchive(bool withEvent, const QString &lastOfThree = S("Boom"))
{
    TArchiveBuilder arv;
    arv.AddTable(TArchivePart::MasterData, S("clubs"), Clubs());
    arv.AddTable(TArchivePart::MasterData, S("users"), Users(lastOfThree));
    if (withEvent) {
        arv.SetEvent(5, S("123456789012"), S("Herbstlauf"));
        arv.AddTable(TArchivePart::EventData, S("groups"), {});
    }
    return arv;
}

} // namespace

// ---- Merge modes and the progress total ------------------------------------------

TEST(ImportFactoryModes, MergeModeGivesItsFlags)
{
    const struct {
        int mode;
        int flags;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 8}, {4, 0}, {-1, 0}, {99, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(TImportFactory::FlagsOfMode(c.mode), c.flags) << "mode " << c.mode;
}

TEST(ImportFactoryModes, ArchiveTotalCountsTheEnabledParts)
{
    struct TPartCounts {
        TArchivePart part;
        bool enabled;
        int32_t count;
        int32_t files;
    };
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const struct {
        const char *name;
        std::vector<TPartCounts> parts;
        int32_t total;
    } cases[] = {
        // The master data come in again with the event part.
        {"master and event data",
         {{TArchivePart::MasterData, true, 10, 20}, {TArchivePart::EventData, true, 5, 7}},
         72},
        {"master data only", {{TArchivePart::MasterData, true, 10, 20}}, 30},
        // Championships import the master data first, enabled or not.
        {"championships over disabled master data",
         {{TArchivePart::MasterData, false, 10, 20}, {TArchivePart::ChampionshipData, true, 3, 4}},
         37},
        {"add-ons", {{TArchivePart::AddOnData, true, 2, 3}}, 5},
        // Report, template and media parts count their files only.
        {"files only",
         {{TArchivePart::EventReport, true, 100, 1},
          {TArchivePart::ReportTemplates, true, 100, 2},
          {TArchivePart::MediaConfiguration, true, 100, 3}},
         6},
        {"event log", {{TArchivePart::LogEvent, true, 4, 1}}, 5},
        {"nothing enabled", {{TArchivePart::MasterData, false, 10, 20}, {TArchivePart::EventData, false, 5, 7}}, 0},
        // A hostile index neither wraps round nor counts backwards.
        {"absurd counts",
         {{TArchivePart::MasterData, true, kMax, kMax}, {TArchivePart::EventData, true, kMax, kMax}},
         kMax},
        {"negative counts", {{TArchivePart::MasterData, true, -10, -20}, {TArchivePart::AddOnData, true, 2, -3}}, 2},
    };
    for (const auto &c : cases) {
        TDataImport job;
        for (const TPartCounts &p : c.parts) {
            job.Part(p.part).Enabled = p.enabled;
            job.Part(p.part).DataCount = p.count;
            job.Part(p.part).DataFiles = p.files;
        }
        EXPECT_EQ(TImportFactory::ArchiveTotal(job), c.total) << c.name;
    }
}

// ---- The data manager ------------------------------------------------------------

TEST(ImportDataManager, PrepareAnswersByImportKind)
{
    TImportProgram program;
    TDataManager manager(program.services);
    const QString archive = program.File(S("Import/master.arv"));
    ASSERT_TRUE(TestFiles::WriteAll(archive, MasterDataArchive(false).Build()));

    EXPECT_FALSE(manager.PrepareImport(nullptr));
    const struct {
        int kind;
        QString file;
        bool prepared;
    } cases[] = {
        // An XML table file has nothing to prepare: false, nothing read.
        {ImportKind::kXml, archive, false},
        {ImportKind::kArchive, archive, true},
        {ImportKind::kArchive, program.File(S("Import/missing.arv")), false},
        {0, archive, false},
        {6, archive, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        QFile::remove(program.File(S("Temp/Export.ini")));
        TDataImport job = TImportProgram::Job(c.file, c.kind);
        EXPECT_EQ(manager.PrepareImport(&job), c.prepared);
        // Only the archive's index is read, into Temp/.
        EXPECT_EQ(QFile::exists(program.File(S("Temp/Export.ini"))), c.prepared);
        EXPECT_EQ(job.Part(TArchivePart::MasterData).Enabled, c.prepared);
    }
}

TEST(ImportDataManager, RunWithoutJobIsDoneAndTouchesNothing)
{
    TImportProgram program;
    TDataManager manager(program.services);
    EXPECT_TRUE(manager.RunImport(nullptr));
    EXPECT_TRUE(manager.LastError().isEmpty());
    EXPECT_TRUE(program.host.calls.empty());
}

// ---- Begin and end of a run ------------------------------------------------------

class ImportFactoryRun : public TImportFixture {};

TEST_F(ImportFactoryRun, UnknownMergeModeRunsBeginAndEndButImportsNothing)
{
    const QString archive = program.File(S("Import/master.arv"));
    ASSERT_TRUE(TestFiles::WriteAll(archive, MasterDataArchive(false).Build()));
    program.AddUser(S("Visible"), S("Vera"));
    for (int i = 0; i < 10; ++i)
        program.AddUser(QStringLiteral("Hidden%1").arg(i), S("Hans"), false);
    program.ReloadServices();
    const QString before = program.DatabaseDump();
    const int visible = program.MasterData().Users().Count();

    TDataImport job = TImportProgram::Job(archive, ImportKind::kArchive, 4);
    job.Part(TArchivePart::MasterData).Enabled = true;
    job.Part(TArchivePart::MasterData).DataCount = 10;
    job.Part(TArchivePart::MasterData).DataFiles = 20;
    job.Part(TArchivePart::EventData).Enabled = true;
    job.Part(TArchivePart::EventData).DataCount = 5;
    job.Part(TArchivePart::EventData).DataFiles = 7;

    TImportFactory &factory = program.Factory();
    // The persons in the list each time the run shows the person status:
    // at its start (before the hidden ones load) and at its end (before
    // they go again).
    const QString personStatus = program.texts.GetText(0x3114);
    std::vector<int> personsAtStatus;
    std::vector<bool> loading;
    int finished = 0;
    factory.OnStatus = [&](const QString &text) {
        if (text == personStatus)
            personsAtStatus.push_back(program.MasterData().Users().Count());
    };
    factory.OnLoading = [&](bool shown) { loading.push_back(shown); };
    factory.OnFinished = [&] { ++finished; };

    ASSERT_TRUE(program.RunJob(job)) << factory.LastError().toStdString();
    EXPECT_TRUE(factory.LastError().isEmpty());
    EXPECT_EQ(factory.Total, 72);
    EXPECT_EQ(factory.Position, 0);
    EXPECT_EQ(factory.Inserted + factory.Updated + factory.Deleted, 0);
    EXPECT_EQ(program.DatabaseDump(), before);

    ASSERT_EQ(personsAtStatus.size(), 2u);
    EXPECT_EQ(personsAtStatus[0], visible);
    EXPECT_EQ(personsAtStatus[1], visible + 10);
    EXPECT_EQ(program.MasterData().Users().Count(), visible);
    EXPECT_EQ(program.host.lastHiddenProgress, std::make_pair(10, 10));
    EXPECT_EQ(loading, (std::vector<bool>{true, false}));
    EXPECT_EQ(finished, 1);
    // The window is disabled for the run and enabled again; no event is
    // touched.
    EXPECT_EQ(program.host.calls.front(), "SetBusy 1");
    EXPECT_EQ(program.host.calls.back(), "SetBusy 0");
    EXPECT_EQ(program.host.closeOpenEvent, 0);
    EXPECT_NE(factory.ImportLog(), nullptr);
}

TEST_F(ImportFactoryRun, TempLosesItsFilesButKeepsItsSubFolders)
{
    const QString outside = program.File(S("Images/keep.jpg"));
    ASSERT_TRUE(TestFiles::WriteAll(outside, "picture"));
    ASSERT_TRUE(TestFiles::WriteAll(program.File(S("Temp/Export.ini")), "index"));
    ASSERT_TRUE(TestFiles::WriteAll(program.File(S("Temp/.hidden")), "hidden"));
    ASSERT_TRUE(TestFiles::WriteAll(program.File(S("Temp/sub/kept.txt")), "kept"));
    ASSERT_TRUE(TestFiles::WriteAll(program.File(S("Temp/sub/deeper/kept.txt")), "kept"));
    // A link is removed itself; what it points at stays.
    ASSERT_TRUE(QFile::link(outside, program.File(S("Temp/link.jpg"))));
    ASSERT_TRUE(QFile::link(program.File(S("Temp/sub")), program.File(S("Temp/folder-link"))));

    TDataImport job = TImportProgram::Job(program.File(S("Import/none.arv")), ImportKind::kArchive, 4);
    ASSERT_TRUE(program.RunJob(job)) << program.Factory().LastError().toStdString();

    EXPECT_EQ(program.TempEntries(), QStringList{S("sub")});
    EXPECT_TRUE(QFile::exists(program.File(S("Temp/sub/kept.txt"))));
    EXPECT_TRUE(QFile::exists(program.File(S("Temp/sub/deeper/kept.txt"))));
    EXPECT_TRUE(QFile::exists(outside));
}

// ---- Whole or nothing ------------------------------------------------------------

// A program holding an event open, with master data of its own and a file
// in Temp/, and the snapshot of all of it before a run.
class ImportFactoryUndo : public TImportFixture {
protected:
    // Sources lie outside the program folder, whose files are compared.
    QString Source(const char *name) const { return QDir(sources.path()).filePath(S(name)); }

    void SetUp() override
    {
        ASSERT_TRUE(sources.isValid());
        program.AddClub(S("Stored Club"));
        program.AddUser(S("Hidden"), S("Hanna"), false);
        keys = program.HoldStoredEvent();
        ASSERT_TRUE(TestFiles::WriteAll(program.File(S("Temp/sub/kept.txt")), "kept"));
        RefuseLastName(program.Engine(), S("Boom"));
        database = program.DatabaseDump();
        files = program.ProgramChecksum();
        memory = MasterDataSummary(program.MasterData());
        temp = program.TempEntries();
    }

    // Everything as before the run, the held event open again (closed for
    // the run and loaded again when the run got under way).
    void ExpectAsBefore(bool eventClosed)
    {
        EXPECT_EQ(program.DatabaseDump(), database);
        EXPECT_EQ(program.ProgramChecksum(), files);
        EXPECT_EQ(MasterDataSummary(program.MasterData()), memory);
        EXPECT_EQ(program.TempEntries(), temp);
        EXPECT_TRUE(QFile::exists(program.File(S("Temp/sub/kept.txt"))));
        EXPECT_EQ(program.host.openEventKey, keys.event);
        if (eventClosed) {
            const int closed = program.host.IndexOf("CloseOpenEvent");
            const int loaded = program.host.IndexOf("LoadEventByKey " + std::to_string(keys.event));
            EXPECT_GE(closed, 0);
            EXPECT_GT(loaded, closed);
        } else {
            EXPECT_EQ(program.host.closeOpenEvent, 0);
        }
        const TQOR_Event *event = program.MasterData().Events().FindByKey(keys.event);
        ASSERT_NE(event, nullptr);
        EXPECT_FALSE(event->IsArchived());
        EXPECT_EQ(program.host.calls.back(), "SetBusy 0");
        EXPECT_FALSE(program.host.busyNow);
    }

    QTemporaryDir sources;
    TStoredEventKeys keys;
    QString database, files, memory;
    QStringList temp;
};

TEST_F(ImportFactoryUndo, FailingMergeUndoesTheWholeRun)
{
    for (bool withEvent : {false, true}) {
        SCOPED_TRACE(withEvent ? "with event data" : "master data only");
        program.host.calls.clear();
        program.host.closeOpenEvent = 0;
        program.messages.posted.clear();
        const QString archive = Source("failing.arv");
        TArchiveBuilder arv = MasterDataArchive(withEvent);
        arv.AddPlain(TArchivePart::MasterData, S("Images\\"), S("new.jpg"), "picture");
        arv.AddPlain(TArchivePart::ReportTemplates, S("Config\\Template\\Groups\\"), S("T009.tpl"), "template");
        ASSERT_TRUE(TestFiles::WriteAll(archive, arv.Build()));
        TDataImport job = TImportProgram::Job(archive);
        TImportFactory &factory = program.Factory();
        ASSERT_TRUE(factory.PrepareArchive(job));
        // The clubs were in the database when the persons failed.
        int clubsSeen = 0;
        factory.OnProgress = [&](int, int) {
            clubsSeen = std::max(clubsSeen, TableCount(program.Engine(), S("clubs")));
        };

        EXPECT_FALSE(program.RunJob(job));
        EXPECT_FALSE(factory.Cancelled());
        EXPECT_TRUE(factory.LastError().contains(S("person refused by the test"))) << factory.LastError().toStdString();
        EXPECT_GT(clubsSeen, 1);
        ExpectAsBefore(true);
        EXPECT_FALSE(QFile::exists(program.File(S("Images/new.jpg"))));
        EXPECT_FALSE(QFile::exists(program.File(S("Config/Template/Groups/T009.tpl"))));
        EXPECT_EQ(program.host.reloadReportConfiguration, 0);
        // Said in the import log and as a system message.
        EXPECT_TRUE(program.ReadImportLog().contains(S("person refused by the test")));
        ASSERT_EQ(program.messages.posted.size(), 1);
        EXPECT_TRUE(program.messages.posted[0].startsWith(S("Data Manager: ")));
        factory.OnProgress = nullptr;
    }
}

TEST_F(ImportFactoryUndo, CancelHalfWayUndoesTheWholeRun)
{
    for (bool withEvent : {false, true}) {
        SCOPED_TRACE(withEvent ? "with event data" : "master data only");
        program.host.calls.clear();
        program.host.closeOpenEvent = 0;
        const QString archive = Source("good.arv");
        ASSERT_TRUE(TestFiles::WriteAll(archive, MasterDataArchive(withEvent, S("Claasen")).Build()));
        TDataImport job = TImportProgram::Job(archive);
        TImportFactory &factory = program.Factory();
        ASSERT_TRUE(factory.PrepareArchive(job));
        // Stop asked for as soon as something is in the database.
        int clubsAtStop = 0;
        factory.OnProgress = [&](int, int) {
            const int clubs = TableCount(program.Engine(), S("clubs"));
            if (clubs > 1 && !factory.StopRequested()) {
                clubsAtStop = clubs;
                factory.RequestStop();
            }
        };
        int finished = 0;
        factory.OnFinished = [&] { ++finished; };

        EXPECT_FALSE(program.RunJob(job));
        EXPECT_TRUE(factory.Cancelled());
        EXPECT_FALSE(factory.LastError().isEmpty());
        EXPECT_GT(clubsAtStop, 1);
        // A cancelled run is no finished one.
        EXPECT_EQ(finished, 0);
        ExpectAsBefore(true);
        factory.OnProgress = nullptr;
        factory.OnFinished = nullptr;
    }
    // The stop belonged to the cancelled run: the next one runs through.
    TDataImport job = TImportProgram::Job(Source("good.arv"));
    ASSERT_TRUE(program.Factory().PrepareArchive(job));
    EXPECT_TRUE(program.RunJob(job)) << program.Factory().LastError().toStdString();
    EXPECT_FALSE(program.Factory().Cancelled());
    EXPECT_EQ(TableCount(program.Engine(), S("clubs")), 3);
}

TEST_F(ImportFactoryUndo, HeldEventThatCannotBeArchivedStopsTheRunBeforeItBegins)
{
    // A file where the event archives go: the held event cannot be saved.
    ASSERT_TRUE(QDir(program.File(S("Archiv"))).removeRecursively());
    ASSERT_TRUE(TestFiles::WriteAll(program.File(S("Archiv")), "in the way"));
    files = program.ProgramChecksum();
    const QString archive = Source("event.arv");
    ASSERT_TRUE(TestFiles::WriteAll(archive, MasterDataArchive(true, S("Claasen")).Build()));
    TDataImport job = TImportProgram::Job(archive);
    ASSERT_TRUE(program.Factory().PrepareArchive(job));

    EXPECT_FALSE(program.RunJob(job));
    EXPECT_TRUE(program.Factory().LastError().contains(program.texts.GetText(0x319C)))
        << program.Factory().LastError().toStdString();
    ExpectAsBefore(true);
}

// The race manager keeps its event while a race runs: the import must not
// archive it or reload the master data under it.
TEST_F(ImportFactoryUndo, EventTheRaceManagerKeepsOpenStopsTheRun)
{
    program.host.closeRefused = true;
    const QString archive = Source("event.arv");
    ASSERT_TRUE(TestFiles::WriteAll(archive, MasterDataArchive(true, S("Claasen")).Build()));
    TDataImport job = TImportProgram::Job(archive);
    ASSERT_TRUE(program.Factory().PrepareArchive(job));

    EXPECT_FALSE(program.RunJob(job));
    EXPECT_TRUE(program.Factory().LastError().contains(program.texts.GetText(0x319F)))
        << program.Factory().LastError().toStdString();
    EXPECT_EQ(program.DatabaseDump(), database);
    EXPECT_EQ(program.ProgramChecksum(), files);
    EXPECT_EQ(MasterDataSummary(program.MasterData()), memory);
    EXPECT_EQ(program.host.openEventKey, keys.event);
    EXPECT_EQ(program.host.IndexOf("CloseMasterDataDialogs"), -1);
    EXPECT_FALSE(program.host.busyNow);
}

TEST_F(ImportFactoryUndo, UnreadableSourceChangesNothingAtAll)
{
    const QString cut = Source("cut.xml");
    ASSERT_TRUE(TestFiles::WriteAll(cut, "<?xml version=\"1.0\"?><users><DataRecord><last_name>Ab"));
    const QString unknown = Source("unknown.xml");
    ASSERT_TRUE(TestFiles::WriteAll(unknown, "<?xml version=\"1.0\"?><nonsense><DataRecord><a>1</a></DataRecord></nonsense>"));
    const struct {
        const char *name;
        QString file;
        int kind;
    } cases[] = {
        {"missing archive", Source("missing.arv"), ImportKind::kArchive},
        {"missing XML file", Source("missing.xml"), ImportKind::kXml},
        {"XML file cut short", cut, ImportKind::kXml},
        {"unknown table", unknown, ImportKind::kXml},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        program.host.calls.clear();
        TDataImport job = TImportProgram::Job(c.file, c.kind);
        job.Part(TArchivePart::MasterData).Enabled = true;
        EXPECT_FALSE(program.RunJob(job));
        EXPECT_TRUE(program.Factory().LastError().contains(QFileInfo(c.file).fileName()))
            << program.Factory().LastError().toStdString();
        ExpectAsBefore(false);
        // Refused before the run began: the hidden persons were never loaded.
        EXPECT_EQ(program.host.IndexOf("CloseMasterDataDialogs"), -1);
    }
}

// ---- A run that succeeds ---------------------------------------------------------

TEST_F(ImportFactoryRun, SuccessCommitsPlacesFilesAndReloads)
{
    const TStoredEventKeys keys = program.HoldStoredEvent();
    const QString archive = program.File(S("Import/good.arv"));
    TArchiveBuilder arv;
    arv.AddTable(TArchivePart::MasterData, S("clubs"), Clubs());
    arv.AddPlain(TArchivePart::MasterData, S("Images\\"), S("logo.jpg"), "picture");
    ASSERT_TRUE(TestFiles::WriteAll(archive, arv.Build()));
    ASSERT_TRUE(TestFiles::WriteAll(program.File(S("Temp/old.txt")), "old"));
    TDataImport job = TImportProgram::Job(archive);
    TImportFactory &factory = program.Factory();
    ASSERT_TRUE(factory.PrepareArchive(job));
    int finished = 0;
    factory.OnFinished = [&] {
        ++finished;
        // The run is over and saved when it says so.
        EXPECT_EQ(TableCount(program.Engine(), S("clubs")), 2);
    };

    ASSERT_TRUE(program.RunJob(job)) << factory.LastError().toStdString();
    EXPECT_TRUE(factory.LastError().isEmpty());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(TableCount(program.Engine(), S("clubs")), 2);
    // The lists were read again from the database, after their dialogs
    // closed.
    EXPECT_EQ(program.MasterData().Clubs().Count(), 2);
    EXPECT_GE(program.host.closeMasterDataDialogs, 1);
    QFile logo(program.File(S("Images/logo.jpg")));
    ASSERT_TRUE(logo.open(QIODevice::ReadOnly));
    EXPECT_EQ(logo.readAll(), QByteArray("picture"));
    EXPECT_TRUE(program.TempEntries().isEmpty()) << program.TempEntries().join(u',').toStdString();
    EXPECT_EQ(program.host.reloadReportConfiguration, 0);
    EXPECT_TRUE(program.messages.posted.isEmpty());
    // The open event points into the lists: closed before they were freed,
    // open again afterwards.
    const int closed = program.host.IndexOf("CloseOpenEvent");
    const int reloaded = program.host.IndexOf("CloseMasterDataDialogs");
    const int opened = program.host.IndexOf("LoadEventByKey " + std::to_string(keys.event));
    EXPECT_GE(closed, 0);
    EXPECT_GT(reloaded, closed);
    EXPECT_GT(opened, reloaded);
    EXPECT_EQ(program.host.openEventKey, keys.event);
    EXPECT_TRUE(program.busListener.heard.isEmpty());
}

TEST_F(ImportFactoryRun, EventImportArchivesTheHeldEventAndTellsTheBus)
{
    const TStoredEventKeys keys = program.HoldStoredEvent();
    const QString archive = program.File(S("Import/event.arv"));
    ASSERT_TRUE(TestFiles::WriteAll(archive, MasterDataArchive(true, S("Claasen")).Build()));
    TDataImport job = TImportProgram::Job(archive);
    ASSERT_TRUE(program.Factory().PrepareArchive(job));

    ASSERT_TRUE(program.RunJob(job)) << program.Factory().LastError().toStdString();
    const TQOR_Event *held = program.MasterData().Events().FindByKey(keys.event);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(held->IsArchived());
    EXPECT_NE(program.host.openEventKey, keys.event);
    EXPECT_TRUE(program.busListener.heard.contains(S("8/5/0"))) << program.busListener.heard.join(u' ').toStdString();
    EXPECT_TRUE(program.TempEntries().isEmpty()) << program.TempEntries().join(u',').toStdString();
}

TEST_F(ImportFactoryRun, TemplatesReloadTheReportEngine)
{
    const QString archive = program.File(S("Import/templates.arv"));
    TArchiveBuilder arv;
    arv.AddPlain(TArchivePart::ReportTemplates, S("Config\\Template\\Groups\\"), S("T009.tpl"), "template");
    ASSERT_TRUE(TestFiles::WriteAll(archive, arv.Build()));
    TDataImport job = TImportProgram::Job(archive);
    ASSERT_TRUE(program.Factory().PrepareArchive(job));
    ASSERT_TRUE(program.RunJob(job)) << program.Factory().LastError().toStdString();
    EXPECT_TRUE(QFile::exists(program.File(S("Config/Template/Groups/T009.tpl"))));
    EXPECT_EQ(program.host.reloadReportConfiguration, 1);
    // Templates are no master data: the lists stay loaded.
    EXPECT_EQ(program.host.closeMasterDataDialogs, 0);
}

TEST_F(ImportFactoryRun, FileThatCannotBePlacedIsReportedAndTheDatabaseKeepsTheImport)
{
    const QString archive = program.File(S("Import/good.arv"));
    // A name longer than any file system takes: staged under a short name,
    // it passes every check, and neither a rename nor a copy can put it in
    // place. (A folder in the way is a clash the check refuses beforehand.)
    const QString logo = QString(1000, u'l') + S(".jpg");
    TArchiveBuilder arv;
    arv.AddTable(TArchivePart::MasterData, S("clubs"), Clubs());
    arv.AddPlain(TArchivePart::MasterData, S("Images\\"), logo, "picture");
    arv.AddPlain(TArchivePart::MasterData, S("Images\\"), S("other.jpg"), "other");
    ASSERT_TRUE(TestFiles::WriteAll(archive, arv.Build()));
    TDataImport job = TImportProgram::Job(archive);
    ASSERT_TRUE(program.Factory().PrepareArchive(job));

    EXPECT_TRUE(program.RunJob(job)) << program.Factory().LastError().toStdString();
    EXPECT_EQ(TableCount(program.Engine(), S("clubs")), 2);
    EXPECT_TRUE(program.Factory().LastError().contains(logo));
    EXPECT_FALSE(QFileInfo::exists(program.File(S("Images/") + logo)));
    EXPECT_TRUE(QFile::exists(program.File(S("Images/other.jpg"))));
    ASSERT_EQ(program.messages.posted.size(), 1);
    EXPECT_TRUE(program.messages.posted[0].contains(logo));
}

TEST_F(ImportFactoryRun, SyncedRuleWithoutPracticeSchemeGetsOne)
{
    // A rule that came in with a sync key but without its schemes.
    auto rule = std::make_unique<TQOR_Rule>(program.Engine());
    rule->SetRuleName(S("Imported"));
    rule->SetSyncKey(77);
    const uint32_t key = rule->Insert();
    TQOR_Rule *held = program.MasterData().Rules().Add(std::move(rule), false);
    ASSERT_EQ(held->GetPracticeScheme(), nullptr);
    // One without a sync key is none of the import's business.
    auto local = std::make_unique<TQOR_Rule>(program.Engine());
    local->SetRuleName(S("Local"));
    local->Insert();
    TQOR_Rule *localHeld = program.MasterData().Rules().Add(std::move(local), false);

    TDataImport job = TImportProgram::Job(program.File(S("Import/none.arv")), ImportKind::kArchive, 4);
    ASSERT_TRUE(program.RunJob(job)) << program.Factory().LastError().toStdString();
    ASSERT_NE(held->GetPracticeScheme(), nullptr);
    EXPECT_EQ(held->GetPracticeScheme()->GetRuleId(), key);
    EXPECT_EQ(localHeld->GetPracticeScheme(), nullptr);
    TQueryGuard query(program.Engine());
    query->SetSQL(S("SELECT count(*) FROM \"e_scheme\" WHERE \"rules_id\" = ?1"));
    query->Params().BindInt(1, key);
    query->Open();
    EXPECT_EQ(query->FieldInt(0), 1);
    query->Close();
}
