// The archive level of the import: which parts run and in which order, the
// plain files (staged, confined to their part's folders, canonical folder
// case, never-extract masks, the 8-bit conversion of old archives), the
// whole check before anything changes, and the master-data reload.

#include "ArchiveBuilder.h"
#include "ImportFixture.h"

#include "common/Placeholders.h"
#include "common/ZipArchive.h"
#include "exchange/ImportItem.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using TRows = TArchiveBuilder::TRows;

// Returns the first field of the first row as text. No row gives an empty string, the same as an
// empty field, so a caller who needs to tell them apart has to count rows instead.
QString Scalar(TNexus_ServerEngine &engine, const QString &sql)
{
    TQueryGuard query(engine);
    query->SetSQL(sql);
    query->Open();
    const QString value = query->Eof() ? QString() : query->FieldText(0);
    query->Close();
    return value;
}

// A picture's bytes: no NUL, but not text either.
const QByteArray kJpeg("\xFF\xD8\xFF\xE0JFIF-ish \xE4\xF6\xFC bytes\xFF\xD9");

// Holds what the archive tests share. The job is a member because the factory is given its
// address, so it has to stay in place while the factory works. The status texts add up over
// several Use() calls in one test, since nothing here empties them.
class ImportArchiveRun : public TImportFixture {
protected:
    // Writes the archive, reads its index into the job and hands the job to
    // the import object.
    TImportQORFile &Use(const TArchiveBuilder &archive)
    {
        // Outside the program folder, whose files the tests compare.
        path = sources.path() + QStringLiteral("/test.arv");
        // Each call overwrites the same path, so a test can loop over archives. EXPECT is used
        // because an ASSERT needs a function that returns void, and this one returns the import
        // object.
        EXPECT_TRUE(archive.Save(path));
        // The fresh job drops the values of the previous archive, while the member and its address
        // stay the same.
        job = TImportProgram::Job(path);
        // The index has to be read into the job before SetJob hands it over, since the enabled
        // parts and the encoding come from it.
        EXPECT_TRUE(program.Factory().PrepareArchive(job));
        program.Factory().SetJob(&job);
        program.Factory().OnStatus = [this](const QString &text) { statuses << text; };
        return program.Factory();
    }
    // The archive level's run (check, run with the flags, files put in
    // place), as the factory drives it but without its transaction.
    void RunLevel(TImportQORFile &level, int flags = MergeFlag::kInsertUpdate)
    {
        // The order matters. The check raises a TImportError before anything is changed, the run
        // merges tables and only stages plain files, and the commit then moves those files to
        // their targets. Leaving out the last step would leave the program folder without them.
        level.CheckArchive();
        level.RunArchive(flags);
        ASSERT_TRUE(level.CommitStagedFiles());
    }
    int StatusesEndingWith(const QString &end) const
    {
        // Matches the end of the text alone, so a test can count one file's messages whatever
        // stands in front of its name.
        return int(std::count_if(statuses.begin(), statuses.end(), [&](const QString &s) { return s.endsWith(end); }));
    }
    // The text of the TImportError the call raises (empty when none).
    template <class Call>
    static QString ImportErrorOf(Call call)
    {
        // Catches TImportError alone; another kind of exception goes on and fails the test. An
        // empty result therefore stands for a call that ran through, as long as errors carry a
        // text.
        try {
            call();
        } catch (const TImportError &error) {
            return error.Text();
        }
        return QString();
    }

    QTemporaryDir sources;
    QString path;
    TDataImport job;
    QStringList statuses;
};

} // namespace

TEST_F(ImportArchiveRun, ReportTemplatesPassTheNameFilterAndOldArchivesConvertOnlyTextFiles)
{
    const QString eightBit = QStringLiteral("[Page]\r\nTitle=Gro\u00dfer Preis\r\n");
    const QByteArray utf16 = TextCodec::ToUtf16Le(QStringLiteral("body { color: red; }"), true);
    // The length is 8 + 1 + 8 = 17. It has to be given, because the text would otherwise end at
    // the NUL and the file would look like plain text.
    const QByteArray withNul = QByteArray("line one\0line two", 17);
    struct TCase {
        const char *version;
        bool converts;
    };
    for (const TCase c : {TCase{"1.0.0.0", true}, TCase{"1.5", true}, TCase{"2.0.1.93", false}}) {
        SCOPED_TRACE(c.version);
        // A new program for each version, so a file left by the round before cannot satisfy a
        // check.
        TImportProgram p;
        TArchiveBuilder arv;
        arv.SetValue(QStringLiteral("Metadata"), QStringLiteral("Version"), QString::fromLatin1(c.version));
        // Listed properly, but its name falls under the never-extract masks. It is left out
        // quietly: neither the check nor the run raises an error for it.
        arv.AddPlain(TArchivePart::ReportTemplates, QStringLiteral("Config\\Template\\"), QStringLiteral("report.nx1"),
                     QByteArray("binary"));
        // Holds ".NX1" inside the name but ends in ".html", so it is extracted and, being text,
        // converted for the old versions.
        arv.AddPlain(TArchivePart::ReportTemplates, QStringLiteral("Config\\Template\\"),
                     QStringLiteral("report.NX1.html"), TextCodec::ToCp1252(eightBit));
        arv.AddPlain(TArchivePart::ReportTemplates, QStringLiteral("Config\\Template\\"), QStringLiteral("Page.tpl"),
                     TextCodec::ToCp1252(eightBit));
        arv.AddPlain(TArchivePart::ReportTemplates, QStringLiteral("Config\\Template\\"), QStringLiteral("logo.jpg"),
                     kJpeg);
        arv.AddPlain(TArchivePart::ReportTemplates, QStringLiteral("Config\\Template\\"), QStringLiteral("notes.txt"),
                     withNul);
        // Already UTF-16 with a mark. Converting it as if it were 8-bit text would spoil it, so
        // even the old versions have to leave it alone.
        arv.AddPlain(TArchivePart::ReportTemplates, QStringLiteral("Config\\StyleSheets\\"), QStringLiteral("Blue.css"),
                     utf16);
        arv.AddPlain(TArchivePart::MediaConfiguration, QStringLiteral("Config\\Media\\"), QStringLiteral("Media.ini"),
                     TextCodec::ToCp1252(eightBit));
        // These bytes hold no NUL, and neither does the picture above, so a search for NUL bytes
        // alone would not be enough to keep them from being converted.
        arv.AddPlain(TArchivePart::MediaConfiguration, QStringLiteral("Config\\Announce\\"), QStringLiteral("go.wav"),
                     QByteArray("RIFF\x24\x01WAVE"));
        const QString file = p.Root() + QStringLiteral("test.arv");
        ASSERT_TRUE(arv.Save(file));
        TDataImport j = TImportProgram::Job(file);
        ASSERT_TRUE(p.Factory().PrepareArchive(j));
        p.Factory().SetJob(&j);
        QStringList seen;
        p.Factory().OnStatus = [&](const QString &text) { seen << text; };
        TImportQORFile &level = p.Factory();
        level.CheckArchive();
        level.RunArchive(MergeFlag::kInsertUpdate);
        ASSERT_TRUE(level.CommitStagedFiles());

        EXPECT_TRUE(level.TemplatesImported());
        EXPECT_FALSE(QFile::exists(p.File(QStringLiteral("Config/Template/report.nx1"))));
        // The same text in both forms: UTF-16 with a mark where the version converts, the original
        // 8-bit bytes where it does not.
        const QByteArray expectedText =
            c.converts ? TextCodec::ToUtf16Le(eightBit, true) : TextCodec::ToCp1252(eightBit);
        EXPECT_EQ(TestFiles::ReadAll(p.File(QStringLiteral("Config/Template/report.NX1.html"))), expectedText);
        EXPECT_EQ(TestFiles::ReadAll(p.File(QStringLiteral("Config/Template/Page.tpl"))), expectedText);
        EXPECT_EQ(TestFiles::ReadAll(p.File(QStringLiteral("Config/Media/Media.ini"))), expectedText);
        // Never converted: pictures, sounds, files with NUL bytes, UTF-16.
        EXPECT_EQ(TestFiles::ReadAll(p.File(QStringLiteral("Config/Template/logo.jpg"))), kJpeg);
        EXPECT_EQ(TestFiles::ReadAll(p.File(QStringLiteral("Config/Template/notes.txt"))), withNul);
        EXPECT_EQ(TestFiles::ReadAll(p.File(QStringLiteral("Config/StyleSheets/Blue.css"))), utf16);
        EXPECT_EQ(TestFiles::ReadAll(p.File(QStringLiteral("Config/Announce/go.wav"))), QByteArray("RIFF\x24\x01WAVE"));
        // Status texts of both parts; the staging folder is gone.
        EXPECT_TRUE(seen.contains(p.texts.GetText(0x310F)));
        EXPECT_TRUE(seen.contains(p.texts.GetText(0x3110)));
        EXPECT_FALSE(QFileInfo::exists(p.File(QStringLiteral("Temp/ImportStage"))));
    }
}

// Folder names come in lower case, in capitals, and with either kind of slash. The files have to
// land in the program's own spelling, or a file system that tells case apart would end up with a
// second folder the program does not look into.
TEST_F(ImportArchiveRun, PlainFilesLandInTheCanonicalCaseOfTheirFolders)
{
    TArchiveBuilder arv;
    arv.AddPlain(TArchivePart::MasterData, QStringLiteral("images\\"), QStringLiteral("x.jpg"), kJpeg);
    arv.AddPlain(TArchivePart::MasterData, QStringLiteral("IMAGES\\Users\\"), QStringLiteral("y.jpg"), kJpeg);
    arv.AddPlain(TArchivePart::ReportTemplates, QStringLiteral("config\\template\\"), QStringLiteral("a.tpl"),
                 QByteArray("tpl"));
    arv.AddPlain(TArchivePart::MediaConfiguration, QStringLiteral("CONFIG/MEDIA/"), QStringLiteral("m.ini"),
                 QByteArray("ini"));
    // "Cup 2024" is met first and fixes the spelling, so the picture listed under "cup 2024" has
    // to join it, sub-folder included.
    arv.AddPlain(TArchivePart::EventReport, QStringLiteral("reports\\Cup 2024\\"), QStringLiteral("index.html"),
                 QByteArray("<html/>"));
    arv.AddPlain(TArchivePart::EventReport, QStringLiteral("Reports\\cup 2024\\img\\"), QStringLiteral("a.png"),
                 QByteArray("png"));
    RunLevel(Use(arv));

    EXPECT_EQ(TestFiles::ReadAll(program.File(QStringLiteral("Images/x.jpg"))), kJpeg);
    EXPECT_EQ(TestFiles::ReadAll(program.File(QStringLiteral("Images/Users/y.jpg"))), kJpeg);
    EXPECT_EQ(TestFiles::ReadAll(program.File(QStringLiteral("Config/Template/a.tpl"))), QByteArray("tpl"));
    EXPECT_EQ(TestFiles::ReadAll(program.File(QStringLiteral("Config/Media/m.ini"))), QByteArray("ini"));
    // The event's report pages go into one folder, spelt as first seen.
    EXPECT_EQ(TestFiles::ReadAll(program.File(QStringLiteral("Reports/Cup 2024/index.html"))), QByteArray("<html/>"));
    EXPECT_EQ(TestFiles::ReadAll(program.File(QStringLiteral("Reports/Cup 2024/img/a.png"))), QByteArray("png"));
    // These checks presume a file system that tells upper from lower case; elsewhere "images"
    // would simply find Images.
    for (const char *wrong : {"images", "IMAGES", "config", "CONFIG", "reports", "Reports/cup 2024"})
        EXPECT_FALSE(QFileInfo::exists(program.File(QString::fromLatin1(wrong)))) << wrong;
}

TEST_F(ImportArchiveRun, ARefusedEntryFailsNamingItAndWritesNothing)
{
    struct TCase {
        TArchivePart part;
        const char *filePath;
        const char *fileName;
    };
    // The cases cover paths that leave the program folder or start at a root or drive, folders
    // that belong to no part or to another part, a file directly in Reports, and a control
    // character in a name. "Reports\Cup\..\..\Config\" starts like an allowed path, but the two
    // steps up lead back to the program folder and from there into Config, so the path has to be
    // resolved before it is judged.
    const TCase cases[] = {
        {TArchivePart::EventReport, "..\\", "x"},
        {TArchivePart::EventReport, "/etc/", "x"},
        {TArchivePart::EventReport, "C:\\", "x"},
        {TArchivePart::EventReport, "Database\\", "qor.db"},
        {TArchivePart::EventReport, "Config\\", "parameter.ini"},
        {TArchivePart::EventReport, "Reports\\", "top.html"},
        {TArchivePart::EventReport, "Reports\\Cup\\..\\..\\Config\\", "parameter.ini"},
        {TArchivePart::EventReport, "Reports\\Other\\", "b.html"},
        {TArchivePart::MasterData, "Config\\", "parameter.ini"},
        {TArchivePart::MasterData, "Images\\", "x\x01.jpg"},
        {TArchivePart::AddOnData, "Config\\Template\\", "a.tpl"},
        {TArchivePart::ReportTemplates, "Reports\\Cup\\", "a.tpl"},
        {TArchivePart::MediaConfiguration, "Config\\Template\\", "a.ini"},
    };
    // Taken once before the loop, so a change made by one case also shows in the cases after it.
    const QString before = program.ProgramChecksum();
    const QString databaseBefore = program.DatabaseDump();
    for (const TCase &c : cases) {
        const QString entry = QString::fromLatin1(c.filePath) + QString::fromLatin1(c.fileName);
        SCOPED_TRACE(entry.toStdString());
        TArchiveBuilder arv;
        // Good files first: staged by the run, then dropped.
        arv.AddPlain(TArchivePart::MasterData, QStringLiteral("Images\\"), QStringLiteral("good.jpg"), kJpeg);
        // Fixes Cup as the event's report folder. That is why the case with "Reports\Other\" is
        // refused: the pages of one event may not spread over two folders.
        arv.AddPlain(TArchivePart::EventReport, QStringLiteral("Reports\\Cup\\"), QStringLiteral("a.html"),
                     QByteArray("a"));
        arv.AddPlain(c.part, QString::fromLatin1(c.filePath), QString::fromLatin1(c.fileName), QByteArray("evil"));
        TImportQORFile &level = Use(arv);

        const QString checked = ImportErrorOf([&] { level.CheckArchive(); });
        // The whole text is compared, with the entry spelt as in the archive, backslashes
        // included, so a user can find it there.
        EXPECT_EQ(checked, FillPlaceholders(program.texts.GetText(0x318B), {entry}));
        // The run refuses it as well, when called without the check.
        const QString ran = ImportErrorOf([&] { level.RunArchive(MergeFlag::kInsertUpdate); });
        // The run's text only has to name the entry; its wording may differ from that of the
        // check.
        EXPECT_TRUE(ran.contains(entry)) << ran.toStdString();
        // The refused run stops with the good files already staged, and removing them is the
        // caller's part. Without this call the staging folder could still be there for the check
        // below and for the next case.
        level.DropStagedFiles();
        EXPECT_EQ(program.ProgramChecksum(), before);
        EXPECT_FALSE(QFileInfo::exists(program.File(QStringLiteral("Temp/ImportStage"))));
        // The place the "/etc/" case would reach if its path were taken as absolute.
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/etc/x")));
    }
    EXPECT_EQ(program.DatabaseDump(), databaseBefore);
}

TEST_F(ImportArchiveRun, SymbolicLinksAreNeverFollowed)
{
    QTemporaryDir outside;
    const QString outsideFile = outside.path() + QStringLiteral("/victim.jpg");
    ASSERT_TRUE(TestFiles::WriteAll(outsideFile, QByteArray("victim")));
    // The first argument is the existing target and the second the new link: a folder inside
    // Images that really leads to the outside folder.
    ASSERT_TRUE(QFile::link(outside.path(), program.File(QStringLiteral("Images/linked"))));
    // A link to a file this time, so that writing to Images/victim.jpg would change the outside
    // file.
    ASSERT_TRUE(QFile::link(outsideFile, program.File(QStringLiteral("Images/victim.jpg"))));

    for (const char *folder : {"Images\\linked\\", "Images\\"}) {
        SCOPED_TRACE(folder);
        TArchiveBuilder arv;
        // Through the linked folder a new file would be created outside; through the linked file
        // an existing one would be overwritten. Each needs its own name to show it.
        const QString name = QString::fromLatin1(folder) == QStringLiteral("Images\\") ? QStringLiteral("victim.jpg")
                                                                                        : QStringLiteral("new.jpg");
        arv.AddPlain(TArchivePart::MasterData, QString::fromLatin1(folder), name, QByteArray("evil"));
        TImportQORFile &level = Use(arv);
        const QString error = ImportErrorOf([&] { level.CheckArchive(); });
        EXPECT_TRUE(error.contains(QString::fromLatin1(folder) + name)) << error.toStdString();
        // The run has to refuse by itself and may not rely on the check having been made.
        EXPECT_FALSE(ImportErrorOf([&] { level.RunArchive(MergeFlag::kInsertUpdate); }).isEmpty());
        level.DropStagedFiles();
    }
    // The outside file keeps its content and the outside folder gains nothing, so neither kind of
    // link was written through.
    EXPECT_EQ(TestFiles::ReadAll(outsideFile), QByteArray("victim"));
    EXPECT_FALSE(QFileInfo::exists(outside.path() + QStringLiteral("/new.jpg")));
}

// With the delete flag as the only one, neither tables nor plain files may be touched, although
// the archive offers both. The run still counts as a success.
TEST_F(ImportArchiveRun, MergeFlagEightImportsNothing)
{
    TArchiveBuilder arv;
    arv.AddTable(TArchivePart::MasterData, QStringLiteral("clubs"), TRows{{{"key", "7"}, {"clubname", "MSC Flag Eight"}}});
    arv.AddPlain(TArchivePart::MasterData, QStringLiteral("Images\\"), QStringLiteral("x.jpg"), kJpeg);
    arv.AddPlain(TArchivePart::ReportTemplates, QStringLiteral("Config\\Template\\"), QStringLiteral("a.tpl"),
                 QByteArray("tpl"));
    const QString before = program.ProgramChecksum();
    const QString databaseBefore = program.DatabaseDump();
    TImportQORFile &level = Use(arv);
    // True although nothing was done, and the commit below likewise succeeds with nothing staged,
    // so a caller needs no special case for this flag.
    EXPECT_TRUE(level.RunArchive(MergeFlag::kDelete));
    EXPECT_EQ(level.StagedCount(), 0);
    EXPECT_TRUE(level.CommitStagedFiles());
    EXPECT_FALSE(level.TemplatesImported());
    EXPECT_FALSE(level.MasterDataImported());
    EXPECT_EQ(program.ProgramChecksum(), before);
    EXPECT_EQ(program.DatabaseDump(), databaseBefore);
    // Not even the progress moves, so no data file was counted as handled.
    EXPECT_EQ(level.Position, 0);
}

TEST_F(ImportArchiveRun, AnArchiveThatCannotBeOpenedFailsNamingTheFile)
{
    const QString broken = program.Root() + QStringLiteral("broken.arv");
    TArchiveBuilder arv;
    arv.AddPlain(TArchivePart::MasterData, QStringLiteral("Images\\"), QStringLiteral("x.jpg"), kJpeg);
    const QByteArray whole = arv.Build();
    // One file is no zip at all; the other is a real archive cut in half. A zip keeps its
    // directory at the end, so the first half alone cannot be opened either.
    for (const QByteArray &bytes : {QByteArray("this is no zip file"), TArchiveBuilder::Truncate(whole, whole.size() / 2)}) {
        ASSERT_TRUE(TestFiles::WriteAll(broken, bytes));
        TDataImport j = TImportProgram::Job(broken);
        // The first sign of a broken archive is a plain false. The error that names the file comes
        // only from the check and the run.
        EXPECT_FALSE(program.Factory().PrepareArchive(j));
        // No index could be read, so a part is switched on by hand to give the check and the run
        // something they need the archive for.
        j.Part(TArchivePart::MasterData).Enabled = true;
        program.Factory().SetJob(&j);
        TImportQORFile &level = program.Factory();
        // The error carries the full path, not just the file name.
        EXPECT_EQ(ImportErrorOf([&] { level.CheckArchive(); }),
                  FillPlaceholders(program.texts.GetText(0x3188), {broken}));
        EXPECT_TRUE(ImportErrorOf([&] { level.RunArchive(MergeFlag::kInsertUpdate); }).contains(broken));
        EXPECT_EQ(level.StagedCount(), 0);
    }
}

TEST_F(ImportArchiveRun, ADamagedEntryFailsTheCheckNamingIt)
{
    using TBuild = std::function<void(TArchiveBuilder &)>;
    const TRows clubs{{{"key", "7"}, {"clubname", "MSC"}}};
    // A sound UTF-16 table, used as the starting point for two cases: one spoils its checksum, the
    // other cuts its end off.
    const QByteArray clubsDoc = TArchiveBuilder::TableDocument(QStringLiteral("clubs"), clubs, TImportEncoding::Utf16);
    // The text id tells the kinds of damage apart. 0x3189 stands for an entry that is absent or
    // cannot be unpacked, 0x318A for one that unpacks but is no acceptable table, and 0x318C for a
    // declared size above the limit. Each case names one entry, in the spelling of the list.
    const struct {
        const char *name;
        QString entry;
        int textId;
        TBuild build;
    } cases[] = {
        {"listed table missing", QStringLiteral("Database\\clubs"), 0x3189,
         [](TArchiveBuilder &a) { a.ListFile(TArchivePart::MasterData, QStringLiteral("Database\\"), QStringLiteral("clubs"), true); }},
        {"table with a CRC error", QStringLiteral("Database\\clubs"), 0x3189,
         [&](TArchiveBuilder &a) {
             a.AddTableDocument(TArchivePart::MasterData, QStringLiteral("clubs"), clubsDoc);
             // Entries inside the zip are named with a slash, while the list and the error text
             // use a backslash.
             a.CorruptCrc(QStringLiteral("Database/clubs"));
         }},
        {"table cut mid-row", QStringLiteral("Database\\clubs"), 0x318A,
         [&](TArchiveBuilder &a) {
             // Takes off 60 bytes, which are 30 UTF-16 characters, so the text ends inside the
             // row. The entry itself stays sound with a matching checksum, and only reading the
             // table can find the damage.
             a.AddTableDocument(TArchivePart::MasterData, QStringLiteral("clubs"), clubsDoc.left(clubsDoc.size() - 60));
         }},
        {"unknown table", QStringLiteral("Database\\secrets"), 0x318A,
         [](TArchiveBuilder &a) { a.AddTable(TArchivePart::MasterData, QStringLiteral("secrets"), TRows{{{"key", "1"}}}); }},
        {"declared above 1 GiB", QStringLiteral("Database\\users"), 0x318C,
         [](TArchiveBuilder &a) {
             a.ListFile(TArchivePart::MasterData, QStringLiteral("Database\\"), QStringLiteral("users"), true);
             // Declares 1073741825 bytes, one more than 1 GiB, with just 65536 behind it. The
             // refusal has to come from the declared size, before anything of that size is
             // unpacked.
             a.AddZeroBomb(QStringLiteral("Database/users"), (uint64_t(1) << 30) + 1, 65536);
         }},
        {"inflating beyond its declared size", QStringLiteral("Database\\users"), 0x3189,
         [](TArchiveBuilder &a) {
             a.ListFile(TArchivePart::MasterData, QStringLiteral("Database\\"), QStringLiteral("users"), true);
             // Declares 10240 bytes but yields 4 << 20 = 4194304. The declared size is under the
             // limit, so the excess only shows while unpacking.
             a.AddZeroBomb(QStringLiteral("Database/users"), 10240, 4 << 20);
         }},
        {"plain file with a CRC error", QStringLiteral("Images\\x.jpg"), 0x3189,
         [](TArchiveBuilder &a) {
             // Plain files go through the same unpacking test as tables, although their content is
             // not looked into.
             a.AddPlain(TArchivePart::MasterData, QStringLiteral("Images\\"), QStringLiteral("x.jpg"), kJpeg);
             a.CorruptCrc(QStringLiteral("Images/x.jpg"));
         }},
        {"listed plain file missing", QStringLiteral("Images\\x.jpg"), 0x3189,
         [](TArchiveBuilder &a) { a.ListFile(TArchivePart::MasterData, QStringLiteral("Images\\"), QStringLiteral("x.jpg"), false); }},
        {"event table of the event part", QStringLiteral("Database\\laps"), 0x3189,
         [](TArchiveBuilder &a) {
             // A whole number as IdentKey, so the check does not stop at that rule before it
             // reaches the listed but absent table.
             a.SetEvent(3, QStringLiteral("123456"), QStringLiteral("Cup"));
             a.ListFile(TArchivePart::EventData, QStringLiteral("Database\\"), QStringLiteral("laps"), true);
         }},
    };
    // Both are compared once after the loop: a check, even a failing one, may change neither the
    // database nor the files.
    const QString databaseBefore = program.DatabaseDump();
    const QString before = program.ProgramChecksum();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TArchiveBuilder arv;
        // Switches the part on first, so that the entries added by the case are looked at and the
        // damage is met.
        arv.EnablePart(TArchivePart::MasterData);
        c.build(arv);
        TImportQORFile &level = Use(arv);
        const QString error = ImportErrorOf([&] { level.CheckArchive(); });
        EXPECT_EQ(error, FillPlaceholders(program.texts.GetText(c.textId), {c.entry}));
        // Lets go of the archive before the next case saves another one at the same path.
        level.CloseArchive();
    }
    EXPECT_EQ(program.DatabaseDump(), databaseBefore);
    EXPECT_EQ(program.ProgramChecksum(), before);
}

TEST_F(ImportArchiveRun, AnEventPartNeedsAWholeNumberAsIdentKey)
{
    // "12x" and "1.5" start with digits, so reading a number from the front of the text would
    // wrongly accept them; the whole text has to be the number.
    for (const char *ident : {"abc", "12x", "", "1.5"}) {
        SCOPED_TRACE(ident);
        TArchiveBuilder arv;
        arv.EnablePart(TArchivePart::EventData);
        arv.SetValue(QStringLiteral("Event"), QStringLiteral("IdentKey"), QString::fromLatin1(ident));
        TImportQORFile &level = Use(arv);
        // Reading the index inside Use() has already replaced the empty value with a new number,
        // so the check meets a valid key.
        if (QByteArray(ident).isEmpty()) {
            // A missing key is made fresh: no refusal.
            EXPECT_NO_THROW(level.CheckArchive());
        } else {
            // The refusal quotes the bad value, so the user sees what stands in the index.
            EXPECT_TRUE(ImportErrorOf([&] { level.CheckArchive(); }).contains(QString::fromLatin1(ident)));
        }
        level.CloseArchive();
    }
}

TEST_F(ImportArchiveRun, MasterDataRunsAgainForTheChampionshipAndEventParts)
{
    TArchiveBuilder arv;
    arv.SetEvent(3, QStringLiteral("4711"), QStringLiteral("Cup"));
    arv.AddTable(TArchivePart::MasterData, QStringLiteral("clubs"), TRows{{{"key", "7"}, {"clubinitial", "MSC3"}, {"clubname", "MSC Three Times"}}});
    arv.AddPlain(TArchivePart::MasterData, QStringLiteral("Images\\"), QStringLiteral("logo.jpg"), kJpeg);
    // The part holds no files of its own; being enabled is enough to make the master data run once
    // more.
    arv.EnablePart(TArchivePart::ChampionshipData);
    // A plain file of the event part is never extracted.
    arv.AddPlain(TArchivePart::EventData, QStringLiteral("Reports\\X\\"), QStringLiteral("page.html"), QByteArray("p"));
    TImportQORFile &level = Use(arv);
    RunLevel(level);

    // One pass for the master data itself, one ahead of the championship part and one ahead of the
    // event part: 1 + 1 + 1 = 3 messages for the same picture.
    EXPECT_EQ(StatusesEndingWith(QStringLiteral(" > logo.jpg")), 3);
    EXPECT_TRUE(level.MasterDataImported());
    EXPECT_EQ(TestFiles::ReadAll(program.File(QStringLiteral("Images/logo.jpg"))), kJpeg);
    EXPECT_FALSE(QFileInfo::exists(program.File(QStringLiteral("Reports/X/page.html"))));
    // Later passes have to find the club stored by the first one and update it; three inserts
    // would give a count of 3.
    EXPECT_EQ(Scalar(program.Engine(), QStringLiteral("SELECT count(*) FROM clubs WHERE clubname = 'MSC Three Times'")),
              QStringLiteral("1"));
}

TEST_F(ImportArchiveRun, RulesAreMergedAgainAfterTheSectionsTheyReferTo)
{
    TArchiveBuilder arv;
    // The rules document comes first: its combined section is not yet known.
    arv.AddTable(TArchivePart::MasterData, QStringLiteral("rules"),
                 TRows{{{"key", "5"}, {"rulename", "Combo Rule"}, {"type", "3"}, {"cb_section_1_id", "7"}}});
    // The section points to rule 5 and the rule points to section 7. As they refer to each other,
    // no order of the two tables could settle both references in one pass.
    arv.AddTable(TArchivePart::MasterData, QStringLiteral("sections"),
                 TRows{{{"key", "7"}, {"section_name", "Electro Combo"}, {"section_code", "EC"}, {"rule_id", "5"}}});
    TImportQORFile &level = Use(arv);
    RunLevel(level, MergeFlag::kInsertUpdate);

    // The section may get another key here than its 7 in the archive, so the stored key is looked
    // up and compared with the one in the rule.
    const QString sectionKey =
        Scalar(program.Engine(), QStringLiteral("SELECT key FROM sections WHERE section_name = 'Electro Combo'"));
    // Has to stop the test: an empty key would equal an empty field in the rule and let the next
    // comparison pass for nothing.
    ASSERT_FALSE(sectionKey.isEmpty());
    EXPECT_EQ(Scalar(program.Engine(), QStringLiteral("SELECT cb_section_1_id FROM rules WHERE rulename = 'Combo Rule'")),
              sectionKey);
    // The second merge of the rules has to update the rule that the first one stored, not add
    // another.
    EXPECT_EQ(Scalar(program.Engine(), QStringLiteral("SELECT count(*) FROM rules WHERE rulename = 'Combo Rule'")),
              QStringLiteral("1"));
}

TEST_F(ImportArchiveRun, EightBitArchivesReadTheirListsAndTables)
{
    TArchiveBuilder arv;
    // The umlaut stands both in a table row and in a listed file name, so the lists and the tables
    // each have to be decoded as 8-bit text.
    arv.SetEncoding(TImportEncoding::Ansi);
    arv.AddTable(TArchivePart::MasterData, QStringLiteral("clubs"), TRows{{{"key", "8"}, {"clubname", "MSC M\u00fcnchen"}}});
    arv.AddPlain(TArchivePart::MasterData, QStringLiteral("Images\\"), QStringLiteral("M\u00fcnchen.jpg"), kJpeg);
    TImportQORFile &level = Use(arv);
    // The job was told nothing about the encoding; this value was found from the index while Use()
    // prepared the archive.
    EXPECT_EQ(job.ArchiveEncoding, TImportEncoding::Ansi);
    RunLevel(level);
    // A wrongly decoded list would give the file another name, or fail to find its entry in the
    // zip.
    EXPECT_EQ(TestFiles::ReadAll(program.File(QStringLiteral("Images/M\u00fcnchen.jpg"))), kJpeg);
    EXPECT_EQ(Scalar(program.Engine(), QStringLiteral("SELECT count(*) FROM clubs WHERE clubname = 'MSC M\u00fcnchen'")),
              QStringLiteral("1"));
}

TEST_F(ImportArchiveRun, StagedFilesReplaceTargetsOnlyWhenCommitted)
{
    // An older file at the target makes the moment of replacement visible.
    ASSERT_TRUE(TestFiles::WriteAll(program.File(QStringLiteral("Images/x.jpg")), QByteArray("old")));
    TArchiveBuilder arv;
    arv.AddPlain(TArchivePart::MasterData, QStringLiteral("Images\\"), QStringLiteral("x.jpg"), kJpeg);
    TImportQORFile &level = Use(arv);
    level.CheckArchive();
    level.RunArchive(MergeFlag::kInsertUpdate);
    EXPECT_EQ(level.StagedCount(), 1);
    // Not yet in place; dropping leaves the old file.
    EXPECT_EQ(TestFiles::ReadAll(program.File(QStringLiteral("Images/x.jpg"))), QByteArray("old"));
    // Removes the staged copy and its folder; the target was not touched yet, so there is nothing
    // to restore.
    level.DropStagedFiles();
    EXPECT_EQ(TestFiles::ReadAll(program.File(QStringLiteral("Images/x.jpg"))), QByteArray("old"));
    EXPECT_FALSE(QFileInfo::exists(program.File(QStringLiteral("Temp/ImportStage"))));

    // After a drop the run can be repeated with the same job and archive; it stages the file
    // afresh.
    level.RunArchive(MergeFlag::kInsertUpdate);
    EXPECT_TRUE(level.CommitStagedFiles());
    EXPECT_EQ(TestFiles::ReadAll(program.File(QStringLiteral("Images/x.jpg"))), kJpeg);
    EXPECT_FALSE(QFileInfo::exists(program.File(QStringLiteral("Temp/ImportStage"))));
}

TEST_F(ImportArchiveRun, MasterDataReloadClosesTheDialogsBeforeTheListsAreCleared)
{
    // Notes how many clubs the lists hold at the moment the dialogs are closed. The start value of
    // -1 tells "not called" from a call made with lists already empty, which would give 0.
    struct THost : TFakeImportHost {
        TCore_MasterData *data = nullptr;
        int clubsWhenClosing = -1;
        void CloseMasterDataDialogs() override
        {
            clubsWhenClosing = data->Clubs().Count();
            // The base class counts the calls, and the test reads that count, so the override has
            // to pass the call on.
            TFakeImportHost::CloseMasterDataDialogs();
        }
    } host;
    program.AddClub(QStringLiteral("Stored Before"));
    // Brings the club just stored into the lists, which do not follow the database by themselves.
    program.ReloadServices();
    // Has to be set before the reload, because the override reads through this pointer.
    host.data = &program.MasterData();
    program.services.Host = &host;
    const int clubs = program.MasterData().Clubs().Count();
    // With no club at all, full lists and cleared lists would both count 0 and the order could not
    // be seen.
    ASSERT_GT(clubs, 0);
    // A row the lists do not know yet.
    program.AddClub(QStringLiteral("Stored Behind"));

    QStringList seen;
    program.Factory().OnStatus = [&](const QString &text) { seen << text; };
    program.Factory().ReloadMasterData();
    // The old count shows that the lists were still full when the dialogs closed. Dialogs that
    // stay open while the lists are cleared could go on using entries that are gone.
    EXPECT_EQ(host.clubsWhenClosing, clubs);
    EXPECT_EQ(host.closeMasterDataDialogs, 1);
    // One more than before: the lists were filled again from the database and now hold the second
    // club too.
    EXPECT_EQ(program.MasterData().Clubs().Count(), clubs + 1);
    EXPECT_TRUE(seen.contains(program.texts.GetText(0x3113)));
}

TEST_F(ImportArchiveRun, SectionListOfAnArchive)
{
    TArchiveBuilder arv;
    arv.AddTable(TArchivePart::MasterData, QStringLiteral("sections"),
                 TRows{{{"key", "7"}, {"section_name", "Electro"}, {"section_code", "E"}},
                       {{"key", "9"}, {"section_name", "Nitro"}, {"section_code", "N"}}});
    TImportQORFile &level = Use(arv);
    // Reads the sections straight from the archive, without a run and so without merging anything.
    // The caller owns the returned list.
    std::unique_ptr<TImportItemList> sections = level.ReadSectionList();
    ASSERT_EQ(sections->Count(), 2);
    // The items keep the order of the table's rows, so the index can be used as well as the key.
    EXPECT_EQ(sections->GetItem(0)->SourceKey, 7);
    EXPECT_EQ(sections->GetItem(0)->Name, QStringLiteral("Electro"));
    EXPECT_EQ(sections->GetItem(1)->Code, QStringLiteral("N"));
    EXPECT_EQ(sections->FindBySourceKey(9)->Name, QStringLiteral("Nitro"));

    TArchiveBuilder none;
    none.AddTable(TArchivePart::MasterData, QStringLiteral("clubs"), TRows{{{"key", "1"}, {"clubname", "A"}}});
    // An archive without a sections table gives an empty list, not null, so the result can be used
    // without a test.
    EXPECT_EQ(Use(none).ReadSectionList()->Count(), 0);
}

TEST_F(ImportArchiveRun, PrepareReadsTheIndexThroughTemp)
{
    TArchiveBuilder arv;
    arv.EnablePart(TArchivePart::MasterData, 10, 20);
    arv.SetEvent(4, QStringLiteral("998877"), QStringLiteral("Spring Cup"));
    Use(arv);
    // The index is unpacked to this place and read from there, and it stays behind after
    // preparing.
    EXPECT_TRUE(QFile::exists(program.File(QStringLiteral("Temp/Export.ini"))));
    EXPECT_TRUE(job.Part(TArchivePart::MasterData).Enabled);
    EXPECT_EQ(job.Part(TArchivePart::MasterData).DataCount, 10);
    EXPECT_EQ(job.Part(TArchivePart::MasterData).DataFiles, 20);
    EXPECT_EQ(job.Event.IdentKey, QStringLiteral("998877"));
    EXPECT_EQ(job.Event.EventName, QStringLiteral("Spring Cup"));

    // An archive without an index is no export archive.
    TZipArchive bare;
    // A sound zip, so opening it works; what makes preparing fail is the absent Export.ini.
    ASSERT_TRUE(bare.AddStream(QStringLiteral("readme.txt"), QByteArray("x")));
    const QString barePath = program.Root() + QStringLiteral("bare.arv");
    ASSERT_TRUE(bare.SaveToFile(barePath));
    TDataImport bareJob = TImportProgram::Job(barePath);
    // The Export.ini of the archive prepared before still lies in Temp. It may not be taken for
    // this archive's index, or the call would wrongly succeed.
    EXPECT_FALSE(program.Factory().PrepareArchive(bareJob));
}

TEST_F(ImportArchiveRun, EachPartMergesOnlyItsOwnTables)
{
    // Each case puts one table under one part and counts the stored rows. Countries are taken from
    // the add-on part and clubs from the master-data part; the same tables under another part are
    // passed over without an error. The names differ from case to case because all cases share one
    // database.
    const struct {
        const char *name;
        TArchivePart part;
        const char *table;
        TRows rows;
        const char *count;
        const char *expected;
    } cases[] = {
        {"countries through the add-on part", TArchivePart::AddOnData, "country_code",
         TRows{{{"key", "3"}, {"code0", "ZZ"}, {"name", "Zedland"}}},
         "SELECT count(*) FROM country_code WHERE name = 'Zedland'", "1"},
        {"no countries through the master-data part", TArchivePart::MasterData, "country_code",
         TRows{{{"key", "3"}, {"code0", "ZY"}, {"name", "Zyland"}}},
         "SELECT count(*) FROM country_code WHERE name = 'Zyland'", "0"},
        {"no clubs through the add-on part", TArchivePart::AddOnData, "clubs",
         TRows{{{"key", "4"}, {"clubinitial", "AO"}, {"clubname", "Add-on Club"}}},
         "SELECT count(*) FROM clubs WHERE clubname = 'Add-on Club'", "0"},
        {"no clubs through the championship part", TArchivePart::ChampionshipData, "clubs",
         TRows{{{"key", "5"}, {"clubinitial", "CH"}, {"clubname", "Championship Club"}}},
         "SELECT count(*) FROM clubs WHERE clubname = 'Championship Club'", "0"},
        {"clubs through the master-data part", TArchivePart::MasterData, "clubs",
         TRows{{{"key", "6"}, {"clubinitial", "MD"}, {"clubname", "Master Club"}}},
         "SELECT count(*) FROM clubs WHERE clubname = 'Master Club'", "1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TArchiveBuilder arv;
        arv.AddTable(c.part, QString::fromLatin1(c.table), c.rows);
        TImportQORFile &level = Use(arv);
        // The import object is the same in each round and its position carries on, so only the
        // difference says what this archive added.
        const int before = level.Position;
        RunLevel(level);
        // One progress step per data file, whether its part reads it or not.
        EXPECT_GE(level.Position - before, 1);
        EXPECT_EQ(Scalar(program.Engine(), QString::fromLatin1(c.count)), QString::fromLatin1(c.expected));
    }
}

// The staged files are checked once more before the commit: files that
// would clash when put in place (a file and a folder of one name) refuse the
// run there, named, and nothing is put in place.
TEST_F(ImportArchiveRun, StagedFilesThatClashAreRefusedBeforeTheCommit)
{
    TArchiveBuilder arv;
    // The first entry makes "a" a file; the second needs "a" to be a folder. Each is allowed for
    // its part when looked at alone.
    arv.AddPlain(TArchivePart::EventReport, QStringLiteral("Reports\\Cup\\"), QStringLiteral("a"), QByteArray("x"));
    arv.AddPlain(TArchivePart::EventReport, QStringLiteral("Reports\\Cup\\a\\"), QStringLiteral("b"), QByteArray("y"));
    const QString before = program.ProgramChecksum();
    TImportQORFile &level = Use(arv);
    // Staged without the check of the archive.
    level.RunArchive(MergeFlag::kInsertUpdate);
    // Staging takes both files, so the clash can only be found when the staged targets are
    // compared with each other.
    EXPECT_EQ(level.StagedCount(), 2);
    // The error names both targets, relative to the program folder and with slashes, unlike the
    // archive's own spelling.
    EXPECT_EQ(ImportErrorOf([&] { level.CheckStagedFiles(); }),
              FillPlaceholders(program.texts.GetText(0x3186), {QStringLiteral("Reports/Cup/a, Reports/Cup/a/b")}));
    // The refusal leaves the files staged, so they are dropped here before the program folder is
    // compared with its earlier state.
    level.DropStagedFiles();
    EXPECT_EQ(program.ProgramChecksum(), before);
}
