// Table imports that cannot finish: the database disk is full (before the
// run or in the middle of it), or the user cancels half way through 10,000
// rows. Each run fails as a whole: not one person or entry is added, and
// what was stored stays exactly as it was.

#include "CsvImportFixture.h"

#include "SmallDisk.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

// A CSV file of `rows` persons, each with an entry in section EL10.
QByteArray PersonsWithEntries(int rows)
{
    QByteArray text = "last_name;first_name;email;section_id;pilot_nr;transponder_id1\r\n";
    for (int i = 1; i <= rows; ++i)
        text += "Fahrer" + QByteArray::number(i) + ";Vorname" + QByteArray::number(i % 97) + ";f"
                + QByteArray::number(i) + "@example.org;EL10;" + QByteArray::number(i) + ";"
                + QByteArray::number(5000000 + i) + "\r\n";
    return text;
}

class CsvFailingRuns : public TCsvImportFixture {
protected:
    void SetUp() override
    {
        const uint32_t section = program.AddSection(QStringLiteral("Elektro 1:10"), QStringLiteral("EL10"));
        // Stored persons, one of them hidden, one with an entry: all must
        // stay as they are.
        program.AddUser(QStringLiteral("Stamm"), QStringLiteral("Stefan"));
        program.AddUser(QStringLiteral("Verborgen"), QStringLiteral("Vera"), false);
        const uint32_t person = program.AddUser(QStringLiteral("Fahrer2"), QStringLiteral("Vorname2"));
        program.Add<TQOR_UserAdds>([&](TQOR_UserAdds &entry) {
            entry.SetUserId(person);
            entry.SetSectionId(section);
            entry.SetPilotNr(99);
        });
        program.ReloadServices();
    }

    // The counts as well, for a message that says what changed.
    void Snapshot()
    {
        persons_ = program.Persons();
        registrations_ = program.Registrations();
        TCsvImportFixture::Snapshot();
    }
    void ExpectNothingChanged()
    {
        EXPECT_EQ(program.Persons(), persons_);
        EXPECT_EQ(program.Registrations(), registrations_);
        TCsvImportFixture::ExpectNothingChanged();
    }

    // Puts a small file system over Database/ that holds the database and
    // `spareKb` more; the data manager and the engine are closed while it
    // is mounted. Empty when mounted, else why not.
    QString MountDatabaseDisk(TSmallDisk &disk, int spareKb)
    {
        program.DropManager();
        program.CloseEngine();
        qint64 bytes = 0;
        for (const QFileInfo &file : QDir(program.File(QStringLiteral("Database"))).entryInfoList(QDir::Files))
            bytes += file.size();
        const QString why = disk.Mount(program.File(QStringLiteral("Database")), int(bytes / 1024) + spareKb);
        program.OpenEngine();
        return why;
    }
    void UnmountDatabaseDisk(TSmallDisk &disk)
    {
        program.DropManager();
        program.CloseEngine();
        disk.Unmount();
    }

private:
    int persons_ = 0;
    int registrations_ = 0;
};

struct TCancelCase {
    const char *name;
    int dataKind;
};

class CsvCancel : public CsvFailingRuns, public ::testing::WithParamInterface<TCancelCase> {};

// Cancel from the progress notification at row 5,000 of 10,000: the run
// stops at the next row and rolls everything back.
TEST_P(CsvCancel, HalfWayThroughTenThousandRowsAddsNobody)
{
    const QString file = program.WriteSource(QStringLiteral("persons.csv"), PersonsWithEntries(10000));
    Snapshot();
    TDataImport job = TableJob(file, ImportKind::kCsv, GetParam().dataKind);
    ASSERT_TRUE(program.Manager().PrepareImport(&job)) << program.Chain().PrepareError().toStdString();
    ASSERT_EQ(program.Grid().GetRecordCount(), 10000);
    MatchAllColumns(program.Grid());

    int askedAt = -1;
    int lastPosition = 0;
    program.Chain().OnProgress = [&](int position, int) {
        lastPosition = position;
        if (askedAt < 0 && position >= 5000) {
            askedAt = position;
            program.Chain().RequestStop();
        }
    };
    const bool ran = program.Manager().RunImport(&job);
    program.Chain().OnProgress = nullptr;

    EXPECT_FALSE(ran);
    EXPECT_TRUE(program.Chain().Cancelled());
    ASSERT_GE(askedAt, 5000) << "the run never reached row 5,000";
    EXPECT_LT(lastPosition, 10000) << "the run went on to the end after the stop";
    ExpectNothingChanged();

    // The same file runs whole afterwards: the stop belonged to that run.
    ASSERT_TRUE(program.Manager().PrepareImport(&job));
    MatchAllColumns(program.Grid());
    ASSERT_TRUE(program.Manager().RunImport(&job)) << program.Manager().LastError().toStdString();
    EXPECT_EQ(program.Persons(), 3 + 9999);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CsvCancel,
                         ::testing::Values(TCancelCase{"Persons", CsvDataKind::kPersons},
                                           TCancelCase{"PersonsWithEntries", CsvDataKind::kPersonsWithRegistrations}),
                         [](const ::testing::TestParamInfo<TCancelCase> &info) {
                             return std::string(info.param.name);
                         });

// The database disk is full before the run starts, or fills at the run's
// first status text: the run fails with its cause, nothing is added.
struct TFullDiskCase {
    const char *name;
    bool fillDuringRun;
    int spareKb;
};

class CsvFullDisk : public CsvFailingRuns, public ::testing::WithParamInterface<TFullDiskCase> {};

TEST_P(CsvFullDisk, RunFailsAndAddsNobody)
{
    const TFullDiskCase &kind = GetParam();
    const QString file = program.WriteSource(QStringLiteral("persons.csv"), PersonsWithEntries(3000));
    TSmallDisk disk;
    const QString why = MountDatabaseDisk(disk, kind.spareKb);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Snapshot();

    TDataImport job = TableJob(file, ImportKind::kCsv, CsvDataKind::kPersonsWithRegistrations);
    ASSERT_TRUE(program.Manager().PrepareImport(&job)) << program.Chain().PrepareError().toStdString();
    MatchAllColumns(program.Grid());
    bool filled = false;
    if (kind.fillDuringRun) {
        program.Chain().OnStatus = [&disk, &filled](const QString &) {
            if (!filled)
                filled = disk.Fill();
        };
    } else {
        filled = disk.Fill();
    }
    const bool ran = program.Manager().RunImport(&job);
    program.Chain().OnStatus = nullptr;
    disk.MakeRoom();

    EXPECT_TRUE(filled);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(program.Manager().LastError().isEmpty());
    ExpectNothingChanged();
    UnmountDatabaseDisk(disk);
}

INSTANTIATE_TEST_SUITE_P(Disks, CsvFullDisk,
                         ::testing::Values(TFullDiskCase{"FullBeforeTheRun", false, 256},
                                           TFullDiskCase{"FillsDuringTheRun", true, 8192}),
                         [](const ::testing::TestParamInfo<TFullDiskCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
