// An import whose rows the database cannot keep because its disk is full:
// the run is undone, and what the organiser reads names the database file
// and the cause in plain words (no SQL), and the counters shown say that no
// row stayed.

#include "ImportOnSmallDisk.h"

#include "database/SqliteDb.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class ImportOnFullDatabaseDisk : public TImportOnSmallDisk {};

TEST_F(ImportOnFullDatabaseDisk, TheErrorNamesTheFileAndTheCauseAndNoRowCountsAsInserted)
{
    QStringList lines{QStringLiteral("last_name;first_name;email")};
    for (int i = 1; i <= 3000; ++i)
        lines << QStringLiteral("Vollgelaufen%1;Annemarie;annemarie.vollgelaufen%1@example.org").arg(i);
    const QString file = program.WriteCsv(QStringLiteral("persons.csv"), lines);
    if (const QString why = MountDatabaseDisk(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const int before = program.Persons();

    TDataImport job = TableJob(file, ImportKind::kCsv, CsvDataKind::kPersons);
    ASSERT_TRUE(program.Manager().PrepareImport(&job)) << program.Chain().PrepareError().toStdString();
    ASSERT_EQ(MatchAllColumns(program.Grid()), 3);
    int shownInserted = -1;
    program.Chain().OnCounters = [&shownInserted](int inserted, int, int, int, int) { shownInserted = inserted; };

    ASSERT_TRUE(disk.Spoil(TDiskFault::Full));
    const bool ran = program.Manager().RunImport(&job);
    program.Chain().OnCounters = nullptr;
    ASSERT_TRUE(disk.Mend(TDiskFault::Full));

    EXPECT_FALSE(ran);
    EXPECT_EQ(program.Persons(), before);
    const QString error = program.Manager().LastError();
    const QString databaseFile = QDir::toNativeSeparators(program.Engine().GetDatabase().GetPath());
    EXPECT_TRUE(error.contains(databaseFile)) << error.toStdString() << "\nnames not " << databaseFile.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("the disk is full"))) << error.toStdString();
    for (const char *sql : {" in \"", "RELEASE", "SAVEPOINT", "INSERT", "UPDATE", "qor_sp"})
        EXPECT_FALSE(error.contains(QLatin1String(sql))) << error.toStdString();
    // The run was undone: nothing it counted stayed.
    EXPECT_EQ(program.Chain().Inserted, 0);
    EXPECT_EQ(shownInserted, 0);
}

} // namespace
