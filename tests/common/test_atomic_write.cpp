// Files written whole: a full disk or a failing write never costs the file
// that was there before.

#include "common/FileUtils.h"
#include "common/IniFile.h"
#include "common/Routines.h"
#include "common/TextCodec.h"
#include "common/XmlDocument.h"
#include "common/ZipArchive.h"

#include "SmallDisk.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// Every name in the folder but the ones given: a writer that failed must not
// leave its new file behind.
QStringList OtherEntries(const QString &folder, const QStringList &expected) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeIf([&](const QString &name) { return expected.contains(name); });
    return names;
}

// The original a writer must not lose, and the program's writers of whole
// files, each writing something else over it. `source` is a file outside the
// full file system for the writers that copy one.
struct TWriterCase {
    const char *name;
    QByteArray original;
    std::function<bool(const QString &source, const QString &path)> write;
};

const QByteArray kConfigIni = TextCodec::ToUtf16Le(u"[Language]\r\nProgram=2\r\nReport=1\r\n"_s, true);

std::vector<TWriterCase> WriterCases() {
    return {
        {"settings file", kConfigIni,
         [](const QString &, const QString &path) {
             TIniFile ini(path);
             ini.WriteInteger(u"Language"_s, u"Program"_s, 3);
             return ini.UpdateFile();
         }},
        {"8-bit settings file converted at start-up", QByteArray("[Format]\r\nTrue=J\xE4\r\n"),
         [](const QString &, const QString &path) { return ConvertTextFileToUnicode(path); }},
        {"UTF-16 text", kConfigIni,
         [](const QString &, const QString &path) {
             return TextCodec::WriteUtf16File(path, u"[Language]\r\nProgram=4\r\n"_s);
         }},
        {"ZIP archive", QByteArray("the archive saved last time"),
         [](const QString &, const QString &path) {
             TZipArchive zip;
             return zip.AddStream(u"Config/Race/RaceConfig.ini"_s, kConfigIni) && zip.SaveToFile(path);
         }},
        {"entry extracted from a ZIP archive", kConfigIni,
         [](const QString &, const QString &path) {
             TZipArchive zip;
             return zip.AddStream(u"Config/config.ini"_s, QByteArray(2000, 'x'))
                    && zip.ExtractToFile(path, u"Config/config.ini"_s);
         }},
        {"XML document", QByteArray("<Results/>"),
         [](const QString &, const QString &path) {
             TXMLDocument doc;
             doc.NewDocument();
             doc.Root().NewChild()->name = u"Results"_s;
             return doc.SaveToFile(path);
         }},
        {"copied file", kConfigIni,
         [](const QString &source, const QString &path) { return CopyOneFile(source, path, true, false); }},
    };
}

// A small tmpfs of its own, mounted over a temporary folder for the test and
// unmounted after it: a real file system that runs full.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(outside_.isValid());
        mountPoint_ = outside_.filePath(u"disk"_s);
        const QString why = disk_.Mount(mountPoint_);
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }

    QString Path(const QString &name) const { return disk_.Path(name); }

    // Fills the disk to the last byte; the filler can be removed again.
    void Fill() { ASSERT_TRUE(disk_.Fill()); }

    QTemporaryDir outside_;
    QString mountPoint_;
    TSmallDisk disk_;
};

TEST_F(FullDisk, EveryWholeFileWriterKeepsTheOriginalAndSucceedsOnceThereIsRoom) {
    const QString source = outside_.filePath(u"source.ini"_s);
    ASSERT_TRUE(TestFiles::WriteAll(source, TextCodec::ToUtf16Le(u"[Copied]\r\nFrom=outside\r\n"_s, true)));

    for (const TWriterCase &c : WriterCases()) {
        SCOPED_TRACE(c.name);
        const QString file = Path(u"target.ini"_s);
        ASSERT_TRUE(TestFiles::WriteAll(file, c.original));
        Fill();

        EXPECT_FALSE(c.write(source, file)) << "a write on a full disk reported success";
        EXPECT_EQ(TestFiles::ReadAll(file), c.original);
        EXPECT_EQ(OtherEntries(mountPoint_, {u"target.ini"_s, u"filler"_s}), QStringList());

        ASSERT_TRUE(QFile::remove(Path(u"filler"_s)));
        EXPECT_TRUE(c.write(source, file)) << "with room the same write succeeds";
        EXPECT_NE(TestFiles::ReadAll(file), c.original);
        QFile::remove(file);
    }
}

TEST_F(FullDisk, TheSettingsFileSaysWhyItWasNotSaved) {
    const QString file = Path(u"config.ini"_s);
    ASSERT_TRUE(TestFiles::WriteAll(file, kConfigIni));
    Fill();
    TIniFile ini(file);
    ini.WriteString(u"Report"_s, u"Logo"_s, u"logo.gif"_s);
    ASSERT_FALSE(ini.UpdateFile());
    EXPECT_TRUE(ini.ErrorString().startsWith(file)) << ini.ErrorString().toStdString();
    EXPECT_TRUE(ini.ErrorString().contains(qt_error_string(ENOSPC))) << ini.ErrorString().toStdString();
    // The values the file held are all still there.
    EXPECT_EQ(TIniFile(file).ReadInteger(u"Language"_s, u"Report"_s, 0), 1);
}

// A write that fails part-way, injected through the process's file size
// limit: the kernel refuses every byte beyond it.
class FileSizeLimit : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    void TearDown() override {
        Lift();
        std::signal(SIGXFSZ, previousHandler_);
    }
    void Limit(rlim_t bytes) {
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    void Lift() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

    QTemporaryDir dir_;
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

TEST_F(FileSizeLimit, AWriteFailingPartWayLeavesTheOriginalAndNamesTheCause) {
    const QString file = dir_.filePath(u"RaceConfig.ini"_s);
    const QByteArray original("[General]\r\nClubTxEnabled=1\r\n");
    ASSERT_TRUE(TestFiles::WriteAll(file, original));

    Limit(3000);
    QString error;
    EXPECT_FALSE(WriteFileAtomically(file, QByteArray(10000, 'n'), &error));
    EXPECT_EQ(error, file + u": "_s + qt_error_string(EFBIG));

    // Written in pieces, the failing piece fails the commit as well.
    TAtomicFileWriter writer(file);
    ASSERT_TRUE(writer.Open());
    EXPECT_TRUE(writer.Write(QByteArray(2000, 'a')));
    EXPECT_FALSE(writer.Write(QByteArray(2000, 'b')));
    EXPECT_FALSE(writer.Write(QByteArray("c")));
    EXPECT_FALSE(writer.Commit());
    EXPECT_FALSE(writer.ErrorString().isEmpty());
    Lift();

    EXPECT_EQ(TestFiles::ReadAll(file), original);
    EXPECT_EQ(OtherEntries(dir_.path(), {u"RaceConfig.ini"_s}), QStringList());
}

TEST(AtomicFileWriter, ReplacesOnlyOnCommitAndKeepsPermissionsAndLinks) {
    QTemporaryDir dir;
    const QString file = dir.filePath(u"parameter.ini"_s);
    ASSERT_TRUE(TestFiles::WriteAll(file, "old"));
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(file, permissions));

    {
        TAtomicFileWriter abandoned(file);
        ASSERT_TRUE(abandoned.Open());
        ASSERT_TRUE(abandoned.Write(QByteArray("never committed")));
        EXPECT_EQ(TestFiles::ReadAll(file), "old");
    }
    EXPECT_EQ(TestFiles::ReadAll(file), "old");
    EXPECT_EQ(OtherEntries(dir.path(), {u"parameter.ini"_s}), QStringList());

    ASSERT_TRUE(WriteFileAtomically(file, "new"));
    EXPECT_EQ(TestFiles::ReadAll(file), "new");
    EXPECT_EQ(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), permissions);

    // Through a link: the file it names is replaced, the link stays.
    const QString link = dir.filePath(u"link.ini"_s);
    ASSERT_TRUE(QFile::link(file, link));
    ASSERT_TRUE(WriteFileAtomically(link, "through the link"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(TestFiles::ReadAll(file), "through the link");

    // A folder is no file to replace, and a missing folder takes no file.
    QString error;
    EXPECT_FALSE(WriteFileAtomically(dir.path(), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(WriteFileAtomically(dir.filePath(u"missing/x.ini"_s), "x", &error));
    EXPECT_TRUE(error.startsWith(dir.filePath(u"missing/x.ini"_s))) << error.toStdString();
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}

} // namespace
