// Hostile and damaged archives: every one is refused (or, where noted,
// imported cleanly), and afterwards the program is as it was: every file of
// the program folder, every stored row, and the event that was open is
// open again with its race data.

#include "ArchiveBuilder.h"
#include "HangGuard.h"
#include "ImportFixture.h"
#include "SmallDisk.h"

#include "common/Placeholders.h"
#include "exchange/ImportItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using TRows = TArchiveBuilder::TRows;

TRows Clubs(int count, int firstKey = 500)
{
    TRows rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({{QStringLiteral("key"), QString::number(firstKey + i)},
                        {QStringLiteral("clubinitial"), QStringLiteral("IC%1").arg(i + 1)},
                        {QStringLiteral("clubname"), QStringLiteral("Importclub %1").arg(i + 1)}});
    return rows;
}

TRows Users(int count, int firstKey = 9000)
{
    TRows rows;
    rows.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        rows.push_back({{QStringLiteral("key"), QString::number(firstKey + i)},
                        {QStringLiteral("last_name"), QStringLiteral("Import%1").arg(i + 1)},
                        {QStringLiteral("first_name"), QStringLiteral("Fahrer")},
                        {QStringLiteral("visible"), QStringLiteral("1")}});
    return rows;
}

TRows OneGroup()
{
    return {{{QStringLiteral("key"), QStringLiteral("77")},
             {QStringLiteral("g_nr"), QStringLiteral("1")},
             {QStringLiteral("g_name"), QStringLiteral("1")},
             {QStringLiteral("g_type"), QStringLiteral("1")}}};
}

// A sound archive with master data, an event and a report page: what each
// hostile case adds its poison to.
TArchiveBuilder SoundArchive()
{
    TArchiveBuilder arv;
    arv.AddTable(TArchivePart::MasterData, QStringLiteral("clubs"), Clubs(2));
    arv.AddTable(TArchivePart::MasterData, QStringLiteral("users"), Users(3));
    arv.AddTable(TArchivePart::EventData, QStringLiteral("groups"), OneGroup());
    arv.SetEvent(3, QStringLiteral("4711000001"), QStringLiteral("Herbstlauf"));
    arv.AddPlain(TArchivePart::EventReport, QStringLiteral("Reports\\Herbstlauf\\"), QStringLiteral("index.html"),
                 QByteArray("<html>Herbstlauf</html>"));
    return arv;
}

} // namespace

class HostileArchive : public TImportFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sources_.isValid());
        keys_ = program.HoldStoredEvent();
        Snapshot();
    }

    void Snapshot()
    {
        files_ = program.ProgramChecksum();
        rows_ = program.DatabaseDump();
    }

    QString SourcePath(const QString &name = QStringLiteral("import.arv")) const { return sources_.filePath(name); }

    // Writes the archive beside the program folder, prepares the job from
    // `preparedFrom` (the same archive unless given: the file may change
    // between the wizard's look at it and the run) and runs it. The result
    // of the run; false also when the job could not be prepared.
    bool Import(const QByteArray &archive, int mergeMode = 2, const QByteArray &preparedFrom = QByteArray())
    {
        const QString path = SourcePath();
        EXPECT_TRUE(TArchiveBuilder::SaveBytes(path, preparedFrom.isEmpty() ? archive : preparedFrom));
        job_ = TImportProgram::Job(path, ImportKind::kArchive, mergeMode);
        prepared_ = program.Factory().PrepareArchive(job_);
        if (!preparedFrom.isEmpty()) {
            EXPECT_TRUE(TArchiveBuilder::SaveBytes(path, archive));
        }
        THangWatchdog watchdog("the import run", 5 * HangGuardMs);
        return program.RunJob(job_);
    }

    // The program as before the run, the held event open with its data.
    void ExpectUnchanged()
    {
        const QString files = program.ProgramChecksum();
        EXPECT_TRUE(files == files_) << "files changed:\n" << LineDiff(files_, files).toStdString();
        const QString rows = program.DatabaseDump();
        EXPECT_TRUE(rows == rows_) << "rows changed:\n" << LineDiff(rows_, rows).toStdString();
        EXPECT_EQ(program.host.OpenEventKey(), keys_.event);
        EXPECT_TRUE(program.archiveManager->HasOpenEvent());
        EXPECT_FALSE(program.host.busyNow);
        // No scratch or staged file is left over in Temp/.
        const QString temp = FolderChecksum(program.File(QStringLiteral("Temp")));
        EXPECT_TRUE(temp.isEmpty()) << "left in Temp/:\n" << temp.toStdString();
        // The master data in memory are those stored.
        EXPECT_EQ(program.MasterData().Clubs().Count(), TableCount(program.Engine(), QStringLiteral("clubs")));
    }

    // A refused run: false, a reason naming what was refused, nothing changed.
    // The reason is also in the import log and in a system message.
    void ExpectRefused(bool ran, const QString &named)
    {
        EXPECT_FALSE(ran);
        const QString reason = program.Factory().LastError();
        EXPECT_FALSE(reason.isEmpty());
        if (!named.isEmpty()) {
            EXPECT_TRUE(reason.contains(named)) << reason.toStdString() << " does not name " << named.toStdString();
        }
        const QString firstLine = reason.section(u'\n', 0, 0);
        EXPECT_TRUE(program.ReadImportLog().contains(firstLine)) << "not in the import log: " << firstLine.toStdString();
        EXPECT_TRUE(!program.messages.posted.isEmpty() && program.messages.posted.last().contains(firstLine))
            << "no system message: " << firstLine.toStdString();
        ExpectUnchanged();
    }

    // Puts the small disk over Database/ with room for the stored database
    // and `spareKb` more; the engine is closed while it is mounted. Empty
    // when mounted, else why not.
    QString MountDatabaseDisk(TSmallDisk &disk, int spareKb)
    {
        program.CloseEngine();
        const qint64 databaseBytes = QFileInfo(program.File(QStringLiteral("Database/qor.db"))).size()
                                     + QFileInfo(program.File(QStringLiteral("Database/event.db"))).size();
        const QString why = disk.Mount(program.File(QStringLiteral("Database")), int(databaseBytes / 1024) + spareKb);
        program.OpenEngine();
        return why;
    }

    // The disk fills at the run's first status report, once the archive
    // was checked with room to spare; `filled` tells whether it did.
    void FillAtFirstStatus(TSmallDisk &disk, bool &filled)
    {
        program.Factory().OnStatus = [&disk, &filled](const QString &) {
            if (!filled)
                filled = disk.Fill();
        };
    }

    // Imports the archive with the open event held, on a database disk that
    // has room when the archive is checked and fills at the run's first
    // status report: the run is refused, its reason naming `named`. The
    // reason, or nothing when no small disk could be had (the test is then
    // skipped).
    QString RefusedOnADatabaseDiskThatFills(const QByteArray &archive, const QString &named)
    {
        TSmallDisk disk;
        const QString why = MountDatabaseDisk(disk, 8192);
        if (!why.isEmpty()) {
            [&why] { GTEST_SKIP() << why.toStdString(); }();
            return QString();
        }
        program.host.openEventKey = keys_.event;
        Snapshot();
        bool filled = false;
        FillAtFirstStatus(disk, filled);
        const bool ran = Import(archive);
        EXPECT_TRUE(filled);
        disk.MakeRoom();
        ExpectRefused(ran, named);
        const QString reason = program.Factory().LastError();
        program.CloseEngine();
        disk.Unmount();
        return reason;
    }

    QTemporaryDir sources_;
    TStoredEventKeys keys_;
    TDataImport job_;
    bool prepared_ = false;
    QString files_;
    QString rows_;
};

// The control: the sound archive does import, so every refusal below is the
// poison's doing.
TEST_F(HostileArchive, SoundArchiveImports)
{
    ASSERT_TRUE(Import(SoundArchive().Build())) << program.Factory().LastError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(program.File(QStringLiteral("Reports/Herbstlauf/index.html"))));
    EXPECT_EQ(TableCount(program.Engine(), QStringLiteral("clubs")), 2);
}

TEST_F(HostileArchive, EntryNamesOutsideTheReportFolderAreRefused)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString parentOfProgram = QFileInfo(program.Root() + QStringLiteral("..")).canonicalFilePath();
    const QString marker = QStringLiteral("qor-hostile-%1").arg(QCoreApplication::applicationPid());
    struct TCase {
        QString filePath, fileName, entry;
        // Where a faulty import would have written it (besides the program
        // folder, which the checksum covers); empty for none.
        QString escaped;
    };
    const std::vector<TCase> cases = {
        {QStringLiteral("..\\"), marker, QStringLiteral("../") + marker, parentOfProgram + u'/' + marker},
        {QStringLiteral("Reports\\..\\..\\"), marker, QStringLiteral("Reports/../../") + marker,
         parentOfProgram + u'/' + marker},
        {QStringLiteral("/etc/"), QStringLiteral("x"), QStringLiteral("/etc/x"), QStringLiteral("/etc/x")},
        {outside.path() + u'/', marker, outside.path() + u'/' + marker, outside.path() + u'/' + marker},
        {QStringLiteral("C:\\"), QStringLiteral("x"), QStringLiteral("C:\\x"), QString()},
        {QStringLiteral("Database\\"), QStringLiteral("qor.db"), QStringLiteral("Database/qor.db"), QString()},
        {QStringLiteral("Config\\"), QStringLiteral("parameter.ini"), QStringLiteral("Config/parameter.ini"), QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        const bool existedBefore = !c.escaped.isEmpty() && QFileInfo::exists(c.escaped);
        TArchiveBuilder arv = SoundArchive();
        arv.ListFile(TArchivePart::EventReport, c.filePath, c.fileName, false);
        arv.AddRawEntry(c.entry, QByteArray("written by a hostile archive"));
        ExpectRefused(Import(arv.Build()), c.fileName);
        if (!c.escaped.isEmpty() && !existedBefore) {
            EXPECT_FALSE(QFileInfo::exists(c.escaped)) << "written outside the program folder";
            QFile::remove(c.escaped);
        }
        EXPECT_FALSE(QFileInfo::exists(program.File(QStringLiteral("Reports/Herbstlauf/index.html"))));
    }
}

TEST_F(HostileArchive, SymbolicLinkInTheTargetIsNotFollowed)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    // Reports/Herbstlauf is a link to a folder outside the program folder.
    ASSERT_TRUE(QFile::link(outside.path(), program.File(QStringLiteral("Reports/Herbstlauf"))));
    Snapshot();
    ExpectRefused(Import(SoundArchive().Build()), QString());
    EXPECT_FALSE(QFileInfo::exists(outside.filePath(QStringLiteral("index.html"))));
}

TEST_F(HostileArchive, EntriesWhoseSizesLieAreRefusedWithoutInflating)
{
    struct TCase {
        const char *what;
        std::function<void(TArchiveBuilder &)> poison;
        QString named;
    };
    const std::vector<TCase> cases = {
        {"a 10 KB table inflating to 64 MB",
         [](TArchiveBuilder &a) {
             a.ListFile(TArchivePart::MasterData, QStringLiteral("Database\\"), QStringLiteral("team"), true);
             a.AddZeroBomb(QStringLiteral("Database/team"), 10 * 1024, 64ull << 20);
         },
         QStringLiteral("team")},
        {"a report page declaring 10 GB",
         [](TArchiveBuilder &a) {
             a.ListFile(TArchivePart::EventReport, QStringLiteral("Reports\\Herbstlauf\\"), QStringLiteral("big.html"),
                        false);
             a.AddZeroBomb(QStringLiteral("Reports/Herbstlauf/big.html"), 10ull << 30, 10 * 1024);
         },
         QStringLiteral("big.html")},
        {"a table declaring 10 GB",
         [](TArchiveBuilder &a) {
             a.ListFile(TArchivePart::MasterData, QStringLiteral("Database\\"), QStringLiteral("team"), true);
             a.AddZeroBomb(QStringLiteral("Database/team"), 10ull << 30, 10 * 1024);
         },
         QStringLiteral("team")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TArchiveBuilder arv = SoundArchive();
        c.poison(arv);
        ExpectRefused(Import(arv.Build()), c.named);
    }
}

TEST_F(HostileArchive, DamagedArchivesAreRefused)
{
    const QByteArray sound = SoundArchive().Build();
    QByteArray badCrc = sound;
    ASSERT_TRUE(TArchiveBuilder::FlipCrcByte(badCrc, "Database/users"));
    QByteArray badPageCrc = sound;
    ASSERT_TRUE(TArchiveBuilder::FlipCrcByte(badPageCrc, "Reports/Herbstlauf/index.html"));

    TArchiveBuilder missing = SoundArchive();
    missing.ListFile(TArchivePart::MasterData, QStringLiteral("Database\\"), QStringLiteral("team"), true);

    struct TCase {
        const char *what;
        QByteArray archive;
        QString named;
    };
    const std::vector<TCase> cases = {
        {"cut to half after the wizard read it", TArchiveBuilder::Truncate(sound, sound.size() / 2), QString()},
        {"cut before its directory ends", TArchiveBuilder::Truncate(sound, sound.size() - 10), QString()},
        {"CRC error in a table", badCrc, QStringLiteral("users")},
        {"CRC error in a report page", badPageCrc, QStringLiteral("index.html")},
        {"a listed table missing", missing.Build(), QStringLiteral("team")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefused(Import(c.archive, 2, sound), c.named);
    }
}

TEST_F(HostileArchive, BrokenTableDocumentsAreRefused)
{
    const QString users = TArchiveBuilder::TableText(QStringLiteral("users"), Users(4));
    const qsizetype midRow = users.indexOf(QStringLiteral("<last_name>Import3")) + 5;
    struct TCase {
        const char *what;
        QString table;
        QString text;
    };
    const std::vector<TCase> cases = {
        {"cut in the middle of a row", QStringLiteral("users"), users.left(midRow)},
        {"cut after a whole row", QStringLiteral("users"), users.left(users.indexOf(QStringLiteral("</DataRecord>")) + 13)},
        {"unknown table", QStringLiteral("no_such_table"),
         TArchiveBuilder::TableText(QStringLiteral("no_such_table"), Users(1))},
        {"a table document of another table's name", QStringLiteral("team"),
         TArchiveBuilder::TableText(QStringLiteral("stuff"), Users(1))},
        {"empty", QStringLiteral("team"), QString()},
        {"no XML at all", QStringLiteral("team"), QStringLiteral("just some text")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TArchiveBuilder arv = SoundArchive();
        arv.AddTableDocument(TArchivePart::MasterData, c.table, arv.Encode(c.text));
        ExpectRefused(Import(arv.Build()), c.table);
    }
}

TEST_F(HostileArchive, EventIdentKeyMustBeAWholeNumber)
{
    for (const char *identKey : {"abc", "12abc", "1.5", "0x10", "99999999999999999999999"}) {
        SCOPED_TRACE(identKey);
        Snapshot();
        TArchiveBuilder arv = SoundArchive();
        arv.SetValue(QStringLiteral("Event"), QStringLiteral("IdentKey"), QString::fromLatin1(identKey));
        const int closedBefore = program.host.closeOpenEvent;
        ExpectRefused(Import(arv.Build()), QString());
        // Refused before the held event was touched.
        EXPECT_EQ(program.host.closeOpenEvent, closedBefore);
    }
}

TEST_F(HostileArchive, DoctypeEntityStaysText)
{
    QTemporaryDir secrets;
    ASSERT_TRUE(secrets.isValid());
    const QString secretFile = secrets.filePath(QStringLiteral("secret.txt"));
    QFile secret(secretFile);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("TOPSECRET-4711");
    secret.close();

    const QString text = QStringLiteral("<?xml version=\"1.0\"?>\r\n<!DOCTYPE users [<!ENTITY xxe SYSTEM \"file://")
                         + secretFile + QStringLiteral("\">]>\r\n<users>\r\n  <DataRecord>\r\n    <key>9100</key>\r\n")
                         + QStringLiteral("    <last_name>&xxe;</last_name>\r\n    <first_name>Eve</first_name>\r\n")
                         + QStringLiteral("    <visible>1</visible>\r\n  </DataRecord>\r\n</users>\r\n");
    TArchiveBuilder arv;
    arv.AddTableDocument(TArchivePart::MasterData, QStringLiteral("users"), arv.Encode(text));
    const bool ran = Import(arv.Build());
    const QString dump = program.DatabaseDump();
    EXPECT_FALSE(dump.contains(QStringLiteral("TOPSECRET"))) << "the entity was expanded";
    RecordProperty("outcome", ran ? "imported" : "refused");
    if (ran) {
        // Read as text: the person's name is the reference as written.
        EXPECT_TRUE(dump.contains(QStringLiteral("&xxe;")));
    } else {
        ExpectUnchanged();
    }
}

TEST_F(HostileArchive, UnknownColumnsAreIgnored)
{
    TArchiveBuilder arv;
    arv.AddTable(TArchivePart::MasterData, QStringLiteral("clubs"),
                 {{{QStringLiteral("key"), QStringLiteral("600")},
                   {QStringLiteral("clubinitial"), QStringLiteral("MSCS")},
                   {QStringLiteral("clubname"), QStringLiteral("MSC Spalten")},
                   {QStringLiteral("no_such_column"), QStringLiteral("x'); DROP TABLE clubs; --")},
                   {QStringLiteral("f_key"), QStringLiteral("not a number")}}});
    ASSERT_TRUE(Import(arv.Build())) << program.Factory().LastError().toStdString();
    EXPECT_EQ(TableCount(program.Engine(), QStringLiteral("clubs")), 1);
    EXPECT_TRUE(TableDump(program.Engine(), QStringLiteral("clubs")).contains(QStringLiteral("MSC Spalten")));
    EXPECT_FALSE(program.DatabaseDump().contains(QStringLiteral("DROP TABLE")));
    EXPECT_EQ(program.host.OpenEventKey(), keys_.event);
}

TEST_F(HostileArchive, HundredThousandPersonsImportOrAreRefusedCleanly)
{
    TArchiveBuilder arv;
    arv.AddTable(TArchivePart::MasterData, QStringLiteral("users"), Users(100000));
    const int before = TableCount(program.Engine(), QStringLiteral("users"));
    const bool ran = Import(arv.Build());
    if (ran) {
        EXPECT_EQ(TableCount(program.Engine(), QStringLiteral("users")), before + 100000);
        EXPECT_EQ(program.MasterData().Users().Count(), before + 100000);
        EXPECT_GT(program.host.processEvents, 0) << "the window was never let run";
    } else {
        ExpectUnchanged();
    }
    EXPECT_EQ(program.host.OpenEventKey(), keys_.event);
}

TEST_F(HostileArchive, CancelLeavesEverythingAsItWas)
{
    TArchiveBuilder arv = SoundArchive();
    arv.AddTable(TArchivePart::MasterData, QStringLiteral("team"),
                 [] {
                     TRows rows;
                     for (int i = 0; i < 400; ++i)
                         rows.push_back({{QStringLiteral("key"), QString::number(700 + i)},
                                         {QStringLiteral("name"), QStringLiteral("Team %1").arg(i)}});
                     return rows;
                 }());
    arv.AddTable(TArchivePart::EventData, QStringLiteral("heat_data"),
                 {{{QStringLiteral("group_id"), QStringLiteral("77")}, {QStringLiteral("h_nr"), QStringLiteral("1")}}});
    const QByteArray archive = arv.Build();

    // Where the user presses Cancel, as a share of the progress total.
    for (const double share : {0.0, 0.5, 0.95}) {
        SCOPED_TRACE(share);
        Snapshot();
        int stops = 0;
        program.Factory().OnProgress = [&](int position, int total) {
            if (total > 0 && position >= share * total && stops == 0) {
                ++stops;
                program.Factory().RequestStop();
            }
        };
        const int closed = program.host.closeOpenEvent;
        const bool ran = Import(archive);
        EXPECT_EQ(stops, 1);
        EXPECT_TRUE(program.Factory().Cancelled());
        ExpectRefused(ran, QString());
        if (share > 0.4) {
            // Far enough for the held event to have been closed and
            // archived: it was brought back and opened again.
            EXPECT_GT(program.host.closeOpenEvent, closed);
            EXPECT_GT(program.host.loadEventByKey, 0);
        }
        program.Factory().OnProgress = nullptr;
    }
    // The next run is not cancelled by the last one's request.
    Snapshot();
    EXPECT_TRUE(Import(archive)) << program.Factory().LastError().toStdString();
}

// A hostile XML table file (import kind 1) is refused as a whole.
TEST_F(HostileArchive, BrokenXmlFilesAreRefused)
{
    const QString users = TArchiveBuilder::TableText(QStringLiteral("users"), Users(4));
    struct TCase {
        const char *what;
        QString text;
    };
    const std::vector<TCase> cases = {
        {"cut in the middle of a row", users.left(users.indexOf(QStringLiteral("<last_name>Import3")) + 5)},
        {"unknown table", TArchiveBuilder::TableText(QStringLiteral("no_such_table"), Users(2))},
        {"empty", QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = SourcePath(QStringLiteral("XML Export [users].xml"));
        ASSERT_TRUE(TArchiveBuilder::SaveBytes(path, TArchiveBuilder::Encode(c.text, TImportEncoding::Utf16)));
        TDataImport job = TImportProgram::Job(path, ImportKind::kXml, 2);
        bool ran = true;
        {
            THangWatchdog watchdog("the XML import run", 5 * HangGuardMs);
            ran = program.RunJob(job);
        }
        ExpectRefused(ran, QStringLiteral("XML Export [users].xml"));
    }
}

TEST_F(HostileArchive, FullDatabaseDisk)
{
    TSmallDisk disk;
    const QString why = MountDatabaseDisk(disk, 256);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Snapshot();
    ASSERT_TRUE(disk.Fill());

    TArchiveBuilder arv = SoundArchive();
    arv.AddTable(TArchivePart::MasterData, QStringLiteral("users"), Users(3000, 20000));
    const bool ran = Import(arv.Build());
    disk.MakeRoom();
    ExpectRefused(ran, QString());
    program.CloseEngine();
    disk.Unmount();
}

// The held event cannot be archived on a full database disk: the reason
// names the database file and the cause, as the other imports do.
TEST_F(HostileArchive, AHeldEventThatCannotBeArchivedNamesTheFileAndTheCause)
{
    // The disk fills as the held event is being archived.
    const QString reason = RefusedOnADatabaseDiskThatFills(SoundArchive().Build(), program.texts.GetText(0x319C));
    if (IsSkipped())
        return;
    const QString databaseFolder = QDir::toNativeSeparators(program.File(QStringLiteral("Database/")));
    EXPECT_TRUE(reason.contains(databaseFolder)) << reason.toStdString() << "\nnames no file in "
                                                 << databaseFolder.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("the disk is full"))) << reason.toStdString();
    for (const char *sql : {" in \"", "UPDATE", "VACUUM"})
        EXPECT_FALSE(reason.contains(QLatin1String(sql))) << reason.toStdString();
}

TEST_F(HostileArchive, FullPictureDisk)
{
    TSmallDisk disk;
    const QString why = disk.Mount(program.File(QStringLiteral("Images")), 64);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Snapshot();
    ASSERT_TRUE(disk.Fill());

    TArchiveBuilder arv = SoundArchive();
    arv.AddPlain(TArchivePart::MasterData, QStringLiteral("Images\\"), QStringLiteral("logo.jpg"),
                 QByteArray(200 * 1024, 'j'));
    const bool ran = Import(arv.Build());
    disk.MakeRoom();
    ExpectRefused(ran, QString());
    EXPECT_FALSE(QFileInfo::exists(program.File(QStringLiteral("Images/logo.jpg"))));
}

// The disks have room when the archive is checked and fill up once the run
// has begun: the database refuses its writes in the middle of the merges.
TEST_F(HostileArchive, DatabaseDiskFillsDuringTheRun)
{
    TArchiveBuilder arv;
    arv.AddTable(TArchivePart::MasterData, QStringLiteral("clubs"), Clubs(2));
    arv.AddTable(TArchivePart::MasterData, QStringLiteral("users"), Users(3000, 20000));
    RefusedOnADatabaseDiskThatFills(arv.Build(), QString());
}

// The pictures' disk fills after the database took the import: the picture
// is reported as not put in place, and no half-written file is left there.
TEST_F(HostileArchive, PictureDiskFillsDuringTheRun)
{
    TSmallDisk disk;
    const QString why = disk.Mount(program.File(QStringLiteral("Images")), 1024);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Snapshot();
    TArchiveBuilder arv;
    arv.AddTable(TArchivePart::MasterData, QStringLiteral("users"), Users(3));
    arv.AddPlain(TArchivePart::MasterData, QStringLiteral("Images\\"), QStringLiteral("logo.jpg"),
                 QByteArray(200 * 1024, 'j'));
    bool filled = false;
    FillAtFirstStatus(disk, filled);
    const bool ran = Import(arv.Build());
    EXPECT_TRUE(filled);
    disk.MakeRoom();
    RecordProperty("outcome", ran ? "imported" : "refused");
    if (ran) {
        EXPECT_TRUE(program.Factory().LastError().contains(QStringLiteral("logo.jpg")))
            << "a picture that could not be placed went unreported";
        EXPECT_TRUE(TableDump(program.Engine(), QStringLiteral("users")).contains(QStringLiteral("Import3")));
    } else {
        ExpectUnchanged();
    }
    const QStringList images = QDir(program.File(QStringLiteral("Images"))).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(images.isEmpty()) << images.join(u' ').toStdString();
    EXPECT_EQ(program.host.OpenEventKey(), keys_.event);
}

// Plain files that cannot all be put in place (a file and a folder of one
// name, within the archive or against the program folder) refuse the
// archive whole: nothing is stored, nothing put in place.
TEST_F(HostileArchive, ClashingFilesRefuseTheArchiveWhole)
{
    const QString folder = QStringLiteral("Reports\\Herbstlauf\\");
    const QByteArray page("<html>page</html>");
    struct TCase {
        const char *what;
        std::function<void(TArchiveBuilder &)> poison;
        // What the program folder holds before the run (a folder when the
        // name ends in '/').
        QString existing;
        QString named;
    };
    const std::vector<TCase> cases = {
        {"a file and a folder of one name",
         [&](TArchiveBuilder &a) {
             a.AddPlain(TArchivePart::EventReport, folder, QStringLiteral("a"), page);
             a.AddPlain(TArchivePart::EventReport, folder + QStringLiteral("a\\"), QStringLiteral("b"), page);
         },
         QString(), QStringLiteral("Reports/Herbstlauf/a/b")},
        {"the folder's file listed after the file",
         [&](TArchiveBuilder &a) {
             a.AddPlain(TArchivePart::EventReport, folder + QStringLiteral("a\\"), QStringLiteral("b"), page);
             a.AddPlain(TArchivePart::EventReport, folder, QStringLiteral("a"), page);
         },
         QString(), QStringLiteral("Reports/Herbstlauf/a/b")},
        {"a symbolic link with a file below it",
         [&](TArchiveBuilder &a) {
             a.AddSymlink(TArchivePart::EventReport, folder, QStringLiteral("link"), QStringLiteral("/tmp"));
             a.AddPlain(TArchivePart::EventReport, folder + QStringLiteral("link\\"), QStringLiteral("x.html"), page);
         },
         QString(), QStringLiteral("Reports/Herbstlauf/link/x.html")},
        {"a file where the program folder has a folder",
         [&](TArchiveBuilder &a) { a.AddPlain(TArchivePart::EventReport, folder, QStringLiteral("old"), page); },
         QStringLiteral("Reports/Herbstlauf/old/"), QStringLiteral("Reports/Herbstlauf/old")},
        {"a folder where the program folder has a file",
         [&](TArchiveBuilder &a) {
             a.AddPlain(TArchivePart::EventReport, folder + QStringLiteral("old\\"), QStringLiteral("x.html"), page);
         },
         QStringLiteral("Reports/Herbstlauf/old"), QStringLiteral("Reports/Herbstlauf/old/x.html")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.existing.isEmpty()) {
            const QString path = program.File(c.existing);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            if (c.existing.endsWith(u'/')) {
                ASSERT_TRUE(QDir().mkpath(path));
                ASSERT_TRUE(TArchiveBuilder::SaveBytes(path + QStringLiteral("kept.html"), page));
            } else {
                ASSERT_TRUE(TArchiveBuilder::SaveBytes(path, page));
            }
        }
        Snapshot();
        TArchiveBuilder arv = SoundArchive();
        c.poison(arv);
        ExpectRefused(Import(arv.Build()), c.named);
        EXPECT_FALSE(QFileInfo::exists(program.File(QStringLiteral("Reports/Herbstlauf/index.html"))));
        QDir(program.File(QStringLiteral("Reports/Herbstlauf"))).removeRecursively();
    }
}

// An index that names no part the import reads gets its own message; the
// run is no success.
TEST_F(HostileArchive, AnArchiveWithoutPartsIsRefused)
{
    struct TCase {
        const char *what;
        std::function<void(TArchiveBuilder &)> index;
    };
    const std::vector<TCase> cases = {
        {"no part at all", [](TArchiveBuilder &) {}},
        {"only parts of unknown names",
         [](TArchiveBuilder &a) {
             a.SetValue(QStringLiteral("Masterdaten"), QStringLiteral("Enabled"), QStringLiteral("1"));
             a.SetValue(QStringLiteral("Photos"), QStringLiteral("Enabled"), QStringLiteral("1"));
         }},
        {"only the event log", [](TArchiveBuilder &a) { a.EnablePart(TArchivePart::LogEvent, 3, 1); }},
        {"its parts switched off",
         [](TArchiveBuilder &a) {
             a.AddTable(TArchivePart::MasterData, QStringLiteral("clubs"), Clubs(2));
             a.DisablePart(TArchivePart::MasterData);
         }},
    };
    const QString nothing = program.texts.GetText(0x3187).section(QStringLiteral("%s"), 1);
    ASSERT_FALSE(nothing.isEmpty());
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TArchiveBuilder arv;
        c.index(arv);
        ExpectRefused(Import(arv.Build()), QStringLiteral("import.arv"));
        EXPECT_TRUE(program.Factory().LastError().contains(nothing)) << program.Factory().LastError().toStdString();
    }
}

// Entries far larger than any real one are refused by their declared size
// before anything is unpacked; an entry whose headers lie stops unpacking
// where its bytes pass what they declared. Neither is held or written whole.
TEST_F(HostileArchive, OversizedEntriesAreRefusedAtTheirLimit)
{
    constexpr uint64_t kMB = uint64_t(1) << 20;
    struct TCase {
        const char *what;
        TArchivePart part;
        QString filePath, fileName;
        uint64_t declared, inflated;
        int textId;            // too large, or damaged
        uint64_t mostUnpacked; // what the run may unpack of any entry
    };
    const QString database = QStringLiteral("Database\\");
    const QString reports = QStringLiteral("Reports\\Herbstlauf\\");
    const std::vector<TCase> cases = {
        {"a table of 300 MB of zeros", TArchivePart::MasterData, database, QStringLiteral("team"), 300 * kMB,
         300 * kMB, 0x318C, kMB},
        {"a table declaring 1 KB that inflates to 300 MB", TArchivePart::MasterData, database,
         QStringLiteral("team"), 1024, 300 * kMB, 0x3189, kMB},
        {"a report page of 100 MB", TArchivePart::EventReport, reports, QStringLiteral("big.html"), 100 * kMB,
         100 * kMB, 0x318C, kMB},
        {"a picture declaring 60 MB that inflates to 100 MB", TArchivePart::MasterData,
         QStringLiteral("Images\\"), QStringLiteral("logo.jpg"), 60 * kMB, 100 * kMB, 0x3189, 61 * kMB},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TArchiveBuilder arv = SoundArchive();
        const bool table = c.filePath == database;
        arv.ListFile(c.part, c.filePath, c.fileName, table);
        arv.AddZeroBomb(QString(c.filePath + c.fileName).replace(u'\\', u'/'), c.declared, c.inflated);
        const QByteArray archive = arv.Build();
        ASSERT_LT(archive.size(), 1 << 20) << "the bomb is small";
        ExpectRefused(Import(archive), c.fileName);
        const QString reason = program.Factory().LastError();
        EXPECT_TRUE(reason.contains(FillPlaceholders(program.texts.GetText(c.textId), {c.filePath + c.fileName})))
            << reason.toStdString();
        EXPECT_LE(uint64_t(program.Factory().LargestUnpacked()), c.mostUnpacked);
        EXPECT_FALSE(QFileInfo::exists(program.File(QString(c.filePath + c.fileName).replace(u'\\', u'/'))));
    }
}
