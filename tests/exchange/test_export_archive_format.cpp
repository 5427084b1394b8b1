// What the export archive is made of: the table documents (bytes and value
// forms), the part lists, the entries of a small master-data archive, the
// archive's title and the file masks.

#include "ExportFixture.h"

#include "database/SqliteDb.h"
#include "exchange/ExportArchive.h"
#include "exchange/FileSyncList.h"
#include "exchange/TableDocument.h"

#include <QDateTime>

namespace {

// Turns a stored document back into text for comparing. Bytes that are too short or carry another
// mark give a placeholder, so the comparison fails with a readable text and nothing is read past
// the end. The count is in 16-bit units: FF FE 41 00 has four bytes, (4 - 2) / 2 = 1 unit, "A".
// The division drops an odd last byte, which only a comparison of the raw bytes shows.
QString Utf16Text(const QByteArray &bytes)
{
    if (bytes.size() < 2 || uchar(bytes[0]) != 0xFF || uchar(bytes[1]) != 0xFE)
        return QStringLiteral("<no UTF-16 LE mark>");
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
}

// The way back from Utf16Text, for comparing with golden texts byte by byte.
QByteArray Utf16Bytes(const QString &text)
{
    QByteArray bytes("\xFF\xFE", 2);
    // size() counts 16-bit units, not characters or bytes, so twice that many bytes are taken and
    // the closing zero of utf16() stays out: "A" gives FF FE 41 00.
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

} // namespace

// ---- Table documents -----------------------------------------------------------

TEST(ExportArchiveTableDocument, GoldenBytesOfEscapesEmptyTextNullsAndAKeyOnlyRow)
{
    TImportProgram program;
    TSqliteDb &db = program.Engine().GetDatabase();
    // An empty text and a null stand side by side in code1 and code2, because the document has to
    // tell them apart: the first becomes an empty element, the second no element at all.
    db.Exec(QStringLiteral("INSERT INTO country_code (key, f_key, code0, code1, code2, name, locked) "
                           "VALUES (1, '7', 'a<b', '', NULL, 'R&D > x', 0)"));
    // The null for locked is written out, so a default of the column can't put a value into the
    // row that should show its key alone.
    db.Exec(QStringLiteral("INSERT INTO country_code (key, locked) VALUES (2, NULL)"));

    TExportQORFile archive(program.services);
    TDataExport job(program.services);
    job.Part(TArchivePart::AddOnData).Enabled = true;
    // The job is handed over by address and has to outlive the archive's work: writing puts its
    // row count into the job, where the test reads it afterwards.
    archive.SetJob(&job);
    archive.WriteAddOnData();
    EXPECT_EQ(job.Part(TArchivePart::AddOnData).DataCount, 2);

    QByteArray stored;
    ASSERT_TRUE(archive.Zip().ExtractToStream(QStringLiteral("Database\\country_code"), stored));
    // Only "<" of the three special characters in these rows is escaped, as "@" and its two hex
    // digits: 'a<b' becomes a@3Cb, while "&" and ">" stay as they are. Elements follow the column
    // order, and each line, the last one too, ends in CR LF.
    const QString expected = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                            "<country_code>\r\n"
                                            "  <DataRecord>\r\n"
                                            "    <key>1</key>\r\n"
                                            "    <f_key>7</f_key>\r\n"
                                            "    <code0>a@3Cb</code0>\r\n"
                                            "    <code1/>\r\n"
                                            "    <name>R&D > x</name>\r\n"
                                            "    <locked>0</locked>\r\n"
                                            "  </DataRecord>\r\n"
                                            "  <DataRecord>\r\n"
                                            "    <key>2</key>\r\n"
                                            "  </DataRecord>\r\n"
                                            "</country_code>\r\n");
    EXPECT_EQ(Utf16Text(stored), expected);
    // Compared again as bytes, because decoding to text would hide a stray last byte.
    EXPECT_EQ(stored, Utf16Bytes(expected));

    // The import's reader takes the same rows back.
    const auto parsed = TArchiveView::ParseTable(Utf16Text(stored));
    // Stops here on a wrong count, since the rows are indexed below.
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].value(QStringLiteral("code0")), QStringLiteral("a<b"));
    EXPECT_EQ(parsed[0].value(QStringLiteral("name")), QStringLiteral("R&D > x"));
    // Asked with contains, because value() gives an empty text both for an empty element and for a
    // missing one.
    EXPECT_TRUE(parsed[0].contains(QStringLiteral("code1")));
    EXPECT_FALSE(parsed[0].contains(QStringLiteral("code2")));
    EXPECT_EQ(parsed[1].size(), 1);
}

TEST(ExportArchiveTableDocument, ValueFormsFollowTheColumnKinds)
{
    TImportProgram program;
    const uint32_t chEvent = program.Add<TQOR_CH_Event>([](TQOR_CH_Event &ev) {
        ev.SetChampionshipId(4);
        ev.SetEventName(QStringLiteral("Lauf"));
        // Month, hour, minute and second have one digit each, so the expected text also proves the
        // padding with zeros: 8:05:09 in May becomes 10.05.2026 08:05:09.
        ev.SetStartDate(QDateTime(QDate(2026, 5, 10), QTime(8, 5, 9)));
        ev.SetCounted(true);
        ev.SetProcessed(false);
    });
    TXMLDocument document;
    // An empty accept function takes every row, and an empty callback is simply not called.
    const int taken = TableDocument::Build(program.Engine(), QStringLiteral("ch_events"), document, {}, {});
    ASSERT_EQ(taken, 1);
    const auto rows = TArchiveView::ParseTable(document.GetText());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value(QStringLiteral("key")), QString::number(chEvent));
    EXPECT_EQ(rows[0].value(QStringLiteral("startdate")), QStringLiteral("10.05.2026 08:05:09"));
    EXPECT_EQ(rows[0].value(QStringLiteral("counted")), QStringLiteral("1"));
    EXPECT_EQ(rows[0].value(QStringLiteral("processed")), QStringLiteral("0"));
    EXPECT_EQ(rows[0].value(QStringLiteral("championship_id")), QStringLiteral("4"));

    // A filter that takes nothing leaves the root alone; rows are visited
    // all the same.
    int visited = 0;
    EXPECT_EQ(TableDocument::Build(program.Engine(), QStringLiteral("ch_events"), document,
                                   [](int64_t) { return false; }, [&] { ++visited; }),
              0);
    EXPECT_EQ(visited, 1);
    EXPECT_EQ(TArchiveView::RootName(document.GetText()), QStringLiteral("ch_events"));

    // An unknown table is an error and not an empty document, so a mistyped name can't pass for a
    // table without rows.
    EXPECT_THROW(TableDocument::Build(program.Engine(), QStringLiteral("no_such_table"), document, {}, {}),
                 std::runtime_error);
}

TEST(ExportArchiveTableDocument, RealTextsAreShortestAndKindsComeFromTheMaps)
{
    struct TRealCase {
        double value;
        const char *text;
    };
    for (const TRealCase &c : {TRealCase{0.1, "0.1"}, TRealCase{1.5, "1.5"}, TRealCase{3.0, "3"},
                               TRealCase{-2.25, "-2.25"}, TRealCase{1e20, "1e+20"},
                               TRealCase{0.30000000000000004, "0.30000000000000004"}}) {
        const QString text = TableDocument::RealText(c.value);
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.text;
        // Exact equality is meant here: the text has to read back as the same double. That is why
        // 0.30000000000000004 keeps all its digits, as "0.3" would read back as a different
        // number, while 0.1 needs no more than "0.1".
        EXPECT_EQ(text.toDouble(), c.value) << c.text;
    }

    struct TKindCase {
        const char *table, *column, *declared;
        TColumnKind kind;
    };
    // The map of a table wins over the declared type: birthday is declared REAL here and still is
    // a date-time, counted is INTEGER and still a boolean. Without a map the declared type
    // decides, and an empty one counts as text.
    for (const TKindCase &c : {
             TKindCase{"users", "birthday", "REAL", TColumnKind::DateTime},
             TKindCase{"ch_events", "counted", "INTEGER", TColumnKind::Boolean},
             TKindCase{"users", "key", "INTEGER", TColumnKind::Integer},
             TKindCase{"users", "f_key", "TEXT", TColumnKind::Text},
             TKindCase{"no_map", "x", "REAL", TColumnKind::Real},
             TKindCase{"no_map", "x", "BLOB", TColumnKind::Blob},
             TKindCase{"no_map", "x", "", TColumnKind::Text},
         }) {
        EXPECT_EQ(TableDocument::ColumnKindOf(QString::fromLatin1(c.table), QString::fromLatin1(c.column),
                                              QString::fromLatin1(c.declared)),
                  c.kind)
            << c.table << "." << c.column;
    }
}

// ---- A small master-data archive ---------------------------------------------------

TEST_F(TExportFixture, ExportArchiveClubsAndTeamsOnlyGiveFourEntriesAndAGoldenPartList)
{
    auto job = program.MasterDataJob({QStringLiteral("clubs"), QStringLiteral("team")});
    ASSERT_TRUE(program.RunExport(*job)) << program.LastError().toStdString();

    TArchiveView archive(program.Manager().ExportFactory().ResultFile);
    ASSERT_TRUE(archive.IsOpen());
    // The list is compared in order: the tables first, then their part list, the index last. The
    // view gives the paths with "/", while the part list and EntryName use a backslash.
    EXPECT_EQ(archive.Entries(), (QStringList{QStringLiteral("Database/clubs"), QStringLiteral("Database/team"),
                                              QStringLiteral("MasterData.ini"), QStringLiteral("Export.ini")}));
    EXPECT_EQ(job->Part(TArchivePart::MasterData).DataFiles, 2);
    // DataCount is the sum over the rows of both tables, DataFiles the number of tables.
    EXPECT_EQ(job->Part(TArchivePart::MasterData).DataCount, 3 + 2);
    EXPECT_EQ(job->MasterDataVersion, 105);

    // Sections count from 1 and are parted by a blank line, with none after the last. FilePath
    // keeps its closing backslash, so path and name joined give the entry name, Database\clubs.
    const QString partList = QStringLiteral("[File-1]\r\nFilePath=Database\\\r\nFileName=clubs\r\nSyncItem=1\r\n\r\n"
                                            "[File-2]\r\nFilePath=Database\\\r\nFileName=team\r\nSyncItem=1\r\n");
    EXPECT_EQ(archive.Bytes(QStringLiteral("MasterData.ini")), Utf16Bytes(partList));

    // The import's own readers take the list and the index.
    TFileSyncList list(program.Root());
    list.ReadFromBytes(archive.Bytes(QStringLiteral("MasterData.ini")), TImportEncoding::Utf16);
    ASSERT_EQ(list.DataCount(), 2);
    // The reader counts from 0, so this is section File-1.
    EXPECT_EQ(list.GetData(0)->EntryName(), QStringLiteral("Database\\clubs"));
    EXPECT_EQ(list.PlainCount(), 0);
    TDataImport index;
    ASSERT_TRUE(archive.ReadIndex(index));
    EXPECT_TRUE(index.Part(TArchivePart::MasterData).Enabled);
    EXPECT_EQ(index.Part(TArchivePart::MasterData).DataFiles, 2);
    EXPECT_EQ(index.DataVersion, 105);

    EXPECT_EQ(archive.Table(QStringLiteral("clubs")).size(), program.keys.clubs.size());
    // Only the start is compared, as the rest of the name holds the time of the export.
    EXPECT_TRUE(QFileInfo(archive.FileName()).fileName().startsWith(QStringLiteral("QOR MasterData Export [")));
    EXPECT_TRUE(program.TempEntries().isEmpty()) << program.TempEntries().join(u',').toStdString();
}

// ---- Titles ------------------------------------------------------------------------

TEST(ExportArchiveTitle, ReservedAndControlCharactersLeaveTheTitle)
{
    TImportProgram program;
    program.Add<TQOR_Event>([](TQOR_Event &event) { event.SetEventName(QStringLiteral("Lauf 1/2: Kiel\t\"Nord\"")); });
    program.Add<TQOR_Championship>([](TQOR_Championship &c) {
        c.SetName(QStringLiteral("Cup a|b?"));
        c.SetYear(2026);
    });
    // The championship list is read after this reload, so that the row added above is in it.
    program.ReloadServices();
    const uint32_t championship = program.MasterData().Championships().Item(0)->GetKey();

    TExportQORFile archive(program.services);
    TDataExport job(program.services);
    archive.SetJob(&job);
    // The time is passed in, which keeps the titles the same on every run. It shows up as
    // 07-03-2026 09.05.04, with dots because a colon is itself a reserved character.
    const QDateTime at(QDate(2026, 3, 7), QTime(9, 5, 4));

    struct TCase {
        TArchivePart part;
        const char *title;
    };
    // Each reserved character becomes "_", so "1/2:" turns into "1_2_", but the tab and the quote
    // next to each other leave a single "_" between Kiel and Nord. Master data and the log event
    // have no name of their own to show.
    for (const TCase &c : {TCase{TArchivePart::EventData, "QOR Event Export [Lauf 1_2_ Kiel_Nord_] [07-03-2026 09.05.04]"},
                           TCase{TArchivePart::ChampionshipData,
                                 "QOR Championship Export [Cup a_b_] [2026] [07-03-2026 09.05.04]"},
                           TCase{TArchivePart::MasterData, "QOR MasterData Export [07-03-2026 09.05.04]"},
                           TCase{TArchivePart::LogEvent, "QOR Export [07-03-2026 09.05.04]"}}) {
        // One job serves all cases, so every part is switched off first; otherwise the part of the
        // case before would still be enabled and could decide the title.
        for (TExportPart &part : job.Parts)
            part.Enabled = false;
        job.Part(c.part).Enabled = true;
        job.ChampionshipKey = championship;
        EXPECT_EQ(archive.ArchiveTitle(at), QString::fromUtf8(c.title));
    }

    // A championship that is not there names no archive.
    for (TExportPart &part : job.Parts)
        part.Enabled = false;
    job.Part(TArchivePart::ChampionshipData).Enabled = true;
    job.ChampionshipKey = championship + 100;
    EXPECT_THROW(archive.ArchiveTitle(at), TExportError);
}

// ---- Masks and kinds ---------------------------------------------------------------

TEST(ExportArchiveFiles, SkipMasksAndDataKinds)
{
    TImportProgram program;
    TExportQORFile archive(program.services);
    struct TCase {
        const char *name;
        bool allowed;
    };
    // Upper and lower case make no difference, and only the ending after the last dot counts:
    // "x.avi.txt" passes as a txt file, and "avi" without a dot has no ending to refuse.
    for (const TCase &c : {TCase{"photo.JPG", true}, TCase{"movie.AVI", false}, TCase{"users.nx1", false},
                           TCase{"USERS.NX1", false}, TCase{"qor.db", false}, TCase{"x.ff2", false},
                           TCase{"avi", true}, TCase{"x.avi.txt", true}, TCase{"noext", true}}) {
        EXPECT_EQ(archive.IsFileAllowed(QString::fromLatin1(c.name)), c.allowed) << c.name;
    }
    struct TKind {
        const char *table;
        int kind;
    };
    // Here case does matter: "users" gives 0, but "Users" is not taken for it and gives 43, the
    // same number as association.
    for (const TKind &c : {TKind{"users", 0}, TKind{"user_adds", 1}, TKind{"p_scheme", 9}, TKind{"transponder", 15},
                           TKind{"record", 18}, TKind{"ch_championship", 34}, TKind{"ch_results", 37},
                           TKind{"team", 38}, TKind{"association", 43}, TKind{"Users", 43}}) {
        EXPECT_EQ(TExportQORFile::GetDataKind(QString::fromLatin1(c.table)), c.kind) << c.table;
    }
}
