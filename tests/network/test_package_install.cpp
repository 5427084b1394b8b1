// Installing update packages into a program folder: a good package lands
// whole; a hostile or damaged one is refused and a failure half-way (full
// disk, read-only target, cancel, a program package without the program)
// leaves the program folder exactly as it was.

#include "network/PackageInstaller.h"

#include "common/ZipArchive.h"

#include "BadPackages.h"
#include "ReadOnlyFiles.h"
#include "RefusingFolder.h"
#include "SmallDisk.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// --- Packages written byte by byte, so that they may say anything ----------

using BadPackages::Crc;
using BadPackages::RawDeflate;

// Builds ZIP packages in memory, runs them through TPackageInstaller against a throw-away program
// folder and checks files, log lines, progress and results. File and Folder make entries whose
// fields a test may falsify, BuildZip turns them into archive bytes and the fixture's Write stores
// these on disk. The fixture lays out the program folder before each test, and its callbacks
// record into storedName, bars and log. Where an installation must change nothing, a Tree taken
// before it is compared with one taken after. Tests that need a small disk or an immutable file
// skip themselves where neither can be set up.
struct TRawEntry {
    QByteArray name;
    QByteArray stored; // the bytes as they lie in the archive
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t size = 0; // the unpacked size the directory states
    // The Unix mode sits in the upper 16 bits, as in the external attributes of a ZIP directory;
    // 0100644 is a regular file that its owner may write and others may read.
    uint32_t attributes = 0100644u << 16;
};

// Method 8 is deflate. CRC and size are those of the unpacked content, so the entry is truthful
// until a test changes one of its fields.
TRawEntry File(const QByteArray &name, const QByteArray &content) {
    return {name, RawDeflate(content), 8, Crc(content), uint32_t(content.size())};
}
// The name has to be passed with its closing slash, which is how ZIP marks a folder. There is no
// data, so method, CRC and size are all zero.
TRawEntry Folder(const QByteArray &name) {
    return {name, {}, 0, 0, 0, (040755u << 16) | 0x10};
}

// Adds the entries in the order given and checks nothing, so clashing names and false claims reach
// the archive.
QByteArray BuildZip(const std::vector<TRawEntry> &entries) {
    BadPackages::TRawZip zip;
    for (const TRawEntry &e : entries) {
        BadPackages::TRawEntry raw;
        raw.Name = e.name;
        raw.Stored = e.stored;
        raw.Method = e.method;
        // CRC and size are handed on as the entry states them, not worked out from the stored
        // bytes; this is what lets a test make them lie.
        raw.DeclaredCrc = e.crc;
        raw.DeclaredSize = e.size;
        // Shifting brings back the mode alone: 0120777u << 16 becomes 0120777, a symbolic link.
        raw.UnixMode = e.attributes >> 16;
        zip.Add(raw);
    }
    return zip.Bytes();
}

// The same seed gives the same bytes each time, so a test can call this again to get the expected
// content. Random bytes hardly compress, which keeps a package about as large as what it unpacks
// to.
QByteArray RandomBytes(int size, quint32 seed) {
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(seed);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

// lstat looks at a link itself and not at its target. The mask drops the file type, so a real
// result is at most 0xFFF and cannot be mistaken for the 0xFFFF that reports a failure.
unsigned Mode(const QString &path) {
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
}

// Every file, folder and link below the folder with its content and mode.
QMap<QString, QString> Tree(const QString &folder) {
    // Keys are paths relative to the folder and the map sorts them, so two trees compare equal
    // whatever order the disk lists them in. Times are not recorded: a file moved away and put
    // back with the same content and mode counts as unchanged.
    QMap<QString, QString> tree;
    // Hidden and System bring in dot files and links without a target, so leftovers of these kinds
    // are noticed too. Links to folders are listed but not entered.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        struct stat st{};
        ::lstat(QFile::encodeName(path).constData(), &st);
        // The full mode in octal includes the file type, so a regular file with mode 0644 starts
        // with 100644 and a folder that lost a permission shows as a difference.
        QString value = QString::number(st.st_mode, 8);
        // Links are asked for first because isFile follows them and would hash the target instead.
        if (info.isSymLink())
            value += " link " + info.symLinkTarget();
        else if (info.isFile())
            value += ' ' + QCryptographicHash::hash(TestFiles::ReadAll(path), QCryptographicHash::Sha1).toHex();
        tree.insert(QDir(folder).relativeFilePath(path), value);
    }
    return tree;
}

class PackageInstall : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // The closing slash lets the tests append relative names directly.
        program = root.path() + "/program/";
        for (const char *folder : {"Update/Temp", "Update/Backup", "Config", "Template", "Help"})
            ASSERT_TRUE(QDir().mkpath(program + folder));
        ASSERT_TRUE(TestFiles::WriteAll(Executable(), "old program"));
        // The old program gets mode 0700, which differs from the 0755 that the software test
        // expects of the new one.
        ASSERT_TRUE(QFile::setPermissions(Executable(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ASSERT_TRUE(TestFiles::WriteAll(program + "Config/parameter.ini", "old parameters"));
        ASSERT_TRUE(TestFiles::WriteAll(program + "Template/a.htm", "old a"));
        ASSERT_TRUE(TestFiles::WriteAll(program + "Help/index.htm", "old help"));
    }

    QString Executable() const { return program + "qor-server"; }

    // The callbacks hold a pointer to the fixture, so installers made one after another share the
    // same stored name, as separate runs of the program would.
    TInstallSettings Settings() {
        TInstallSettings settings;
        settings.ProgramFolder = program;
        settings.ExecutablePath = Executable();
        settings.StoreBackupName = [this](const QString &name) {
            storedName = name;
            return true;
        };
        settings.StoredBackupName = [this] { return storedName; };
        // Reports 1 TiB free whatever the real disk holds, so the space check passes and a small
        // disk runs full only during the installation itself.
        settings.FreeSpace = [](const QString &) { return int64_t(1) << 40; };
        return settings;
    }

    // Both callbacks append and never clear. A test that installs more than once has to empty log
    // or bars itself before it looks at the next run.
    TInstallProgress Progress() {
        TInstallProgress progress;
        progress.Entries = [this](int done, int total, int64_t all) { bars.emplace_back(done, total, all); };
        progress.Log = [this](const QString &line) { log.append(line); };
        return progress;
    }

    // Packages lie beside the program folder, not in it, so writing one does not alter
    // Tree(program). The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    QString Write(const QString &name, const std::vector<TRawEntry> &entries) {
        const QString path = root.path() + "/packages/" + name;
        EXPECT_TRUE(TestFiles::WriteAll(path, BuildZip(entries)));
        return path;
    }

    // A package whose last file cannot replace its target (an immutable
    // file), after Config/parameter.ini and Help/index.htm took their places.
    // Config/ is a small full disk: the new, smaller parameter.ini fits once
    // the old one is moved aside, but the old one no longer fits back beside
    // it, so the roll-back cannot put it back. Empty when set, else why not.
    QString PackageWhoseRollBackFails(QString &zip, TImmutableFile &immutable, TSmallDisk &disk) {
        // The order of the entries matters: the one that cannot be replaced stands last, so the
        // two before it are already in place when the failure comes.
        zip = Write("pack.zip", {File("Config/parameter.ini", NewParameters()), File("Help/index.htm", "new help"),
                                 File("Template/a.htm", "new a")});
        // Asked before anything is altered, so a run without root ends with the reason for
        // skipping and no half-made set-up.
        if (::geteuid() != 0)
            return QStringLiteral("needs root for an immutable file and a small disk");
        // The caller owns the immutable file and the disk, so both conditions last beyond this
        // function and through the installation.
        if (!immutable.Set(program + "Template/a.htm"))
            return immutable.Why();
        if (const QString why = disk.Mount(program + "Config", 256); !why.isEmpty())
            return why;
        // Comes after the mount, because the old parameters have to lie on the small disk and not
        // in the folder it covers.
        return FillConfig(disk, OldParameters(1));
    }
    // Moving the 128 KiB original away frees that much; the 64 KiB replacement then leaves 64 KiB,
    // too little for the original to return beside it.
    static QByteArray NewParameters() { return RandomBytes(64 * 1024, 100); }
    static QByteArray OldParameters(quint32 seed) { return RandomBytes(128 * 1024, seed); }
    // The order is what makes the disk exactly full: first room is made, then the parameters are
    // written, and only then is the rest filled up. Filling first would leave no space for the
    // parameters. It can be called again on the same disk to prepare a second failure.
    QString FillConfig(TSmallDisk &disk, const QByteArray &parameters) {
        disk.MakeRoom();
        if (!TestFiles::WriteAll(program + "Config/parameter.ini", parameters) || !disk.Fill())
            return QStringLiteral("the small disk cannot be filled");
        return QString();
    }

    // Gives bare folder names without their path, so callers put Update/Backup/ in front again.
    QStringList RollBackFolders() const {
        return QDir(program + "Update/Backup").entryList({"rollback-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Every file (not folder) below the folder.
    static QStringList FilesBelow(const QString &folder) {
        // Empty folders do not appear, so work folders may stay behind as long as they hold no
        // files. The order is that of the iterator, which does not matter to the callers: they
        // compare with one file or none.
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(folder).relativeFilePath(it.next());
        return files;
    }

    QTemporaryDir root;
    QString program;
    // Stands for the setting that outlives a run: StoreBackupName writes it and StoredBackupName
    // reads it back.
    QString storedName;
    std::vector<std::tuple<int, int, int64_t>> bars;
    QStringList log;
};

TEST_F(PackageInstall, GoodPackageLandsWholeAndReplacesFiles) {
    // Mode 0600 differs from the 0644 the package states, so the check below can tell which of the
    // two the new file received.
    ASSERT_EQ(::chmod(QFile::encodeName(program + "Template/a.htm").constData(), 0600), 0);
    const QString zip = Write("templates.zip", {File("Template/a.htm", "new a"), Folder("Template/Docs/"),
                                                File("Template/sub/b.htm", "new b"), File("readme.txt", "hello")});
    TPackageInstaller installer(Settings());
    // The folder entry is counted along with the three files.
    EXPECT_EQ(TPackageInstaller::CountEntries(zip), 4);
    EXPECT_EQ(installer.CheckPackage(zip), QString());
    ASSERT_TRUE(installer.InstallZip(zip, "Templates 1.2", Progress())) << installer.LastError().toStdString();

    EXPECT_EQ(TestFiles::ReadAll(program + "Template/a.htm"), "new a");
    EXPECT_EQ(Mode(program + "Template/a.htm"), 0600u) << "a replaced file hands its permissions on";
    EXPECT_EQ(TestFiles::ReadAll(program + "Template/sub/b.htm"), "new b");
    EXPECT_EQ(TestFiles::ReadAll(program + "readme.txt"), "hello");
    EXPECT_TRUE(QFileInfo(program + "Template/Docs").isDir());
    EXPECT_EQ(TestFiles::ReadAll(program + "Help/index.htm"), "old help");
    EXPECT_EQ(QDir(program + "Update/Temp").entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList())
        << "the work folders are gone";
    EXPECT_EQ(QDir(program + "Update/Backup").entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList())
        << "nothing kept after a success";
    // The whole log is compared, so the folder entry must not produce a line of its own although
    // it counts as progress.
    EXPECT_EQ(log, QStringList({"[I] Installing Package [Templates 1.2]", "[I] Installing File > [Template/a.htm]",
                                "[I] Installing File > [Template/sub/b.htm]", "[I] Installing File > [readme.txt]",
                                "[I] Package successfully installed [Templates 1.2]"}));
    // The folder entry advances the bars as a file does.
    using B = std::tuple<int, int, int64_t>;
    EXPECT_EQ(bars, (std::vector<B>{B{1, 4, 1}, B{2, 4, 2}, B{3, 4, 3}, B{4, 4, 4}}));
    EXPECT_EQ(installer.CompletedFiles(), 4);

    // A second package goes on counting from the first.
    bars.clear();
    const QString help = Write("help.zip", {File("Help/index.htm", "new help"), File("Help/x.htm", "x")});
    ASSERT_TRUE(installer.InstallZip(help, "Help", Progress()));
    // The third number runs on over packages: after the four entries of the first, this one
    // reports 5 and 6, while the first two numbers start again at 1 of 2.
    EXPECT_EQ(bars, (std::vector<B>{B{1, 2, 5}, B{2, 2, 6}}));
    EXPECT_EQ(installer.CompletedFiles(), 6);
    EXPECT_EQ(TestFiles::ReadAll(program + "Help/index.htm"), "new help");
}

TEST_F(PackageInstall, HostileAndDamagedPackagesAreRefusedAndChangeNothing) {
    const QByteArray zeros(4 << 20, '\0');
    const QByteArray text = QByteArray("<p>page</p>\r\n").repeated(400);
    const TRawEntry good = File("Template/a.htm", "new a");
    TRawEntry link = File("Template/link.htm", "/etc/passwd");
    link.attributes = 0120777u << 16;
    // States 1000 bytes, with the right CRC for the first 1000, but unpacks to 4 MiB. Nothing in
    // the directory contradicts itself, so the fault shows only when the output outgrows the
    // stated size.
    TRawEntry bomb{"Template/bomb.bin", RawDeflate(zeros), 8, Crc(zeros.left(1000)), 1000};
    // The CRC still fits the content; only the stated size is ten bytes too long.
    TRawEntry wrongSize = File("Template/c.htm", text);
    wrongSize.size += 10;
    TRawEntry wrongCrc = File("Template/c.htm", text);
    // Flips a single bit, so size and data agree and the checksum alone gives the fault away.
    wrongCrc.crc ^= 0x100;
    // Its directory claims 3 GiB; the claim alone must refuse the package.
    const TRawEntry huge{"Template/huge.bin", QByteArray("x"), 0, 0, 3u << 30};
    // 70,000 is more than 65,535, the highest number the 16-bit entry count of a plain ZIP can
    // hold.
    std::vector<TRawEntry> many;
    for (int i = 0; i < 70000; ++i)
        many.push_back({"Template/f" + QByteArray::number(i), {}, 0, 0, 0});

    // Cutting this to two thirds takes away the end, and that is where a ZIP keeps its directory.
    // The cut package therefore fails at loading and not at installing.
    const QByteArray goodZip = BuildZip({good, File("Template/big.htm", text), File("Template/c.htm", text)});
    struct TCase {
        const char *what;
        QByteArray zip;
        bool refusedByCheck; // else only unpacking finds the fault
        // The usual last log line. Only the two cases whose directory cannot be read replace it
        // with the loading failure.
        const char *line = "[E] Installing Package failed [Pack]";
    } cases[] = {
        {"climbing", BuildZip({good, File("../evil.txt", "x")}), true},
        {"climbing in a folder", BuildZip({good, File("Template/../../evil.txt", "x")}), true},
        {"absolute", BuildZip({good, File("/tmp/evil.txt", "x")}), true},
        {"drive", BuildZip({good, File("C:\\evil.txt", "x")}), true},
        {"drive relative", BuildZip({good, File("C:evil.txt", "x")}), true},
        {"backslash root", BuildZip({good, File("\\evil.txt", "x")}), true},
        {"empty part", BuildZip({good, File("Template//evil.txt", "x")}), true},
        {"dot part", BuildZip({good, File("./Template/a.htm", "x")}), true},
        {"work folder", BuildZip({good, File("Update/Temp/stage/x", "x")}), true},
        {"symbolic link", BuildZip({good, link}), true},
        {"case clash", BuildZip({good, File("template/A.HTM", "x")}), true},
        {"same name twice", BuildZip({good, good}), true},
        {"file and folder", BuildZip({good, File("Template/x", "x"), File("Template/x/y", "y")}), true},
        {"file and folder entry", BuildZip({good, File("Template/d", "x"), Folder("template/D/")}), true},
        {"70,000 entries", BuildZip(many), true},
        {"NUL in a name", BuildZip({good, File(QByteArray("Template/a.htm\0.txt", 18), "x")}), true},
        {"over 4 GiB unpacked", BuildZip({good, huge, huge}), true},
        {"bomb", BuildZip({good, bomb}), false},
        {"wrong size", BuildZip({good, wrongSize}), false},
        {"wrong CRC", BuildZip({good, wrongCrc}), false},
        {"truncated", goodZip.left(goodZip.size() * 2 / 3), true, "[E] Loading Package failed [Pack]"},
        {"no ZIP", QByteArray("PK not really"), true, "[E] Loading Package failed [Pack]"},
    };
    // Taken once for all cases: if one of them left something behind, the later ones would report
    // it as well.
    const QMap<QString, QString> before = Tree(program);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        const QString zip = root.path() + "/packages/pack.zip";
        ASSERT_TRUE(TestFiles::WriteAll(zip, c.zip));
        // A new installer for each case, so the count of completed files starts at zero.
        TPackageInstaller installer(Settings());
        // An empty text means the package was accepted. The comparison works both ways: a case
        // marked false has to pass this check and fail only in InstallZip.
        EXPECT_EQ(installer.CheckPackage(zip).isEmpty(), !c.refusedByCheck) << installer.CheckPackage(zip).toStdString();
        EXPECT_FALSE(installer.InstallZip(zip, "Pack", Progress()));
        EXPECT_FALSE(installer.LastError().isEmpty());
        ASSERT_FALSE(log.isEmpty());
        EXPECT_EQ(log.last(), c.line);
        EXPECT_EQ(installer.CompletedFiles(), 0);
        // The tree includes Update/Temp and Update/Backup, so half-unpacked files left there fail
        // the test too.
        EXPECT_EQ(Tree(program), before);
        // This is where both climbing names would lead: Template/../../evil.txt goes up from
        // program/Template/ to the folder above the program.
        EXPECT_FALSE(QFileInfo::exists(root.path() + "/evil.txt"));
        EXPECT_FALSE(QFileInfo::exists("/tmp/evil.txt"));
    }

    // The untouched good package installs: the cases fail for their fault.
    ASSERT_TRUE(TestFiles::WriteAll(root.path() + "/packages/good.zip", goodZip));
    TPackageInstaller installer(Settings());
    EXPECT_TRUE(installer.InstallZip(root.path() + "/packages/good.zip", "Pack", Progress()));
}

TEST_F(PackageInstall, TooLargeForTheLimitOrTheDiskIsRefused) {
    // Unpacks to 5000 + 1 = 5001 bytes, one more than the limit set below.
    const QString zip = Write("big.zip", {File("Template/a.htm", QByteArray(5000, 'a')), File("Help/b.htm", "b")});
    const QMap<QString, QString> before = Tree(program);
    {
        TInstallSettings settings = Settings();
        settings.MaxUnpackedBytes = 5000;
        TPackageInstaller installer(settings);
        EXPECT_FALSE(installer.CheckPackage(zip).isEmpty());
        EXPECT_FALSE(installer.InstallZip(zip, "Big", Progress()));
    }
    {
        TInstallSettings settings = Settings();
        // 1 MiB would hold the 5001 bytes many times over, yet the package is refused: the check
        // wants room to spare beyond the unpacked size.
        settings.FreeSpace = [](const QString &) { return int64_t(1) << 20; }; // the margin alone
        TPackageInstaller installer(settings);
        EXPECT_FALSE(installer.CheckPackage(zip).isEmpty());
        EXPECT_FALSE(installer.InstallZip(zip, "Big", Progress()));
    }
    EXPECT_EQ(Tree(program), before);
    // The same package passes with the ordinary settings, so it was the limit and the reported
    // space that refused it.
    TPackageInstaller installer(Settings());
    EXPECT_EQ(installer.CheckPackage(zip), QString());
}

// The first files are already in place when the last one cannot be: they
// are taken out again and the files they replaced put back.
TEST_F(PackageInstall, RefusingTargetFolderRollsBackWhatWasMovedIn) {
    // The large file for the refusing folder stands last, after a replaced file, a new file and a
    // new folder, so the roll-back has each of these kinds to undo.
    const QString zip = Write("pack.zip", {File("Config/parameter.ini", "new parameters"), File("readme.txt", "new"),
                                           Folder("Docs/"), File("Template/big.bin", RandomBytes(200 * 1024, 7))});
    for (const TFolderRefusal &refusal : kFolderRefusals) {
        SCOPED_TRACE(refusal.name);
        log.clear();
        // Declared inside the loop, so every kind of refusal gets objects of its own and does not
        // share them with the next.
        TReadOnlyFolder readOnly;
        TSmallDisk disk;
        if (const QString why = refusal.refuse(program + "Template", readOnly, disk); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // Taken after the refusal is in place, since that may itself change the folder's mode or
        // content.
        const QMap<QString, QString> before = Tree(program);
        TPackageInstaller installer(Settings());
        EXPECT_FALSE(installer.InstallZip(zip, "Pack", Progress()));
        EXPECT_EQ(log.last(), "[E] Installing Package failed [Pack]");
        EXPECT_EQ(Tree(program), before);
        EXPECT_EQ(TestFiles::ReadAll(program + "Config/parameter.ini"), "old parameters");
    }
}

TEST_F(PackageInstall, FullDiskUnderTheWholeProgramFolderChangesNothing) {
    TSmallDisk disk;
    if (const QString why = disk.Mount(root.path() + "/program", 256); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    std::vector<TRawEntry> entries{File("Config/parameter.ini", "new parameters")};
    // Eight pages of 48 KiB come to 384 KiB, and being random they do not shrink in the package.
    for (int i = 0; i < 8; ++i)
        entries.push_back(File("Help/page" + QByteArray::number(i) + ".bin", RandomBytes(48 * 1024, i)));
    const QString zip = Write("pack.zip", entries);
    // Has to follow the mount, which puts another file system where the program folder was.
    const QMap<QString, QString> before = Tree(program);
    TPackageInstaller installer(Settings()); // told there is room
    EXPECT_FALSE(installer.InstallZip(zip, "Pack", Progress()));
    EXPECT_EQ(log.last(), "[E] Installing Package failed [Pack]");
    EXPECT_EQ(Tree(program), before);
}

TEST_F(PackageInstall, ReadOnlyTargetFileRollsBack) {
    const QString zip = Write("pack.zip", {File("Config/parameter.ini", "new parameters"),
                                           File("Template/a.htm", "new a")});
    TImmutableFile immutable;
    // Permission bits do not stop root, so root needs the immutable flag. For other users a rename
    // over a read-only file depends on the rights of the folder, so this branch asks that the
    // file's own mode be respected.
    if (::geteuid() == 0) {
        if (!immutable.Set(program + "Template/a.htm"))
            GTEST_SKIP() << immutable.Why().toStdString();
    } else {
        ASSERT_TRUE(QFile::setPermissions(program + "Template/a.htm", QFile::ReadOwner));
    }
    const QMap<QString, QString> before = Tree(program);
    TPackageInstaller installer(Settings());
    EXPECT_FALSE(installer.InstallZip(zip, "Pack", Progress()));
    EXPECT_EQ(Tree(program), before);
    EXPECT_EQ(TestFiles::ReadAll(program + "Config/parameter.ini"), "old parameters");
}

// The roll-back cannot put a replaced file back: the kept original is never
// deleted but moved, with its relative path, to a new folder below
// Update/Backup/ that the error names.
TEST_F(PackageInstall, OriginalThatCannotBePutBackIsKeptInBackup) {
    QString zip;
    TImmutableFile immutable;
    TSmallDisk disk;
    if (const QString why = PackageWhoseRollBackFails(zip, immutable, disk); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    TPackageInstaller installer(Settings());
    EXPECT_FALSE(installer.InstallZip(zip, "Pack", Progress()));

    EXPECT_EQ(log.last(), "[E] Installing Package failed [Pack]");
    const QString error = installer.LastError();
    // The error has to name the full path of the file that is missing from its place, so that a
    // user can put it back by hand.
    EXPECT_TRUE(error.contains("not put back: " + program + "Config/parameter.ini")) << error.toStdString();
    const QStringList kept = RollBackFolders();
    ASSERT_EQ(kept.size(), 1) << error.toStdString();
    // The first folder carries only date and time, with no number behind them.
    EXPECT_TRUE(QRegularExpression("^rollback-\\d{8}-\\d{6}$").match(kept[0]).hasMatch()) << kept[0].toStdString();
    const QString folder = program + "Update/Backup/" + kept[0] + "/";
    EXPECT_TRUE(error.contains(folder)) << error.toStdString();
    EXPECT_EQ(FilesBelow(folder), QStringList{"Config/parameter.ini"}) << "only what was not put back";
    // Compared inside EXPECT_TRUE so that a mismatch does not print 128 KiB of binary data twice.
    EXPECT_TRUE(TestFiles::ReadAll(folder + "Config/parameter.ini") == OldParameters(1));

    // The rest is back; nothing is left in the work folders, and clearing
    // them leaves the kept copy alone.
    EXPECT_EQ(TestFiles::ReadAll(program + "Help/index.htm"), "old help");
    EXPECT_EQ(TestFiles::ReadAll(program + "Template/a.htm"), "old a");
    EXPECT_EQ(FilesBelow(program + "Update/Temp"), QStringList());
    installer.ClearTemp();
    EXPECT_TRUE(TestFiles::ReadAll(folder + "Config/parameter.ini") == OldParameters(1));

    // A second such failure (often in the same second) gets a folder of its
    // own.
    ASSERT_EQ(FillConfig(disk, OldParameters(2)), QString());
    EXPECT_FALSE(installer.InstallZip(zip, "Pack", Progress()));
    const QStringList both = RollBackFolders();
    ASSERT_EQ(both.size(), 2) << both.join(' ').toStdString();
    // The number at the end is allowed for the case that both failures fall in the same second.
    for (const QString &name : both)
        EXPECT_TRUE(QRegularExpression("^rollback-\\d{8}-\\d{6}(-\\d+)?$").match(name).hasMatch()) << name.toStdString();
    EXPECT_TRUE(TestFiles::ReadAll(folder + "Config/parameter.ini") == OldParameters(1)) << "the first copy untouched";
    // The test does not rely on the names to show which folder is the newer one. It looks for the
    // second content, expects it exactly once and asks that the last error names that folder.
    int copies = 0;
    for (const QString &name : both) {
        const QString file = program + "Update/Backup/" + name + "/Config/parameter.ini";
        if (TestFiles::ReadAll(file) == OldParameters(2)) {
            ++copies;
            EXPECT_TRUE(installer.LastError().contains(program + "Update/Backup/" + name + "/"))
                << installer.LastError().toStdString();
        }
    }
    EXPECT_EQ(copies, 1);
}

// Where Update/Backup/ cannot take them, the kept originals stay in
// Update/Temp/replaced/: clearing the temporary files spares them, and the
// next installation moves them to Update/Backup/ before it starts, or does
// not start.
TEST_F(PackageInstall, KeptOriginalsThatCannotLeaveTheWorkFolderAreNeverDeleted) {
    QString zip;
    TImmutableFile immutable;
    TSmallDisk disk;
    if (const QString why = PackageWhoseRollBackFails(zip, immutable, disk); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(QDir(program + "Update/Backup").removeRecursively());
    // With a plain file under this name no folder can be made below it, and this holds for root as
    // well.
    ASSERT_TRUE(TestFiles::WriteAll(program + "Update/Backup", "a file in the way"));
    TPackageInstaller installer(Settings());
    EXPECT_FALSE(installer.InstallZip(zip, "Pack", Progress()));
    const QString replaced = program + "Update/Temp/replaced/";
    // The error now points to the work folder, as that is where the user finds the originals.
    EXPECT_TRUE(installer.LastError().contains("they stay in " + replaced)) << installer.LastError().toStdString();
    EXPECT_EQ(FilesBelow(replaced), QStringList{"Config/parameter.ini"});

    const QString temp = program + "Update/Temp/";
    // One file at the top and one in the staging folder: ClearTemp has to delete both and still
    // pass over replaced/.
    ASSERT_TRUE(TestFiles::WriteAll(temp + "old.zip", "o"));
    ASSERT_TRUE(TestFiles::WriteAll(temp + "stage/Help/x.htm", "x"));
    installer.ClearTemp();
    EXPECT_EQ(FilesBelow(temp), QStringList{"replaced/Config/parameter.ini"});
    EXPECT_TRUE(TestFiles::ReadAll(replaced + "Config/parameter.ini") == OldParameters(1));

    // Another package is not installed over them while they cannot go.
    immutable.Release();
    // A single new file that would install without trouble, so only the originals still waiting
    // can be the reason for the refusal.
    const QString next = Write("next.zip", {File("Help/x.htm", "x")});
    log.clear();
    EXPECT_FALSE(installer.InstallZip(next, "Next", Progress()));
    EXPECT_EQ(log.last(), "[E] Installing Package failed [Next]");
    EXPECT_TRUE(installer.LastError().contains(replaced)) << installer.LastError().toStdString();
    // The refusal comes before the new package has put anything in place.
    EXPECT_FALSE(QFileInfo::exists(program + "Help/x.htm"));
    EXPECT_TRUE(TestFiles::ReadAll(replaced + "Config/parameter.ini") == OldParameters(1));

    // Once Update/Backup/ can take them, they go there first.
    ASSERT_TRUE(QFile::remove(program + "Update/Backup"));
    ASSERT_TRUE(QDir().mkpath(program + "Update/Backup"));
    // The same installer goes on after its failures; nothing but the freed backup folder has
    // changed.
    ASSERT_TRUE(installer.InstallZip(next, "Next", Progress())) << installer.LastError().toStdString();
    EXPECT_EQ(TestFiles::ReadAll(program + "Help/x.htm"), "x");
    const QStringList kept = RollBackFolders();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(TestFiles::ReadAll(program + "Update/Backup/" + kept[0] + "/Config/parameter.ini") == OldParameters(1));
    // The originals were moved, not copied, so the work folder ends up without files.
    EXPECT_EQ(FilesBelow(temp), QStringList());
}

TEST_F(PackageInstall, CancelHalfWayRollsBack) {
    std::vector<TRawEntry> entries;
    for (int i = 0; i < 6; ++i)
        entries.push_back(File("Help/p" + QByteArray::number(i) + ".htm", "page"));
    // Put in front so that a replaced file is already in place when the cancel comes. That makes
    // seven entries, of which three are reported done.
    entries.insert(entries.begin(), File("Help/index.htm", "new help"));
    const QString zip = Write("pack.zip", entries);
    const QMap<QString, QString> before = Tree(program);
    std::atomic<bool> cancel{false};
    TInstallProgress progress = Progress();
    // Replaces the recording callback, so bars stays empty here, while Log still collects lines.
    // Raising the flag from within the callback makes the moment of the cancel the same in every
    // run.
    progress.Entries = [&](int done, int, int64_t) {
        if (done == 3)
            cancel = true;
    };
    TPackageInstaller installer(Settings());
    EXPECT_FALSE(installer.InstallZip(zip, "Pack", progress, &cancel));
    EXPECT_EQ(log.last(), "[E] Installing Package failed [Pack]");
    // The entries finished before the cancel do not count, since they were taken out again.
    EXPECT_EQ(installer.CompletedFiles(), 0);
    EXPECT_EQ(Tree(program), before);
}

TEST_F(PackageInstall, SoftwarePackageReplacesTheProgramAndKeepsTheOldAside) {
    const QString zip = Write("software.zip", {File("qor-server", "new program"), File("Help/index.htm", "new help")});
    TPackageInstaller installer(Settings());
    ASSERT_TRUE(installer.InstallSoftware(zip, "QOR Server 2.1", Progress())) << installer.LastError().toStdString();
    EXPECT_EQ(TestFiles::ReadAll(Executable()), "new program");
    // Neither the 0644 of the package entry nor the 0700 of the old program is kept: the new
    // program ends up executable for everyone.
    EXPECT_EQ(Mode(Executable()), 0755u);
    // The name is plain digits and .exe without any folder; the next check puts it below
    // Update/Backup/ to find the old program.
    EXPECT_TRUE(QRegularExpression("^\\d{20}\\.exe$").match(storedName).hasMatch()) << storedName.toStdString();
    EXPECT_EQ(TestFiles::ReadAll(program + "Update/Backup/" + storedName), "old program");
    EXPECT_EQ(log.last(), "[I] Package successfully installed [QOR Server 2.1]");
}

TEST_F(PackageInstall, SoftwarePackageWithoutTheProgramIsUndone) {
    // The package is sound in itself; what it lacks is an entry that lands at ExecutablePath.
    const QString zip = Write("software.zip", {File("Help/index.htm", "new help"), File("Tools/x.txt", "x")});
    const QMap<QString, QString> before = Tree(program);
    TPackageInstaller installer(Settings());
    EXPECT_FALSE(installer.InstallSoftware(zip, "QOR Server 2.1", Progress()));
    EXPECT_EQ(log.last(), "[E] Installing Package failed [QOR Server 2.1]");
    // The tree covers Update/Backup too, so the program set aside has to be back in its place with
    // no copy left there.
    EXPECT_EQ(Tree(program), before) << "program restored, package taken out";
    // No name may remain, or a later restore would look for a backup that is gone.
    EXPECT_EQ(storedName, QString());
    EXPECT_EQ(installer.CompletedFiles(), 0);
}

// Where the program cannot be moved aside nothing is unpacked, and the
// failure is said (no silent skip).
TEST_F(PackageInstall, ProgramThatCannotBeMovedAsideFailsWithALine) {
    ASSERT_TRUE(QDir(program + "Update/Backup").removeRecursively());
    ASSERT_TRUE(TestFiles::WriteAll(program + "Update/Backup", "a file in the way"));
    const QString zip = Write("software.zip", {File("qor-server", "new program"), File("Help/index.htm", "new")});
    const QMap<QString, QString> before = Tree(program);
    TPackageInstaller installer(Settings());
    EXPECT_FALSE(installer.InstallSoftware(zip, "QOR Server 2.1", Progress()));
    // The whole log is this one line: the failure comes before the line that announces the
    // installation.
    EXPECT_EQ(log, QStringList{"[E] Installing Package failed [QOR Server 2.1]"});
    EXPECT_EQ(Tree(program), before);
    EXPECT_EQ(storedName, QString());
    // No entry was reported, which shows that the failure came before the package was processed.
    EXPECT_TRUE(bars.empty());
}

TEST_F(PackageInstall, RestoreFindsTheStoredBackupAndRefusesAPath) {
    {
        // The block ends this installer's life, so what it kept in memory cannot help the restore
        // that follows.
        TPackageInstaller installer(Settings());
        ASSERT_TRUE(installer.BackupExecutable());
    }
    // The program was moved aside and not copied, so until the restore there is none in its place.
    EXPECT_FALSE(QFileInfo::exists(Executable()));
    TPackageInstaller later(Settings()); // a new run knows only the stored name
    EXPECT_TRUE(later.RestoreExecutable());
    EXPECT_EQ(TestFiles::ReadAll(Executable()), "old program");
    // A successful restore forgets the name, so the same backup is not looked for twice.
    EXPECT_EQ(storedName, QString());

    ASSERT_TRUE(TestFiles::WriteAll(root.path() + "/outside.exe", "outside"));
    // A name that climbs, an absolute path and no name at all: each is refused, and the program
    // already in place stays as it is.
    for (const char *name : {"../../outside.exe", "/etc/passwd", ""}) {
        SCOPED_TRACE(name);
        storedName = name;
        TPackageInstaller installer(Settings());
        EXPECT_FALSE(installer.RestoreExecutable());
        EXPECT_EQ(TestFiles::ReadAll(Executable()), "old program");
    }
    EXPECT_TRUE(QFileInfo::exists(root.path() + "/outside.exe"));
}

TEST_F(PackageInstall, ClearTempDeletesFilesButNeverThroughLinks) {
    const QString temp = program + "Update/Temp/";
    ASSERT_TRUE(TestFiles::WriteAll(temp + "a.zip", "a"));
    ASSERT_TRUE(TestFiles::WriteAll(temp + "stage/Help/x.htm", "x"));
    ASSERT_TRUE(TestFiles::WriteAll(root.path() + "/outside/keep.txt", "keep"));
    // One link leads to a folder and one to a file, as following either would reach keep.txt
    // outside the work folder.
    ASSERT_TRUE(QFile::link(root.path() + "/outside", temp + "folderlink"));
    ASSERT_TRUE(QFile::link(root.path() + "/outside/keep.txt", temp + "filelink"));
    TPackageInstaller(Settings()).ClearTemp();
    EXPECT_FALSE(QFileInfo::exists(temp + "a.zip"));
    EXPECT_FALSE(QFileInfo::exists(temp + "stage/Help/x.htm"));
    EXPECT_TRUE(QFileInfo(temp + "stage/Help").isDir()) << "folders stay";
    EXPECT_EQ(TestFiles::ReadAll(root.path() + "/outside/keep.txt"), "keep");
}

TEST_F(PackageInstall, UnreadablePackagesCountNothing) {
    ASSERT_TRUE(TestFiles::WriteAll(root.path() + "/packages/junk.zip", "junk"));
    // Zero stands for junk and for a missing file alike, so the count alone does not tell why a
    // package gave nothing.
    EXPECT_EQ(TPackageInstaller::CountEntries(root.path() + "/packages/junk.zip"), 0);
    EXPECT_EQ(TPackageInstaller::CountEntries(root.path() + "/packages/missing.zip"), 0);
    TPackageInstaller installer(Settings());
    EXPECT_FALSE(installer.InstallZip(root.path() + "/packages/missing.zip", "Gone", Progress()));
    // The installation is announced before the package is opened, so even a missing file leaves
    // two lines.
    EXPECT_EQ(log, QStringList({"[I] Installing Package [Gone]", "[E] Loading Package failed [Gone]"}));

    // Larger than 2 GiB: refused before a byte of it is read into memory
    // (the file is sparse, its directory could not even be found).
    QFile sparse(root.path() + "/packages/huge.zip");
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    // One byte more than 2 GiB, that is 2,147,483,649. Growing the file with resize sets its
    // length without writing the data.
    ASSERT_TRUE(sparse.resize((qint64(2) << 30) + 1));
    sparse.close();
    EXPECT_EQ(TPackageInstaller::CountEntries(sparse.fileName()), 0);
    EXPECT_TRUE(installer.CheckPackage(sparse.fileName()).contains("2 GiB"));
    log.clear();
    EXPECT_FALSE(installer.InstallZip(sparse.fileName(), "Huge", Progress()));
    EXPECT_EQ(log.last(), "[E] Loading Package failed [Huge]");
}

// The ready-made hostile packages of the download and installation tests.
TEST_F(PackageInstall, EveryHostilePackageIsRefused) {
    namespace BP = BadPackages;
    std::vector<std::pair<QByteArray, QByteArray>> packages;
    for (const QByteArray &name : BP::EscapingNames())
        packages.emplace_back("escaping " + name, BP::PackageWithEntry(name));
    for (const auto &[first, second] : BP::ClashingNames())
        packages.emplace_back("clash " + first + " " + second, BP::PackageWithNames(first, second));
    const QByteArray good = BP::GoodPackage({{"Help/index.htm", "new help"}, {"Template/a.htm", "new a"}});
    // The link points at the test's own root folder, so anything written through it would appear
    // in the tree compared below.
    packages.emplace_back("symbolic link", BP::SymlinkPackage(QFile::encodeName(root.path())));
    packages.emplace_back("bomb", BP::BombPackage());
    packages.emplace_back("over 4 GiB declared", BP::OverDeclaredPackage());
    packages.emplace_back("CRC", BP::CrcMismatchPackage());
    packages.emplace_back("size +7", BP::WrongSizePackage(7));
    packages.emplace_back("size -7", BP::WrongSizePackage(-7));
    packages.emplace_back("70,000 entries", BP::ManyEntriesPackage());
    packages.emplace_back("case clash", BP::CaseClashPackage());
    for (qsizetype keep : {qsizetype(-1), qsizetype(-22), good.size() / 2, qsizetype(30), qsizetype(0)})
        packages.emplace_back("truncated " + QByteArray::number(keep), BP::Truncated(good, keep));

    // The package gets a folder of its own because the trees below cover all of root, where each
    // newly written package would count as a change.
    QTemporaryDir packageDir;
    const QString zip = packageDir.path() + "/pack.zip";
    // Taken from root and not from program, so a file that escapes to the folder above is noticed
    // as well.
    const QMap<QString, QString> before = Tree(root.path());
    // The machine may already have such a file, so the test compares before and after and does not
    // demand that it be absent.
    const bool rootFileBefore = QFileInfo::exists("/x.txt");
    for (const auto &[what, bytes] : packages) {
        SCOPED_TRACE(what.toStdString());
        log.clear();
        ASSERT_TRUE(TestFiles::WriteAll(zip, bytes));
        TPackageInstaller installer(Settings());
        EXPECT_FALSE(installer.InstallZip(zip, "Pack", Progress()));
        ASSERT_FALSE(log.isEmpty());
        // Either failure line will do, since some of these packages fail at loading and others at
        // installing.
        EXPECT_TRUE(log.last().startsWith("[E] ")) << log.last().toStdString();
        EXPECT_EQ(Tree(root.path()), before);
    }
    EXPECT_EQ(QFileInfo::exists("/x.txt"), rootFileBefore);

    // The local header's name is never used: the directory's harmless name is.
    ASSERT_TRUE(TestFiles::WriteAll(zip, BP::LocalNameLiePackage()));
    TPackageInstaller installer(Settings());
    EXPECT_TRUE(installer.InstallZip(zip, "Pack", Progress()));
    EXPECT_EQ(TestFiles::ReadAll(program + "Readme.txt"), "planted\n");
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/Readme.txt"));
    // The package whose cut forms were refused above installs when whole, so it was the cutting
    // that made them fail.
    ASSERT_TRUE(TestFiles::WriteAll(zip, good));
    EXPECT_TRUE(installer.InstallZip(zip, "Pack", Progress()));
}

} // namespace
