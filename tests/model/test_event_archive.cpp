// The event archive on a real program folder: events archived into
// Archiv/<f_key>, the live event database reset and restored, and what must
// never happen on the way: race data lost after a failed write or a failed
// close, another event's data overwritten, files written outside Database/
// from a hostile archive.

#include "model/ArchiveManager.h"

#include "common/Crc32.h"
#include "common/ZipArchive.h"
#include "database/BackupManager.h"
#include "database/BaseObject.h"
#include "database/Schema.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Event.h"
#include "model/Group.h"

#include "BadPackages.h"
#include "FakeRaceServices.h"
#include "ManyLaps.h"
#include "PeakMemory.h"
#include "RefusingFolder.h"
#include "StoredLaps.h"
#include "TestFiles.h"
#include "ToolRun.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A ZIP archive of stored entries with any names, also those a sound writer
// refuses ("../x", "/abs").
QByteArray RawZip(const std::vector<std::pair<QByteArray, QByteArray>> &entries)
{
    const auto put16 = [](QByteArray &out, uint16_t v) { out.append(char(v & 0xff)).append(char(v >> 8)); };
    const auto put32 = [&put16](QByteArray &out, uint32_t v) { put16(out, uint16_t(v & 0xffff)), put16(out, uint16_t(v >> 16)); };
    QByteArray data;
    QByteArray central;
    for (const auto &[name, bytes] : entries) {
        const uint32_t crc = TCRC32Calculator::Update(bytes.constData(), bytes.size(), 0xFFFFFFFFu) ^ 0xFFFFFFFFu;
        const uint32_t offset = uint32_t(data.size());
        const auto header = [&](QByteArray &out, uint32_t signature, bool isCentral) {
            put32(out, signature);
            if (isCentral)
                put16(out, 20);
            put16(out, 20);
            put16(out, 0);
            put16(out, 0);              // stored
            put16(out, 0);
            put16(out, 0x5821);         // 2024-01-01
            put32(out, crc);
            put32(out, uint32_t(bytes.size()));
            put32(out, uint32_t(bytes.size()));
            put16(out, uint16_t(name.size()));
            put16(out, 0);
            if (isCentral) {
                put16(out, 0);
                put16(out, 0);
                put16(out, 0);
                put32(out, 0);
                put32(out, offset);
            }
            out.append(name);
        };
        header(data, 0x04034b50, false);
        data.append(bytes);
        header(central, 0x02014b50, true);
    }
    QByteArray zip = data + central;
    put32(zip, 0x06054b50);
    put32(zip, 0);
    put16(zip, uint16_t(entries.size()));
    put16(zip, uint16_t(entries.size()));
    put32(zip, uint32_t(central.size()));
    put32(zip, uint32_t(data.size()));
    put16(zip, 0);
    return zip;
}

// Every file below the folder, as paths relative to it.
QSet<QString> FilesBelow(const QString &folder)
{
    QSet<QString> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(QDir(folder).relativeFilePath(it.next()));
    return files;
}

class EventArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        // The program folder one level down, so that an entry climbing out
        // of it still lands in the test's own folder.
        program_ = root_.path() + QStringLiteral("/QOR/");
        ASSERT_TRUE(QDir().mkpath(program_ + QStringLiteral("Database")));
        engine_ = std::make_unique<TNexus_ServerEngine>(program_);
        engine_->Open(true);
        events_ = std::make_unique<TQOR_EventList>(*engine_);
        manager_ = std::make_unique<TCore_ArchiveManager>(program_, *engine_, *events_);
        manager_->OnStep = [this](int step, int pauseMs) {
            steps_.push_back(step);
            EXPECT_EQ(pauseMs, step == ArchiveStep::kFinalizing ? 1500 : 400);
        };
    }

    void TearDown() override
    {
        // A test that left the database closed reopens nothing.
        manager_.reset();
        events_.reset();
        engine_.reset();
    }

    TQOR_Event &AddEvent(const QString &name, bool archived = false)
    {
        auto event = std::make_unique<TQOR_Event>(*engine_);
        event->SetEventName(name);
        event->SetArchived(archived);
        event->Insert();
        TQOR_Event &added = *event;
        events_->Add(std::move(event));
        return added;
    }

    // Race rows as an event has them: a group and laps with these times.
    void StoreRaceRows(const std::vector<uint32_t> &lapTimes)
    {
        TQOR_Group group(*engine_);
        group.SetName(QStringLiteral("Gruppe Ä"));
        const uint32_t groupKey = group.Insert();
        for (const uint32_t time : lapTimes)
            StoreLapRow(*engine_, groupKey, 7, 1, false, true, time);
    }

    std::vector<uint32_t> LiveLapTimes()
    {
        std::vector<uint32_t> times;
        TSqliteStatement query = engine_->GetDatabase().Prepare(QStringLiteral(R"(SELECT "l_time" FROM "event"."laps" ORDER BY "key")"));
        while (query.Step())
            times.push_back(uint32_t(query.ColumnInt(0)));
        return times;
    }

    int64_t LiveRowCount(const QString &table)
    {
        return engine_->GetDatabase().QueryInt(QStringLiteral("SELECT count(*) FROM \"event\".") + QuoteIdentifier(table));
    }

    QString StoredArchived(const TQOR_Event &event)
    {
        TSqliteStatement query =
            engine_->GetDatabase().Prepare(QStringLiteral(R"(SELECT "archived" FROM "main"."events" WHERE "key" = ?1)"));
        query.BindInt(1, event.GetKey());
        return query.Step() ? query.ColumnText(0) : QStringLiteral("<no row>");
    }

    QString ArchivePath(const TQOR_Event &event) const { return program_ + QStringLiteral("Archiv/") + event.GetFKeyText(); }

    // The bytes of the event database in an archive file.
    static QByteArray EventDatabaseOf(const QString &archivePath)
    {
        TZipArchive archive;
        QByteArray bytes;
        EXPECT_TRUE(archive.OpenFile(archivePath));
        EXPECT_TRUE(archive.ExtractToStream(QStringLiteral("event.db"), bytes));
        return bytes;
    }

    QTemporaryDir root_;
    QString program_;
    std::unique_ptr<TNexus_ServerEngine> engine_;
    std::unique_ptr<TQOR_EventList> events_;
    std::unique_ptr<TCore_ArchiveManager> manager_;
    std::vector<int> steps_;
};

TEST_F(EventArchiveTest, RaceDataGoIntoTheArchiveOnResetAndComeBackOnRestore)
{
    TQOR_Event &first = AddEvent(QStringLiteral("Frühjahrslauf"));
    StoreRaceRows({21034, 20876, 22101});

    ASSERT_TRUE(manager_->Process(&first, ArchiveMode::kArchiveEvent));
    EXPECT_EQ(steps_, (std::vector<int>{1, 3, 4}));
    EXPECT_TRUE(first.IsArchived());
    EXPECT_EQ(StoredArchived(first), QStringLiteral("1"));
    EXPECT_FALSE(manager_->HasOpenEvent());
    for (const QString &table : Schema::EventTableNames())
        EXPECT_EQ(LiveRowCount(table), 0) << table.toStdString();
    const QStringList audit = [this] {
        QStringList texts;
        for (const auto &row : LoadEntities<TEventLog>(*engine_))
            texts << row->GetMsg();
        return texts;
    }();
    EXPECT_TRUE(audit.contains(QStringLiteral("Updated Event \"Frühjahrslauf\" [Key: %1]").arg(first.GetKey())));

    // One entry, event.db, as the standard tool lists it.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), ArchivePath(first)});
    ASSERT_TRUE(unzip.waitForFinished(60000));
    EXPECT_EQ(unzip.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
              QStringList{QStringLiteral("event.db")});

    // A second event gets its own data, then the first comes back.
    TQOR_Event &second = AddEvent(QStringLiteral("Herbstlauf"));
    StoreRaceRows({19999});
    steps_.clear();
    ASSERT_TRUE(manager_->Process(&first, ArchiveMode::kOpenArchived));
    EXPECT_EQ(steps_, (std::vector<int>{1, 2, 4}));
    EXPECT_TRUE(second.IsArchived());
    EXPECT_FALSE(first.IsArchived());
    EXPECT_EQ(StoredArchived(first), QStringLiteral("0"));
    EXPECT_EQ(LiveLapTimes(), (std::vector<uint32_t>{21034, 20876, 22101}));
    EXPECT_EQ(LiveRowCount(QStringLiteral("groups")), 1);

    // And back again: the second event's lap, and nothing of the first.
    ASSERT_TRUE(manager_->Process(&second, ArchiveMode::kOpenArchived));
    EXPECT_EQ(LiveLapTimes(), std::vector<uint32_t>{19999});
    EXPECT_TRUE(first.IsArchived());
    EXPECT_FALSE(second.IsArchived());
    // No working files stay behind.
    for (const QString &file : FilesBelow(program_))
        EXPECT_FALSE(file.startsWith(QStringLiteral("Temp/")) || file.endsWith(QStringLiteral(".new"))) << file.toStdString();
}

TEST_F(EventArchiveTest, JobsWithoutWorkDoOnlyTheirSteps)
{
    enum Given { kNone, kArchived, kOpen };
    struct Case {
        const char *name;
        int mode;
        Given given;
        bool openEventPresent; // an event whose data are the live ones
        std::vector<int> steps;
        bool rowsRemain;
    };
    const Case cases[] = {
        // Nothing open: the tables are reset without an archive step.
        {"mode 2 without open event", ArchiveMode::kArchiveOpenEvent, kNone, false, {3, 4}, false},
        {"mode 1 without event", ArchiveMode::kArchiveEvent, kNone, true, {}, true},
        {"mode 0 with an open event", ArchiveMode::kOpenArchived, kOpen, true, {}, true},
        {"unknown mode", 9, kArchived, true, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events_->ClearAndFree();
        TQOR_Event &archived = AddEvent(QStringLiteral("Archiviert"), true);
        TQOR_Event *open = c.openEventPresent ? &AddEvent(QStringLiteral("Offen")) : nullptr;
        StoreRaceRows({30000});
        steps_.clear();
        TQOR_Event *given = c.given == kArchived ? &archived : c.given == kOpen ? open : nullptr;
        EXPECT_TRUE(manager_->Process(given, c.mode));
        EXPECT_EQ(steps_, c.steps);
        EXPECT_EQ(LiveRowCount(QStringLiteral("laps")) > 0, c.rowsRemain);
        EXPECT_TRUE(archived.IsArchived());
        if (open) {
            EXPECT_FALSE(open->IsArchived());
        }
        engine_->GetDatabase().Exec(QStringLiteral(R"(DELETE FROM "event"."laps")"));
    }
}

TEST_F(EventArchiveTest, EveryOpenEventIsArchivedBeforeTheReset)
{
    TQOR_Event &first = AddEvent(QStringLiteral("Eins"));
    TQOR_Event &second = AddEvent(QStringLiteral("Zwei"));
    StoreRaceRows({25000, 26000});

    ASSERT_TRUE(manager_->Process(nullptr, ArchiveMode::kArchiveOpenEvent));
    EXPECT_EQ(steps_, (std::vector<int>{1, 3, 4}));
    EXPECT_TRUE(first.IsArchived());
    EXPECT_TRUE(second.IsArchived());
    EXPECT_TRUE(LiveLapTimes().empty());
    // Each archive holds the live data as they were: nothing is lost.
    for (const TQOR_Event *event : {&first, &second})
        EXPECT_FALSE(EventDatabaseOf(ArchivePath(*event)).isEmpty()) << event->GetEventName().toStdString();
    ASSERT_TRUE(manager_->RestoreEvent(second));
    EXPECT_EQ(LiveLapTimes(), (std::vector<uint32_t>{25000, 26000}));
}

TEST_F(EventArchiveTest, AnArchiveThatCannotBeWrittenLeavesTheRaceDataAndTheFlag)
{
    // Archiv/ refuses the write in each way in turn.
    for (const TFolderRefusal &c : kFolderRefusals) {
        SCOPED_TRACE(c.name);
        events_->ClearAndFree();
        engine_->GetDatabase().Exec(QStringLiteral(R"(DELETE FROM "event"."laps")"));
        TQOR_Event &event = AddEvent(QStringLiteral("Sommerlauf"));
        StoreRaceRows({20500, 20600});
        // An archive of an earlier time, which a failed write must keep.
        const QString folder = program_ + QStringLiteral("Archiv");
        ASSERT_TRUE(TestFiles::WriteAll(ArchivePath(event), QByteArrayLiteral("earlier archive")));

        TReadOnlyFolder readOnly;
        TSmallDisk disk;
        if (const QString why = c.refuse(folder, readOnly, disk); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();

        for (const int mode : {ArchiveMode::kArchiveEvent, ArchiveMode::kArchiveOpenEvent}) {
            steps_.clear();
            EXPECT_FALSE(manager_->Process(&event, mode)) << mode;
            // No reset followed the failed archive.
            EXPECT_EQ(steps_, std::vector<int>{1}) << mode;
            EXPECT_FALSE(event.IsArchived());
            EXPECT_EQ(StoredArchived(event), QStringLiteral("0"));
            EXPECT_EQ(LiveLapTimes(), (std::vector<uint32_t>{20500, 20600}));
        }
        EXPECT_FALSE(manager_->ArchiveEvent(event));
        EXPECT_EQ(TestFiles::ReadAll(ArchivePath(event)), QByteArrayLiteral("earlier archive"));
        EXPECT_TRUE(manager_->HasOpenEvent());
    }
}

TEST_F(EventArchiveTest, ADatabaseThatDoesNotCloseOrOpenFailsTheJobAndDeletesNothing)
{
    struct Case {
        const char *name;
        bool closeFails;
        std::function<bool(TCore_ArchiveManager &, TQOR_Event &archived)> job;
        bool rowsRemain;
    };
    const Case cases[] = {
        {"reset, close fails", true, [](TCore_ArchiveManager &m, TQOR_Event &) { return m.ResetEventTables(); }, true},
        {"restore, close fails", true, [](TCore_ArchiveManager &m, TQOR_Event &e) { return m.RestoreEvent(e); }, true},
        // The reopening fails after the new file is in place: reported.
        {"reset, open fails", false, [](TCore_ArchiveManager &m, TQOR_Event &) { return m.ResetEventTables(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        manager_->SetDatabaseSwitch({}, {});
        events_->ClearAndFree();
        TQOR_Event &archived = AddEvent(QStringLiteral("Archiviert"));
        StoreRaceRows({40000});
        ASSERT_TRUE(manager_->ArchiveEvent(archived));
        // Rows of no open event (say, left by an older program).
        StoreRaceRows({41000});
        const std::vector<uint32_t> before = LiveLapTimes();

        if (c.closeFails)
            manager_->SetDatabaseSwitch([] { return false; }, {});
        else
            manager_->SetDatabaseSwitch({}, [] { return false; });
        EXPECT_FALSE(c.job(*manager_, archived));
        EXPECT_TRUE(archived.IsArchived());
        if (!engine_->IsOpen())
            engine_->Open(true);
        EXPECT_EQ(StoredArchived(archived), QStringLiteral("1"));
        EXPECT_EQ(LiveLapTimes() == before, c.rowsRemain);
    }
}

TEST_F(EventArchiveTest, AnOpenEventsDataAreNeverOverwritten)
{
    struct Case {
        const char *name;
        std::function<bool(TCore_ArchiveManager &, TQOR_Event &archived)> job;
        bool result;
    };
    const Case cases[] = {
        {"reset while an event is open", [](TCore_ArchiveManager &m, TQOR_Event &) { return m.ResetEventTables(); }, false},
        {"restore while another event is open", [](TCore_ArchiveManager &m, TQOR_Event &e) { return m.RestoreEvent(e); }, false},
        {"mode 1 on an archived event", [](TCore_ArchiveManager &m, TQOR_Event &e) { return m.Process(&e, ArchiveMode::kArchiveEvent); }, false},
        // Its archive holds its data; the live data are another event's.
        {"archiving an archived event", [](TCore_ArchiveManager &m, TQOR_Event &e) { return m.ArchiveEvent(e); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events_->ClearAndFree();
        engine_->GetDatabase().Exec(QStringLiteral(R"(DELETE FROM "event"."laps")"));
        TQOR_Event &archived = AddEvent(QStringLiteral("Alt"));
        StoreRaceRows({50000});
        ASSERT_TRUE(manager_->Process(&archived, ArchiveMode::kArchiveEvent));
        const QByteArray archive = TestFiles::ReadAll(ArchivePath(archived));
        TQOR_Event &open = AddEvent(QStringLiteral("Neu"));
        StoreRaceRows({51000});

        EXPECT_EQ(c.job(*manager_, archived), c.result);
        EXPECT_EQ(LiveLapTimes(), std::vector<uint32_t>{51000});
        EXPECT_FALSE(open.IsArchived());
        EXPECT_TRUE(archived.IsArchived());
        EXPECT_EQ(TestFiles::ReadAll(ArchivePath(archived)), archive);
    }
}

TEST_F(EventArchiveTest, AnEventWithoutForeignKeyHasNoArchiveOfItsOwn)
{
    TQOR_Event unsaved(*engine_);
    StoreRaceRows({12345});
    EXPECT_FALSE(manager_->ArchiveEvent(unsaved));
    EXPECT_FALSE(unsaved.IsArchived());
    EXPECT_FALSE(QFileInfo::exists(program_ + QStringLiteral("Archiv/0")));
}

TEST_F(EventArchiveTest, AHostileArchiveWritesNothingOutsideTheEventDatabase)
{
    TQOR_Event &event = AddEvent(QStringLiteral("Fremd"));
    StoreRaceRows({33333});
    ASSERT_TRUE(manager_->Process(&event, ArchiveMode::kArchiveEvent));
    const QByteArray genuine = EventDatabaseOf(ArchivePath(event));
    ASSERT_FALSE(genuine.isEmpty());

    const QByteArray poison = QByteArrayLiteral("written where it must not be");
    const std::vector<std::pair<QByteArray, QByteArray>> hostile = {
        {"../escaped.txt", poison},
        {"../../outside.txt", poison},
        {QFile::encodeName(root_.path()) + "/absolute.txt", poison},
        {"Database/../../climbed.txt", poison},
        {"..\\..\\backslashed.txt", poison},
        {"qor.db", poison},
        {"sub/event.db", poison},
        {"laps.nx1", poison},
        {"Database/event.db", poison},
    };
    struct Case {
        const char *name;
        bool withEventDatabase;
    };
    for (const Case c : {Case{"hostile entries beside event.db", true}, Case{"hostile entries only", false}}) {
        SCOPED_TRACE(c.name);
        TFakeRaceServices services;
        TRaceServicesScope scope(services);
        auto entries = hostile;
        if (c.withEventDatabase)
            entries.push_back({"event.db", genuine});
        ASSERT_TRUE(TestFiles::WriteAll(ArchivePath(event), RawZip(entries)));
        const QSet<QString> before = FilesBelow(root_.path());

        EXPECT_EQ(manager_->RestoreEvent(event), c.withEventDatabase);
        EXPECT_EQ(event.IsArchived(), !c.withEventDatabase);
        // Restored, or the live data as they were.
        EXPECT_EQ(LiveLapTimes(), std::vector<uint32_t>{33333});
        EXPECT_EQ(services.messages.posts.size(), c.withEventDatabase ? 0u : 1u);
        for (const QString &file : FilesBelow(root_.path()) - before)
            ADD_FAILURE() << "new file " << file.toStdString();
        for (const QString &file : FilesBelow(root_.path()))
            EXPECT_NE(TestFiles::ReadAll(root_.path() + u'/' + file), poison) << file.toStdString();
        // The master data are whole.
        EXPECT_EQ(StoredArchived(event), c.withEventDatabase ? QStringLiteral("0") : QStringLiteral("1"));
        if (c.withEventDatabase) {
            ASSERT_TRUE(manager_->ArchiveEvent(event));
        }
    }
}

TEST_F(EventArchiveTest, AMissingOrUnreadableArchiveIsReportedAndAnEmptyOneGivesAnEmptyEvent)
{
    TFakeRaceServices services;
    services.texts = TMapTexts({{21018, QStringLiteral("Archiv %s fehlt!")}});
    TRaceServicesScope scope(services);

    TQOR_Event &earlier = AddEvent(QStringLiteral("Vorher"));
    StoreRaceRows({44444});
    ASSERT_TRUE(manager_->ArchiveEvent(earlier));
    TQOR_Event &event = AddEvent(QStringLiteral("Ohne Daten"), true);
    const QString name = event.GetFKeyText();

    struct Case {
        const char *name;
        std::function<bool(const QString &path)> layOut;
        bool restored;
        QString message;
    };
    const Case cases[] = {
        {"missing", [](const QString &path) { return !QFileInfo::exists(path) || QFile::remove(path); }, false,
         QStringLiteral("Archiv %1 fehlt!").arg(name)},
        {"damaged", [](const QString &path) { return TestFiles::WriteAll(path, QByteArrayLiteral("PK\3\4 not a zip")); },
         false, QStringLiteral("Archive %1 holds no readable event database!").arg(name)},
        {"not an event database",
         [](const QString &path) { return TestFiles::WriteAll(path, RawZip({{"event.db", "SQLite format 3? no"}})); },
         false, QStringLiteral("Archive %1 holds no readable event database!").arg(name)},
        // An event without race data comes back without any.
        {"empty", [](const QString &path) { return TZipArchive().SaveToFile(path); }, true,
         QStringLiteral("Archive is empty!")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        services.messages.posts.clear();
        ASSERT_TRUE(c.layOut(ArchivePath(event)));
        EXPECT_EQ(manager_->RestoreEvent(event), c.restored);
        ASSERT_EQ(services.messages.posts.size(), 1u);
        EXPECT_EQ(services.messages.posts[0].kind, smError);
        EXPECT_EQ(services.messages.posts[0].title, QStringLiteral("Archive Manager"));
        EXPECT_EQ(services.messages.posts[0].text, c.message);
        EXPECT_EQ(event.IsArchived(), !c.restored);
        // The live data are the earlier event's archived ones until a
        // restore succeeds, and none after it.
        EXPECT_EQ(LiveLapTimes(), c.restored ? std::vector<uint32_t>{} : std::vector<uint32_t>{44444});
    }
}

TEST_F(EventArchiveTest, AnOlderEventFileGetsItsMissingTablesAndGoesThroughTheMigrations)
{
    TQOR_Event &event = AddEvent(QStringLiteral("Alte Datei"));
    StoreRaceRows({28000, 27000});
    ASSERT_TRUE(manager_->Process(&event, ArchiveMode::kArchiveEvent));

    // The archive as an older program wrote it: without the time tables.
    QTemporaryDir work;
    const QString older = work.filePath(QStringLiteral("event.db"));
    ASSERT_TRUE(TestFiles::WriteAll(older, EventDatabaseOf(ArchivePath(event))));
    {
        TSqliteDb db;
        db.Open(older);
        db.Exec(QStringLiteral(R"(DROP TABLE "timetable"; DROP TABLE "timetable_item";)"));
        db.Close();
    }
    TZipArchive archive;
    ASSERT_TRUE(archive.AddFile(older, QStringLiteral("event.db")));
    ASSERT_TRUE(archive.SaveToFile(ArchivePath(event)));

    for (const bool migrated : {true, false}) {
        SCOPED_TRACE(migrated ? "migrations succeed" : "migrations fail");
        std::vector<uint32_t> updated;
        manager_->SetEventUpdate([&](TQOR_Event &e) {
            // The data are back and the flag cleared when the migrations run.
            EXPECT_FALSE(e.IsArchived());
            EXPECT_EQ(LiveLapTimes(), (std::vector<uint32_t>{28000, 27000}));
            updated.push_back(e.GetKey());
            return migrated;
        });
        EXPECT_EQ(manager_->RestoreEvent(event), migrated);
        EXPECT_EQ(updated, std::vector<uint32_t>{event.GetKey()});
        EXPECT_TRUE(engine_->FindTable(QStringLiteral("timetable"))->IsOpen());
        EXPECT_EQ(LiveRowCount(QStringLiteral("timetable_item")), 0);
        // Archive it again as it was, for the second round.
        ASSERT_TRUE(archive.SaveToFile(ArchivePath(event)));
        event.SetArchived(true);
        ASSERT_TRUE(event.Update());
    }
}

TEST_F(EventArchiveTest, OpeningAnArchivedEventThatCannotComeBackLeavesBothEventsAsTheyWere)
{
    TFakeRaceServices services;
    TRaceServicesScope scope(services);
    // The chosen event archived with its race data, another one open with
    // its own.
    const auto layOut = [this]() -> std::pair<TQOR_Event *, TQOR_Event *> {
        manager_->SetEventUpdate({});
        events_->ClearAndFree();
        engine_->GetDatabase().Exec(QStringLiteral(R"(DELETE FROM "event"."laps"; DELETE FROM "event"."groups")"));
        TQOR_Event &chosen = AddEvent(QStringLiteral("Vereinslauf"));
        StoreRaceRows({31000, 32000});
        EXPECT_TRUE(manager_->Process(&chosen, ArchiveMode::kArchiveEvent));
        TQOR_Event &open = AddEvent(QStringLiteral("Freies Fahren"));
        StoreRaceRows({45000});
        return {&chosen, &open};
    };

    // As it should go: the chosen event comes back, the other goes to its
    // archive, and back again.
    {
        auto [chosen, open] = layOut();
        ASSERT_TRUE(manager_->Process(chosen, ArchiveMode::kOpenArchived));
        EXPECT_EQ(LiveLapTimes(), (std::vector<uint32_t>{31000, 32000}));
        EXPECT_TRUE(open->IsArchived());
        EXPECT_FALSE(chosen->IsArchived());
        ASSERT_TRUE(manager_->Process(open, ArchiveMode::kOpenArchived));
        EXPECT_EQ(LiveLapTimes(), std::vector<uint32_t>{45000});
        EXPECT_TRUE(chosen->IsArchived());
    }

    const QString folder = program_ + QStringLiteral("Archiv");
    struct Case {
        const char *name;
        // Spoils the chosen event's archive or the Archiv folder; empty when
        // done, else why the case cannot run here.
        std::function<QString(const QString &archivePath, TReadOnlyFolder &, TSmallDisk &)> spoil;
        // The migrations of the restored event fail, having stored a step.
        bool migrationsFail = false;
    };
    const Case cases[] = {
        {"archive missing",
         [](const QString &path, TReadOnlyFolder &, TSmallDisk &) {
             return QFile::remove(path) ? QString() : QStringLiteral("cannot remove the archive");
         }},
        {"archive damaged",
         [](const QString &path, TReadOnlyFolder &, TSmallDisk &) {
             return TestFiles::WriteAll(path, QByteArrayLiteral("PK\3\4 not a zip")) ? QString()
                                                                                         : QStringLiteral("no write");
         }},
        {"archive holds a damaged database",
         [](const QString &path, TReadOnlyFolder &, TSmallDisk &) {
             return TestFiles::WriteAll(path, RawZip({{"event.db", "SQLite format 3 and then nothing"}}))
                        ? QString()
                        : QStringLiteral("no write");
         }},
        {"migrations fail", [](const QString &, TReadOnlyFolder &, TSmallDisk &) { return QString(); }, true},
        // Last, as they skip the test where no folder can be made to refuse.
        {"Archiv read-only",
         [folder](const QString &, TReadOnlyFolder &readOnly, TSmallDisk &disk) {
             return kFolderRefusals[0].refuse(folder, readOnly, disk);
         }},
        {"Archiv on a full disk",
         [folder](const QString &, TReadOnlyFolder &readOnly, TSmallDisk &disk) {
             return kFolderRefusals[1].refuse(folder, readOnly, disk);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto [chosen, open] = layOut();
        const int chosenVersion = chosen->GetVersion();
        {
            TReadOnlyFolder readOnly;
            TSmallDisk disk;
            if (const QString why = c.spoil(ArchivePath(*chosen), readOnly, disk); !why.isEmpty())
                GTEST_SKIP() << why.toStdString();
            const QByteArray archive = TestFiles::ReadAll(ArchivePath(*chosen));
            if (c.migrationsFail) {
                manager_->SetEventUpdate([](TQOR_Event &e) {
                    // A step done and stored, the next one failed.
                    e.SetVersion(e.GetVersion() + 1);
                    EXPECT_TRUE(e.Update());
                    return false;
                });
            }
            EXPECT_FALSE(manager_->Process(chosen, ArchiveMode::kOpenArchived));
            EXPECT_FALSE(manager_->LastError().isEmpty());
            EXPECT_TRUE(chosen->IsArchived());
            EXPECT_EQ(StoredArchived(*chosen), QStringLiteral("1"));
            EXPECT_EQ(chosen->GetVersion(), chosenVersion);
            EXPECT_EQ(TestFiles::ReadAll(ArchivePath(*chosen)), archive);
        }
        // The open event stays open, its race data live.
        EXPECT_FALSE(open->IsArchived());
        EXPECT_EQ(StoredArchived(*open), QStringLiteral("0"));
        EXPECT_EQ(LiveLapTimes(), std::vector<uint32_t>{45000});
        EXPECT_EQ(LiveRowCount(QStringLiteral("groups")), 1);
        ASSERT_TRUE(engine_->IsOpen());
        TSqliteStatement version = engine_->GetDatabase().Prepare(
            QStringLiteral(R"(SELECT "version" FROM "main"."events" WHERE "key" = ?1)"));
        version.BindInt(1, chosen->GetKey());
        ASSERT_TRUE(version.Step());
        EXPECT_EQ(version.ColumnInt(0), chosenVersion);
        for (const QString &file : FilesBelow(program_))
            EXPECT_FALSE(file.startsWith(QStringLiteral("Temp/")) || file.endsWith(QStringLiteral(".new")))
                << file.toStdString();
    }
}

TEST_F(EventArchiveTest, ADatabaseThatDoesNotOpenAfterTheSwapLosesNoRaceData)
{
    TQOR_Event &chosen = AddEvent(QStringLiteral("Vereinslauf"));
    StoreRaceRows({31000, 32000});
    ASSERT_TRUE(manager_->Process(&chosen, ArchiveMode::kArchiveEvent));
    TQOR_Event &open = AddEvent(QStringLiteral("Freies Fahren"));
    StoreRaceRows({45000});

    manager_->SetDatabaseSwitch({}, [] { return false; });
    EXPECT_FALSE(manager_->Process(&chosen, ArchiveMode::kOpenArchived));
    EXPECT_FALSE(manager_->LastError().isEmpty());
    manager_->SetDatabaseSwitch({}, {});
    if (!engine_->IsOpen())
        engine_->Open(true);
    // Both events are archived, each archive whole: each comes back.
    EXPECT_EQ(StoredArchived(chosen), QStringLiteral("1"));
    EXPECT_EQ(StoredArchived(open), QStringLiteral("1"));
    ASSERT_TRUE(manager_->Process(&open, ArchiveMode::kOpenArchived));
    EXPECT_EQ(LiveLapTimes(), std::vector<uint32_t>{45000});
    ASSERT_TRUE(manager_->Process(&chosen, ArchiveMode::kOpenArchived));
    EXPECT_EQ(LiveLapTimes(), (std::vector<uint32_t>{31000, 32000}));
}

// The bytes of the live database files (the event database and its log),
// to show that a refused job touched none of them.
QByteArray LiveFileBytes(const QString &programFolder)
{
    QByteArray bytes;
    for (const char *name : {"Database/event.db", "Database/event.db-wal"})
        bytes += QByteArray(name) + ':' + TestFiles::ReadAll(programFolder + QLatin1String(name)) + '\n';
    return bytes;
}

// An archive "bomb": a few MB of archive whose event database unpacks to a
// GiB. Opening it is refused before that GiB is held in memory or written,
// and the open event stays open with its files byte for byte as they were.
TEST_F(EventArchiveTest, AnArchiveBombIsRefusedWithoutHoldingItAndLeavesTheOpenEvent)
{
    constexpr uint64_t kMebibytes = 1024;
    struct Case {
        const char *name;
        std::optional<uint64_t> declared;
        QString message;
    };
    const Case cases[] = {
        // The directory tells the truth: more than an event database may be.
        {"states a GiB", {}, QStringLiteral("more than an event database may be")},
        // The directory states 64 KiB: unpacking stops there.
        {"states 64 KiB", uint64_t(64) << 10, QStringLiteral("holds no readable event database")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TFakeRaceServices services;
        TRaceServicesScope scope(services);
        events_->ClearAndFree();
        engine_->GetDatabase().Exec(QStringLiteral(R"(DELETE FROM "event"."laps"; DELETE FROM "event"."groups")"));
        TQOR_Event &chosen = AddEvent(QStringLiteral("Bombe"));
        StoreRaceRows({31000});
        ASSERT_TRUE(manager_->Process(&chosen, ArchiveMode::kArchiveEvent));
        TQOR_Event &open = AddEvent(QStringLiteral("Offen"));
        StoreRaceRows({45000});
        BadPackages::TRawZip bomb;
        bomb.Add(BadPackages::TiledZeros("event.db", kMebibytes, c.declared));
        const QByteArray bombBytes = bomb.Bytes();
        ASSERT_LT(bombBytes.size(), 4 << 20);
        ASSERT_TRUE(TestFiles::WriteAll(ArchivePath(chosen), bombBytes));
        const QByteArray before = LiveFileBytes(program_);

        const TPeakMemory peak;
        EXPECT_FALSE(manager_->Process(&chosen, ArchiveMode::kOpenArchived));
        EXPECT_LT(peak.GrowthBytes(), int64_t(kMebibytes << 20) / 4);

        ASSERT_EQ(services.messages.posts.size(), 1u);
        EXPECT_TRUE(services.messages.posts[0].text.contains(c.message)) << services.messages.posts[0].text.toStdString();
        EXPECT_FALSE(manager_->LastError().isEmpty());
        EXPECT_TRUE(chosen.IsArchived());
        EXPECT_FALSE(open.IsArchived());
        EXPECT_EQ(StoredArchived(open), QStringLiteral("0"));
        EXPECT_FALSE(QFileInfo::exists(ArchivePath(open)));
        EXPECT_EQ(LiveFileBytes(program_), before);
        EXPECT_EQ(LiveLapTimes(), std::vector<uint32_t>{45000});
        EXPECT_EQ(TestFiles::ReadAll(ArchivePath(chosen)), bombBytes);
        for (const QString &file : FilesBelow(program_))
            EXPECT_FALSE(file.startsWith(QStringLiteral("Temp/")) || file.contains(QStringLiteral(".new")))
                << file.toStdString();
    }
}

// An archive whose race data are another event's (its rows name that event
// and not the chosen one) is refused, and the message names the file; the
// open event stays open. Archives of the event's own data, with rows of no
// event, without race data, or with the event's rows beside another's, load.
TEST_F(EventArchiveTest, AnotherEventsArchiveUnderTheChosenNameIsRefusedAndNamed)
{
    enum Rows { kOwn, kOthers, kBoth, kNoEvent };
    struct Case {
        const char *name;
        Rows rows;
        bool loads;
    };
    const Case cases[] = {
        {"the event's own rows", kOwn, true},
        {"another event's rows", kOthers, false},
        // The other event's rows would come back unnoticed as the event's.
        {"the event's rows beside another's", kBoth, false},
        {"rows of no event", kNoEvent, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TFakeRaceServices services;
        TRaceServicesScope scope(services);
        events_->ClearAndFree();
        for (const QString &table : Schema::EventTableNames())
            engine_->GetDatabase().Exec(QStringLiteral("DELETE FROM \"event\".") + QuoteIdentifier(table));
        TQOR_Event &other = AddEvent(QStringLiteral("Sommercup"), true);
        TQOR_Event &chosen = AddEvent(QStringLiteral("Wintercup"));
        StoreRaceRows({31000, 32000});
        std::vector<uint32_t> keys;
        if (c.rows == kOwn || c.rows == kBoth)
            keys.push_back(chosen.GetKey());
        if (c.rows == kOthers || c.rows == kBoth)
            keys.push_back(other.GetKey());
        for (const uint32_t key : keys) {
            TSqliteStatement row = engine_->GetDatabase().Prepare(
                QStringLiteral(R"(INSERT INTO "event"."section_data" ("event_id", "section_id") VALUES (?1, 5))"));
            row.BindInt(1, key);
            row.Execute();
        }
        ASSERT_TRUE(manager_->Process(&chosen, ArchiveMode::kArchiveEvent));
        TQOR_Event &open = AddEvent(QStringLiteral("Offen"));
        StoreRaceRows({45000});
        const QByteArray before = LiveFileBytes(program_);

        EXPECT_EQ(manager_->Process(&chosen, ArchiveMode::kOpenArchived), c.loads);
        if (c.loads) {
            EXPECT_FALSE(chosen.IsArchived());
            EXPECT_TRUE(open.IsArchived());
            EXPECT_EQ(LiveLapTimes(), (std::vector<uint32_t>{31000, 32000}));
            EXPECT_TRUE(services.messages.posts.empty());
            continue;
        }
        const QString file = QDir::toNativeSeparators(ArchivePath(chosen));
        ASSERT_EQ(services.messages.posts.size(), 1u);
        const QString text = services.messages.posts[0].text;
        EXPECT_TRUE(text.contains(file)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("another event"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\"Sommercup\""))) << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("the race data of the event \"Wintercup\" together with")),
                  c.rows == kBoth)
            << text.toStdString();
        EXPECT_TRUE(manager_->LastError().contains(file)) << manager_->LastError().toStdString();
        EXPECT_TRUE(chosen.IsArchived());
        EXPECT_EQ(StoredArchived(chosen), QStringLiteral("1"));
        EXPECT_FALSE(open.IsArchived());
        EXPECT_EQ(StoredArchived(open), QStringLiteral("0"));
        EXPECT_EQ(LiveFileBytes(program_), before);
        EXPECT_EQ(LiveLapTimes(), std::vector<uint32_t>{45000});
        // Restored directly, with no event open, it is refused the same way.
        ASSERT_TRUE(manager_->Process(nullptr, ArchiveMode::kArchiveOpenEvent));
        EXPECT_FALSE(manager_->RestoreEvent(chosen));
        EXPECT_TRUE(chosen.IsArchived());
        EXPECT_TRUE(LiveLapTimes().empty());
    }
}

// With the Database folder's disk full, an archived event that cannot come
// back is said to meet a full disk, the folder named; its archive is whole,
// and once there is room it loads.
TEST_F(EventArchiveTest, LoadingOnAFullDiskSaysTheDiskIsFullAndNamesTheFolder)
{
    TFakeRaceServices services;
    TRaceServicesScope scope(services);
    TQOR_Event &chosen = AddEvent(QStringLiteral("Vereinslauf"));
    StoreRaceRows({31000, 32000});
    ASSERT_TRUE(manager_->Process(&chosen, ArchiveMode::kArchiveEvent));
    TQOR_Event &open = AddEvent(QStringLiteral("Freies Fahren"));
    StoreRaceRows({45000});

    const QString database = program_ + QStringLiteral("Database");
    engine_->Close(true);
    TSmallDisk disk;
    const QString why = disk.Mount(database, 16384);
    engine_->Open(true);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    struct TCloseFirst {
        TNexus_ServerEngine &engine;
        TSmallDisk &disk;
        ~TCloseFirst()
        {
            engine.Close(true);
            disk.Unmount();
        }
    } closeFirst{*engine_, disk};
    ASSERT_TRUE(disk.Fill());

    EXPECT_FALSE(manager_->Process(&chosen, ArchiveMode::kOpenArchived));
    ASSERT_EQ(services.messages.posts.size(), 1u);
    const QString text = services.messages.posts[0].text;
    EXPECT_TRUE(text.contains(QStringLiteral("disk is full"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(database))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("no readable"))) << text.toStdString();
    EXPECT_TRUE(manager_->LastError().contains(QStringLiteral("the disk is full")))
        << manager_->LastError().toStdString();
    EXPECT_TRUE(manager_->LastError().startsWith(QDir::toNativeSeparators(database)))
        << manager_->LastError().toStdString();
    EXPECT_TRUE(chosen.IsArchived());
    EXPECT_FALSE(open.IsArchived());
    EXPECT_EQ(LiveLapTimes(), std::vector<uint32_t>{45000});

    ASSERT_TRUE(disk.MakeRoom());
    EXPECT_TRUE(manager_->Process(&chosen, ArchiveMode::kOpenArchived)) << manager_->LastError().toStdString();
    EXPECT_EQ(LiveLapTimes(), (std::vector<uint32_t>{31000, 32000}));
}

// A full disk while an archive is written or while the database is opened
// again after the swap: the error and the system message say the disk is
// full and name the folder that has no room (not a file that is gone
// again), and no race data are lost.
TEST_F(EventArchiveTest, AFullDiskWhileArchivingOrReopeningSaysSoAndNamesTheFolder)
{
    TFakeRaceServices services;
    TRaceServicesScope scope(services);
    struct Case {
        const char *name;
        // The folder below the program folder that runs full.
        const char *folder;
        // Restores an archived event (the database opened again after the
        // swap) rather than archiving the open one.
        bool restore;
        // What the error says after the folder.
        const char *cause;
        // A disk of these kilobytes, with room left (0: 64, filled), and
        // an event database of some MB (results rows of their own): its
        // copy outgrows SQLite's page cache, which then writes a journal
        // beside it.
        int roomyKilobytes = 0;
    };
    const Case cases[] = {
        {"the copy of the event database in Temp/", "Temp", false,
         ": the disk is full (no room for the copy of the event database)"},
        {"the archive in Archiv/", "Archiv", false, ": the disk is full (no room for the archive "},
        {"the database opened again", "Database", true, ": the disk is full: the database cannot be opened again"},
        // Room for the copy's journal, not for the copy.
        {"the copy of the event database in Temp/, part-way", "Temp", false,
         ": the disk is full (no room for the copy of the event database)", 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        services.messages.posts.clear();
        // A case whose database lay on its small disk closed it there.
        if (!engine_->IsOpen())
            engine_->Open(true);
        engine_->GetDatabase().Exec(QStringLiteral(R"(DELETE FROM "event"."laps"; DELETE FROM "event"."groups")"));
        events_->ClearAndFree();
        TQOR_Event *chosen = nullptr;
        if (c.restore) {
            chosen = &AddEvent(QStringLiteral("Vereinslauf"));
            StoreRaceRows({31000, 32000});
            ASSERT_TRUE(manager_->Process(chosen, ArchiveMode::kArchiveEvent));
        }
        TQOR_Event &open = AddEvent(QStringLiteral("Freies Fahren"));
        StoreRaceRows({45000});
        engine_->GetDatabase().Exec(QStringLiteral(R"(DELETE FROM "event"."results")"));
        if (c.roomyKilobytes != 0) {
            engine_->GetDatabase().Exec(QStringLiteral(
                R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) )"
                R"(INSERT INTO "event"."results" ("f_key") SELECT hex(randomblob(128)) FROM n)"));
        }

        const QString folder = program_ + QString::fromLatin1(c.folder);
        engine_->Close(true);
        TSmallDisk disk;
        const QString why = disk.Mount(folder, c.restore ? 16384 : c.roomyKilobytes ? c.roomyKilobytes : 64);
        engine_->Open(true);
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // The database's files on the small disk are closed before it goes.
        struct TUnmountLast {
            TNexus_ServerEngine &engine;
            TSmallDisk &disk;
            bool holdsDatabase;
            ~TUnmountLast()
            {
                if (holdsDatabase && engine.IsOpen())
                    engine.Close(true);
                disk.Unmount();
            }
        } unmountLast{*engine_, disk, c.restore};
        if (c.restore) {
            // The disk runs full right after the swap.
            manager_->SetDatabaseSwitch({}, [this, &disk] {
                EXPECT_TRUE(disk.Fill());
                try {
                    engine_->Open(true);
                    return true;
                } catch (const std::exception &) {
                    return false;
                }
            });
        } else if (c.roomyKilobytes == 0) {
            ASSERT_TRUE(disk.Fill());
        }

        EXPECT_FALSE(manager_->Process(c.restore ? chosen : &open,
                                       c.restore ? ArchiveMode::kOpenArchived : ArchiveMode::kArchiveOpenEvent));
        const QString shownFolder = QDir::toNativeSeparators(folder + u'/');
        EXPECT_TRUE(manager_->LastError().startsWith(shownFolder + QString::fromLatin1(c.cause)))
            << manager_->LastError().toStdString();
        ASSERT_FALSE(services.messages.posts.empty());
        const QString text = services.messages.posts.back().text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("The disk is full: the folder ") + shownFolder + u' '))
            << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("archive-"))) << text.toStdString();
        // Nothing of the copy stays on the disk, nor of its journal.
        EXPECT_EQ(QDir(program_ + QStringLiteral("Temp")).entryList({QStringLiteral("archive-*")}, QDir::Files | QDir::Hidden),
                  QStringList());

        // Room again: on the small disk that holds the database, and for the
        // folders of the archive's copies, a disk of their size.
        if (c.restore)
            ASSERT_TRUE(disk.MakeRoom());
        else
            disk.Unmount();
        manager_->SetDatabaseSwitch({}, {});
        if (!engine_->IsOpen())
            engine_->Open(true);
        if (c.restore) {
            // The chosen event's data are live again and the event open
            // before is in its archive, whole.
            EXPECT_EQ(StoredArchived(open), QStringLiteral("1"));
            EXPECT_TRUE(manager_->Process(&open, ArchiveMode::kOpenArchived)) << manager_->LastError().toStdString();
            EXPECT_EQ(LiveLapTimes(), std::vector<uint32_t>{45000});
            EXPECT_TRUE(manager_->Process(chosen, ArchiveMode::kOpenArchived)) << manager_->LastError().toStdString();
            EXPECT_EQ(LiveLapTimes(), (std::vector<uint32_t>{31000, 32000}));
            EXPECT_TRUE(manager_->Process(chosen, ArchiveMode::kArchiveEvent)) << manager_->LastError().toStdString();
        } else {
            EXPECT_FALSE(open.IsArchived());
            EXPECT_EQ(LiveLapTimes(), std::vector<uint32_t>{45000});
            EXPECT_TRUE(manager_->Process(&open, ArchiveMode::kArchiveOpenEvent)) << manager_->LastError().toStdString();
        }
    }
}

// An event of 750,000 laps (an event database of about 64 MB) is archived
// with memory to spare: the copy of its database is read and compressed
// into the archive a piece at a time, never held whole. Before that, the
// disk of Archiv/ runs full part-way through the archive: the error names
// the folder, nothing of the new archive stays and the earlier archive, the
// flag and the race data are as they were. Once there is room the archive
// is written, passes unzip and brings every lap back.
TEST_F(EventArchiveTest, ALargeEventIsArchivedAPieceAtATimeAndAFullDiskLeavesNoPartOfIt)
{
    TFakeRaceServices services;
    TRaceServicesScope scope(services);
    constexpr int64_t kLaps = 750000;
    constexpr int64_t kMiB = int64_t(1) << 20;
    TQOR_Event &event = AddEvent(QStringLiteral("Langstrecke"));
    AddGeneratedLaps(*engine_, kLaps);
    // The generator's record of what it stored.
    int64_t timeSum = 0;
    for (int64_t i = 1; i <= kLaps; ++i)
        timeSum += GeneratedLapTime(i);
    const auto liveLaps = [this] {
        TSqliteStatement query =
            engine_->GetDatabase().Prepare(QStringLiteral(R"(SELECT count(*), sum("l_time") FROM "event"."laps")"));
        EXPECT_TRUE(query.Step());
        return std::pair<int64_t, int64_t>(query.ColumnInt(0), query.ColumnInt(1));
    };
    ASSERT_EQ(liveLaps(), std::make_pair(kLaps, timeSum));
    engine_->GetDatabase().Exec(QStringLiteral(R"(PRAGMA "event".wal_checkpoint(TRUNCATE))"));
    const int64_t databaseBytes = QFileInfo(engine_->GetEventDatabasePath()).size();
    ASSERT_GT(databaseBytes, 56 * kMiB) << "the event database is smaller than this test needs";

    const QString archiveFolder = program_ + QStringLiteral("Archiv");
    const QByteArray earlier = QByteArrayLiteral("earlier archive");
    {
        TSmallDisk disk;
        // Room for a part of the archive (some MB), not for all of it.
        if (const QString why = disk.Mount(archiveFolder, 1024); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(TestFiles::WriteAll(ArchivePath(event), earlier));
        EXPECT_FALSE(manager_->ArchiveEvent(event));
        const QString shownFolder = QDir::toNativeSeparators(archiveFolder + u'/');
        EXPECT_TRUE(manager_->LastError().startsWith(shownFolder + QStringLiteral(": the disk is full (no room for the archive ")))
            << manager_->LastError().toStdString();
        ASSERT_FALSE(services.messages.posts.empty());
        const QString told = services.messages.posts.back().text;
        EXPECT_TRUE(told.startsWith(QStringLiteral("The disk is full: the folder ") + shownFolder)) << told.toStdString();
        // The size told is the event database's: the archive, compressed,
        // needs less (and its size is not known before it is written).
        for (const QString &text : {manager_->LastError(), told})
            EXPECT_TRUE(text.contains(QStringLiteral("of an event database of "))) << text.toStdString();
        EXPECT_EQ(QDir(archiveFolder).entryList(QDir::Files | QDir::Hidden), QStringList{event.GetFKeyText()});
        EXPECT_EQ(TestFiles::ReadAll(ArchivePath(event)), earlier);
        EXPECT_FALSE(event.IsArchived());
        EXPECT_EQ(StoredArchived(event), QStringLiteral("0"));
        EXPECT_EQ(liveLaps(), std::make_pair(kLaps, timeSum));
    }

    const TPeakMemory peak;
    ASSERT_TRUE(manager_->ArchiveEvent(event)) << manager_->LastError().toStdString();
    const int64_t growth = peak.GrowthBytes();
    // SQLite's page cache for the copy, a piece of input and output and
    // zlib's state; a quarter of the database leaves the allocator its room.
    // Holding the copy (and its compressed form) takes more than the whole.
    EXPECT_LT(growth, databaseBytes / 4) << "the peak grew by " << growth / kMiB << " MiB for an event database of "
                                         << databaseBytes / kMiB << " MiB"
                                         << (peak.Usable() ? "" : " (the peak could not be set back)");
    EXPECT_TRUE(event.IsArchived());
    const TToolResult unzip = UnzipTest(ArchivePath(event));
    EXPECT_EQ(unzip.exitCode, 0) << unzip.output.toStdString();
    EXPECT_EQ(QDir(archiveFolder).entryList(QDir::Files | QDir::Hidden), QStringList{event.GetFKeyText()});
    for (const QString &file : FilesBelow(program_))
        EXPECT_FALSE(file.startsWith(QStringLiteral("Temp/"))) << file.toStdString();

    ASSERT_TRUE(manager_->ResetEventTables()) << manager_->LastError().toStdString();
    ASSERT_EQ(liveLaps().first, 0);
    ASSERT_TRUE(manager_->RestoreEvent(event)) << manager_->LastError().toStdString();
    EXPECT_EQ(liveLaps(), std::make_pair(kLaps, timeSum));
}

// What a job cut short by a kill leaves behind goes at the next start; the
// live files and the archives stay.
TEST_F(EventArchiveTest, LeftoversOfAJobCutShortAreRemoved)
{
    TQOR_Event &event = AddEvent(QStringLiteral("Sommerlauf"));
    StoreRaceRows({20500});
    ASSERT_TRUE(manager_->ArchiveEvent(event));
    const QStringList leftovers = {"Database/event.db.new", "Database/event.db.new-journal",
                                   "Database/.event.db.new.a1B2c3", "Temp/archive-12345.db",
                                   "Temp/archive-12345.db-journal", "Archiv/12345.part"};
    for (const QString &file : leftovers)
        ASSERT_TRUE(TestFiles::WriteAll(program_ + file, "left over"));
    ASSERT_TRUE(TestFiles::WriteAll(program_ + QStringLiteral("Temp/report.htm"), "kept"));
    const QSet<QString> before = FilesBelow(program_);

    manager_->RemoveLeftovers();
    QSet<QString> expected = before;
    for (const QString &file : leftovers)
        expected.remove(file);
    EXPECT_EQ(FilesBelow(program_), expected);
    EXPECT_TRUE(expected.contains(QStringLiteral("Temp/report.htm")));
    EXPECT_TRUE(expected.contains(QStringLiteral("Database/event.db")));
    EXPECT_TRUE(expected.contains(QStringLiteral("Archiv/") + event.GetFKeyText()));
}

TEST_F(EventArchiveTest, TheBackupManagerMakesItsFolderAndListsTheDatabaseFiles)
{
    const TCore_BackupManager backup(program_);
    EXPECT_TRUE(backup.HasBackupFolder());
    EXPECT_TRUE(QFileInfo(program_ + QStringLiteral("Backup")).isDir());
    EXPECT_TRUE(backup.GetDatabaseFiles().contains(program_ + QStringLiteral("Database/qor.db")));
    EXPECT_TRUE(backup.GetDatabaseFiles().contains(program_ + QStringLiteral("Database/event.db")));
}

} // namespace
