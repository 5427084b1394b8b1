// The table document written straight into bytes (row by row, no tree) must
// be exactly what the tree writer gives for the same rows: every value form,
// escapes, empty texts, nulls, empty tables and filters, and the tables of a
// stored event.

#include "ExportFixture.h"

#include "common/XmlDocument.h"
#include "common/ZipArchive.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "exchange/ExportArchive.h"
#include "exchange/TableDocument.h"
#include "model/User.h"

#include <QBuffer>

namespace {

struct TWritten {
    QByteArray bytes;
    int taken = -1;
    int visited = 0;
};

TWritten ByTree(TNexus_ServerEngine &engine, const QString &table, const TableDocument::TAcceptRow &accept)
{
    TWritten written;
    TXMLDocument document;
    written.taken = TableDocument::Build(engine, table, document, accept, [&] { ++written.visited; });
    QBuffer buffer(&written.bytes);
    buffer.open(QIODevice::ReadWrite);
    EXPECT_TRUE(document.SaveToStream(buffer));
    return written;
}

TWritten ByRows(TNexus_ServerEngine &engine, const QString &table, const TableDocument::TAcceptRow &accept)
{
    TWritten written;
    // Bytes of an earlier document are replaced, not appended to.
    written.bytes = "left over";
    written.taken = TableDocument::BuildBytes(engine, table, written.bytes, accept, [&] { ++written.visited; });
    return written;
}

// The UTF-16 LE text that follows the byte-order mark of a document.
QString TextAfterMark(const QByteArray &bytes)
{
    if (bytes.size() < 2)
        return QString();
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
}

void ExpectSameDocument(TNexus_ServerEngine &engine, const QString &table, const TableDocument::TAcceptRow &accept,
                        const char *filterName)
{
    const TWritten tree = ByTree(engine, table, accept);
    const TWritten rows = ByRows(engine, table, accept);
    EXPECT_EQ(rows.taken, tree.taken) << table.toStdString() << " " << filterName;
    EXPECT_EQ(rows.visited, tree.visited) << table.toStdString() << " " << filterName;
    ASSERT_GE(rows.bytes.size(), 2) << table.toStdString();
    EXPECT_EQ(uchar(rows.bytes[0]), 0xFF);
    EXPECT_EQ(uchar(rows.bytes[1]), 0xFE);
    // The texts first, so a difference shows readably; then every byte.
    EXPECT_EQ(TextAfterMark(rows.bytes), TextAfterMark(tree.bytes)) << table.toStdString() << " " << filterName;
    EXPECT_EQ(rows.bytes, tree.bytes) << table.toStdString() << " " << filterName;
}

struct TFilter {
    const char *name;
    TableDocument::TAcceptRow accept;
};

const std::vector<TFilter> &Filters()
{
    static const std::vector<TFilter> filters = {
        {"all", {}},
        {"odd keys", [](int64_t key) { return key % 2 != 0; }},
        {"none", [](int64_t) { return false; }},
    };
    return filters;
}

} // namespace

TEST(ExportArchiveDocumentBytes, EqualTheTreeWriterForEveryValueForm)
{
    TImportProgram program;
    TNexus_ServerEngine &engine = program.Engine();
    TSqliteDb &db = engine.GetDatabase();

    // Mapped columns: date-times, booleans, whole numbers, texts with
    // umlauts, "<", plain and code-like "@", empty texts.
    program.Add<TQOR_User>([](TQOR_User &user) {
        user.SetLastName(QStringLiteral("Müller-Lüdenscheidt"));
        user.SetFirstName(QStringLiteral("Ä<Ö>Ü ß"));
        user.SetStreet(QStringLiteral("Weg @3C 5 @40 @22 @"));
        user.SetEmail(QStringLiteral("fahrer@example.org"));
        user.SetLocation(QString());
        user.SetBirthday(QDateTime(QDate(1971, 2, 3), QTime(4, 5, 6)));
        user.SetIsLicenced(true);
    });
    program.Add<TQOR_User>([](TQOR_User &user) {
        user.SetLastName(QStringLiteral("  blanks around  "));
        user.SetIsLicenced(false);
    });

    // Columns only their declared type names: a blob and a real, with
    // nulls, empty texts and a row of nothing but its key.
    const TNexusTable *countries = engine.FindTable(QStringLiteral("country_code"));
    ASSERT_NE(countries, nullptr);
    const QString table = countries->GetQualifiedName();
    db.Exec(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD COLUMN photo BLOB"));
    db.Exec(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD COLUMN ratio REAL"));
    db.Exec(QStringLiteral("INSERT INTO ") + table
            + QStringLiteral(" (key, f_key, code0, code1, code2, name, locked, photo, ratio) VALUES "
                             "(1, '7', 'a<b', '', NULL, 'R&D > x', 0, x'00FF7f10', 0.1), "
                             "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
                             "(3, '@3C', '@', 'ÄÖÜäöüß', ' x ', '\u20AC', 1, x'', 1e20), "
                             "(4, 'z', 'y', 'x', 'w', 'v', 1, NULL, -2.25)"));

    for (const TFilter &filter : Filters()) {
        ExpectSameDocument(engine, QStringLiteral("users"), filter.accept, filter.name);
        ExpectSameDocument(engine, QStringLiteral("country_code"), filter.accept, filter.name);
    }

    // The forms themselves, read back from the bytes.
    const TWritten written = ByRows(engine, QStringLiteral("country_code"), {});
    const QString text = TextAfterMark(written.bytes);
    EXPECT_TRUE(text.contains(QStringLiteral("    <photo>00FF7F10</photo>\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("    <ratio>0.1</ratio>\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("    <ratio>1e+20</ratio>\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("    <f_key>@403C</f_key>\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("    <code0>@</code0>\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("  <DataRecord>\r\n    <key>2</key>\r\n  </DataRecord>\r\n")));
    const TWritten users = ByRows(engine, QStringLiteral("users"), {});
    EXPECT_TRUE(TextAfterMark(users.bytes).contains(QStringLiteral("03.02.1971 04:05:06")));

    // An empty table: the root alone, as an empty element.
    db.Exec(QStringLiteral("DELETE FROM ") + table);
    ExpectSameDocument(engine, QStringLiteral("country_code"), {}, "empty table");
    EXPECT_TRUE(TextAfterMark(ByRows(engine, QStringLiteral("country_code"), {}).bytes)
                    .endsWith(QStringLiteral("\r\n<country_code/>\r\n")));

    QByteArray bytes;
    EXPECT_THROW(TableDocument::BuildBytes(engine, QStringLiteral("no_such_table"), bytes, {}, {}),
                 std::runtime_error);
}

TEST_F(TExportFixture, ExportArchiveDocumentBytesEqualTheTreeWriterForAStoredEvent)
{
    TGeneratedEventSize size = TExportProgram::SmallEvent();
    // More laps than the rows after which the document's room is made.
    size.laps = 12;
    program.StoreEvent(size);
    QStringList tables = TExportQORFile::MasterTables();
    tables << QStringLiteral("groups") << QStringLiteral("pilot") << QStringLiteral("heat_data")
           << QStringLiteral("laps") << QStringLiteral("participant") << QStringLiteral("results")
           << QStringLiteral("section_data") << QStringLiteral("timetable_item") << QStringLiteral("ch_events");
    int checked = 0;
    for (const QString &table : std::as_const(tables)) {
        if (!program.Engine().FindTable(table))
            continue;
        ++checked;
        for (const TFilter &filter : Filters())
            ExpectSameDocument(program.Engine(), table, filter.accept, filter.name);
    }
    EXPECT_GT(checked, 20);
    EXPECT_GT(ByRows(program.Engine(), QStringLiteral("laps"), {}).taken, 256);
}

TEST(ExportArchiveDocumentBytes, TheWindowGetsItsTurnWhileABigEntryIsDeflatedAndAStopWaitsForTheEntry)
{
    TImportProgram program;
    TSteppingClock clock(60);
    program.services.Clock = &clock;
    TSqliteDb &db = program.Engine().GetDatabase();
    {
        // A document of a few megabytes: the zip deflates it in many pieces.
        TSqliteTransaction transaction(db);
        for (int i = 1; i <= 6000; ++i)
            db.Exec(QStringLiteral("INSERT INTO country_code (key, code0, name, locked) VALUES (%1, 'C%1', "
                                   "'Land %1 mit einem recht langen Namen', 0)")
                        .arg(i));
        transaction.Commit();
    }

    TExportQORFile archive(program.services);
    TDataExport job(program.services);
    job.Part(TArchivePart::AddOnData).Enabled = true;
    archive.SetJob(&job);

    // An earlier handler of the zip is still called, and is in place after.
    bool deflating = false;
    int progressCalls = 0;
    archive.Zip().OnFileProgress = [&](TZipArchive &, int percent) {
        ++progressCalls;
        deflating = percent > 0 && percent < 100;
    };
    int turnsWhileDeflating = 0;
    program.host.onProcessEvents = [&] {
        if (!deflating)
            return;
        ++turnsWhileDeflating;
        // Cancel pressed while the entry is being deflated.
        archive.RequestStop();
    };
    EXPECT_THROW(archive.WriteAddOnData(), TExportCancelled);
    EXPECT_GT(turnsWhileDeflating, 0);
    EXPECT_GT(progressCalls, 2);
    ASSERT_TRUE(archive.Zip().OnFileProgress);

    // The entry went in whole before the stop took effect.
    QByteArray stored;
    ASSERT_TRUE(archive.Zip().ExtractToStream(QStringLiteral("Database\\country_code"), stored));
    const QString text = TextAfterMark(stored);
    EXPECT_TRUE(text.endsWith(QStringLiteral("  </DataRecord>\r\n</country_code>\r\n")));
    EXPECT_EQ(text.count(QStringLiteral("<DataRecord>")), 6000);
    EXPECT_EQ(archive.Zip().Count(), 1);
}
