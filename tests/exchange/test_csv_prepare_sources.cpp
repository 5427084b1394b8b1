// Reading a CSV or Excel source into the import grid and offering the
// destination fields of the data kind.

#include "ImportFixture.h"

#include "exchange/DataManager.h"
#include "exchange/GridData.h"

#include <QFile>

namespace {

// The file is opened without the text flag, so the \r\n in the given text reaches the disk
// unchanged. It closes when this helper returns, and the import afterwards reads complete content.
// A failed open ends just this helper, with the failure recorded, and the calling test runs on.
void WriteText(const QString &path, const QString &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// Keeps the order of the match list and any duplicates, because the tests check the first name,
// the number of times a name occurs and the relative position of two names.
QStringList FieldNames(TGridData &grid)
{
    QStringList names;
    for (int i = 0; i < grid.Matches().GetCount(); ++i)
        names << grid.Matches().GetItem(i)->FieldName;
    return names;
}

class CsvPrepare : public TImportFixture {
protected:
    TDataImport Job(const QString &file, int importKind, int dataKind)
    {
        TDataImport job = TImportProgram::Job(file, importKind, 2);
        job.DataKind = dataKind;
        return job;
    }
};

} // namespace

// One chain serves all the prepares here, so whatever a failed prepare did not clear would still
// show in its grid.
TEST_F(CsvPrepare, FailedReadLeavesNoRowsOfTheLastFile)
{
    const QString good = program.File(QStringLiteral("good.csv"));
    WriteText(good, QStringLiteral("last_name;first_name\r\nMeier;Anna\r\nKurz;Karl\r\n"));
    TDataManager manager(program.services);
    TImportCSVFile &chain = manager.Factory();

    TDataImport first = Job(good, ImportKind::kCsv, 0);
    ASSERT_TRUE(manager.PrepareImport(&first));
    // The header line gives the two columns and is not counted as a record: three lines in the
    // file make two records.
    EXPECT_EQ(chain.Grid().GetFieldCount(), 2);
    EXPECT_EQ(chain.Grid().GetRecordCount(), 2);
    EXPECT_TRUE(chain.PrepareError().isEmpty());

    struct TCase {
        const char *name;
        QString file;
        int dataKind;
    };
    // The third case uses the readable file again, so its failure can come from the data kind
    // alone.
    const TCase cases[] = {
        {"missing file", program.File(QStringLiteral("missing.csv")), 0},
        {"a folder", program.File(QStringLiteral("Config")), 0},
        {"data kind without a table", good, 18},
    };
    for (const TCase &c : cases) {
        // The good file is prepared again before each case. Without it the zeros below could be
        // left over from the previous failure instead of showing that this one cleared the grid.
        ASSERT_TRUE(manager.PrepareImport(&first)) << c.name;
        TDataImport job = Job(c.file, ImportKind::kCsv, c.dataKind);
        EXPECT_FALSE(manager.PrepareImport(&job)) << c.name;
        EXPECT_EQ(chain.Grid().GetFieldCount(), 0) << c.name;
        EXPECT_EQ(chain.Grid().GetRecordCount(), 0) << c.name;
        EXPECT_EQ(chain.Grid().Matches().GetCount(), 0) << c.name;
        EXPECT_FALSE(chain.PrepareError().isEmpty()) << c.name;
    }
}

TEST_F(CsvPrepare, SeparatorComesFromTheSettings)
{
    // Two characters are set, but the file has just "|" between its cells. Two fields in the
    // result mean that the first character alone separates them.
    program.parameter->FieldDelimiter = QStringLiteral("|x");
    const QString file = program.File(QStringLiteral("pipes.csv"));
    WriteText(file, QStringLiteral("last_name|first_name\r\nA;B|C\r\n"));
    TDataManager manager(program.services);
    TDataImport job = Job(file, ImportKind::kCsv, 0);
    ASSERT_TRUE(manager.PrepareImport(&job));
    TGridData &grid = manager.Factory().Grid();
    ASSERT_EQ(grid.GetFieldCount(), 2);
    // The semicolon stays inside the cell, so it is not treated as a second separator beside the
    // configured one.
    EXPECT_EQ(grid.GetRecord(0)->GetField(0)->AsString(), QStringLiteral("A;B"));
}

TEST_F(CsvPrepare, ExcelRefusalIsReportedAndOffersEveryField)
{
    const QString good = program.File(QStringLiteral("good.csv"));
    WriteText(good, QStringLiteral("last_name;first_name\r\nMeier;Anna\r\n"));
    // CSV text under an .xls name: the content, not a missing file, is what gets the workbook
    // refused.
    const QString fake = program.File(QStringLiteral("persons.xls"));
    WriteText(fake, QStringLiteral("last_name;first_name\r\nMeier;Anna\r\n"));
    TDataManager manager(program.services);
    TDataImport csv = Job(good, ImportKind::kCsv, 41);
    ASSERT_TRUE(manager.PrepareImport(&csv));
    // The CSV file has two columns, yet more than 40 fields are offered: the list depends on the
    // data kind and not on the columns of the file.
    const int fullList = manager.Factory().Grid().Matches().GetCount();
    ASSERT_GT(fullList, 40);

    TDataImport job = Job(fake, ImportKind::kExcel, 41);
    // Unlike a CSV file that cannot be read, a refused workbook still lets the prepare succeed.
    // The grid has no columns or records, the match list is complete, and the refusal shows in the
    // posted message and in PrepareError.
    EXPECT_TRUE(manager.PrepareImport(&job));
    TGridData &grid = manager.Factory().Grid();
    EXPECT_EQ(grid.GetFieldCount(), 0);
    EXPECT_EQ(grid.GetRecordCount(), 0);
    EXPECT_EQ(grid.Matches().GetCount(), fullList);
    // Has to stop the test on a mismatch, since first() below needs a message in the list.
    ASSERT_EQ(program.messages.posted.size(), 1);
    EXPECT_TRUE(program.messages.posted.first().startsWith(
        QStringLiteral("Data Manager: The file is not an Excel 97-2003 workbook (*.xls).")))
        << program.messages.posted.first().toStdString();
    EXPECT_FALSE(manager.Factory().PrepareError().isEmpty());
}

TEST_F(CsvPrepare, MatchListFollowsTheDataKind)
{
    const QString file = program.File(QStringLiteral("any.csv"));
    // The single column "x" matches none of the field names checked below, so the offered fields
    // must come from the data kind.
    WriteText(file, QStringLiteral("x\r\n1\r\n"));
    TDataManager manager(program.services);
    // Checked as whole names in each case. The prefixed forms of kind 42, such as "users:key", are
    // therefore listed separately in its absent names.
    const QStringList internal{QStringLiteral("key"), QStringLiteral("sync_key"), QStringLiteral("picture"),
                               QStringLiteral("visible"), QStringLiteral("voice_key")};
    struct TCase {
        int dataKind;
        QString first;           // the first field offered
        QStringList present;     // offered exactly once
        QStringList absent;      // never offered
    };
    const TCase cases[] = {
        {0, QStringLiteral("zovov_id"),
         {QStringLiteral("last_name"), QStringLiteral("lic_code"), QStringLiteral("birthday")},
         {QStringLiteral("section_id")}},
        {1, QStringLiteral("user_id"), {QStringLiteral("section_id"), QStringLiteral("lic_code")},
         {QStringLiteral("last_name")}},
        // Persons, then their entries without user_id; the person's licence
        // fields give way to the entry's.
        {41, QStringLiteral("zovov_id"),
         {QStringLiteral("last_name"), QStringLiteral("section_id"), QStringLiteral("lic_code"),
          QStringLiteral("is_licenced")},
         {QStringLiteral("user_id")}},
        {24, QStringLiteral("zovov_id"), {QStringLiteral("last_name"), QStringLiteral("section_id")},
         {QStringLiteral("user_id")}},
        {42, QStringLiteral("users:zovov_id"),
         {QStringLiteral("users:last_name"), QStringLiteral("users:lic_add_on"), QStringLiteral("clubs:clubname")},
         {QStringLiteral("users:key"), QStringLiteral("clubs:key"), QStringLiteral("last_name")}},
        {17, QStringLiteral("host_id"), {QStringLiteral("track_name"), QStringLiteral("off_time")}, {}},
    };
    for (const TCase &c : cases) {
        // Called on the spot so that the result can be const. The checks inside are EXPECT because
        // ASSERT returns without a value, which a lambda returning a list does not allow.
        const QStringList fields = [&] {
            if (c.dataKind == 42) {
                // Kind 42 is asked for its fields directly, with a list of its own, and does not
                // go through PrepareImport and the grid.
                TMatchList list(&program.texts);
                EXPECT_TRUE(manager.Factory().FillMatchList(list, 42));
                QStringList names;
                for (int i = 0; i < list.GetCount(); ++i)
                    names << list.GetItem(i)->FieldName;
                return names;
            }
            TDataImport job = Job(file, ImportKind::kCsv, c.dataKind);
            EXPECT_TRUE(manager.PrepareImport(&job)) << c.dataKind;
            return FieldNames(manager.Factory().Grid());
        }();
        ASSERT_FALSE(fields.isEmpty()) << c.dataKind;
        EXPECT_EQ(fields.first(), c.first) << c.dataKind << ": " << fields.join(u',').toStdString();
        // Counting catches a field offered twice: lic_code belongs to the persons of kind 0 and to
        // the entries of kind 1, and kind 41, which joins both, must offer it once.
        for (const QString &name : c.present)
            EXPECT_EQ(fields.count(name), 1) << c.dataKind << " " << name.toStdString();
        for (const QString &name : c.absent + internal)
            EXPECT_FALSE(fields.contains(name)) << c.dataKind << " " << name.toStdString();
    }
    // The person's fields come before the entry's.
    TDataImport job = Job(file, ImportKind::kCsv, 41);
    ASSERT_TRUE(manager.PrepareImport(&job));
    const QStringList fields = FieldNames(manager.Factory().Grid());
    // indexOf gives -1 for a missing name, which would pass as "before". The case for kind 41
    // above has already checked that both names are offered.
    EXPECT_LT(fields.indexOf(QStringLiteral("last_name")), fields.indexOf(QStringLiteral("section_id")));
}
