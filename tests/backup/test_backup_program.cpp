// QOR Backup run as the built program: a huge data folder streamed into a
// ZIP64 archive with little memory, the exit codes and messages of a run that
// is complete, leaves files out or writes no archive, and the libraries the
// program is linked with.
//
// The program is started with fork and exec rather than QProcess so that
// wait4 reports the child's own peak memory. A child that outlives a failed
// assertion is killed by its TBackupProgram; one that outlives the test
// program is killed by the kernel (parent-death signal).

#include "HangGuard.h"
#include "ReadOnlyFiles.h"
#include "TestFiles.h"
#include "ToolRun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator64>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kProgram = QStringLiteral(QOR_PROGRAM_DIR "/Tools/Backup/qor-backup");

// How long a run over a few files may take before it counts as hanging.
constexpr int kSmallRunLimitMs = 2 * HangGuardMs;
// How long the run over the huge folder may take on a slow machine. The
// whole test stays well inside the five minutes ctest gives it.
constexpr int kHugeRunLimitMs = 180000;

// The exit status a child uses when it cannot give up the capabilities that
// let root read any file.
constexpr int kCannotDropCapabilities = 121;

// One run of a program in a child process, with standard output and error in
// files. Killed and reaped when it goes out of scope while still running.
class TChild {
public:
    TChild() = default;
    ~TChild() { Kill(); }
    TChild(const TChild &) = delete;
    TChild &operator=(const TChild &) = delete;

    // Starts the program. outputDir receives stdout.txt and stderr.txt (and
    // the private runtime folder Qt wants). withoutFileAccessOverride: the
    // child runs without the capabilities that let root read every file, so
    // that a file without read permission really refuses it.
    bool Start(const QString &program, const QStringList &arguments, const QString &outputDir,
               bool withoutFileAccessOverride, QString &why) {
        outPath_ = outputDir + u"/stdout.txt"_s;
        errPath_ = outputDir + u"/stderr.txt"_s;
        const QString runtime = outputDir + u"/runtime"_s;
        if (!QDir().mkpath(runtime) || ::chmod(QFile::encodeName(runtime).constData(), 0700) != 0) {
            why = u"the runtime folder cannot be made"_s;
            return false;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);

        // Everything the child needs is made before fork: after it, only
        // calls that are safe in the child of a threaded process.
        std::vector<QByteArray> argStore{QFile::encodeName(program)};
        for (const QString &argument : arguments)
            argStore.push_back(QFile::encodeName(argument));
        std::vector<QByteArray> envStore;
        for (const QString &entry : environment.toStringList())
            envStore.push_back(entry.toLocal8Bit());
        std::vector<char *> argv, envp;
        for (QByteArray &a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (QByteArray &e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const QByteArray out = QFile::encodeName(outPath_);
        const QByteArray err = QFile::encodeName(errPath_);
        const pid_t parent = ::getpid();

        const pid_t pid = ::fork();
        if (pid < 0) {
            why = u"fork failed"_s;
            return false;
        }
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(126);
            const int in = ::open("/dev/null", O_RDONLY);
            const int o = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0)
                ::_exit(125);
            if (withoutFileAccessOverride && ::geteuid() == 0) {
                // Out of the bounding and ambient sets, the capabilities are
                // not given back when root executes the program.
                if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0
                    || ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0
                    || ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)
                    ::_exit(kCannotDropCapabilities);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        pid_ = pid;
        return true;
    }

    // Waits until the child ended or until (checked now and then) holds;
    // false when neither happened within limitMs.
    bool Wait(int limitMs, const std::function<bool()> &until = {}) {
        const QDeadlineTimer deadline(limitMs);
        while (!Ended()) {
            if (Reap(WNOHANG))
                return true;
            if (until && until())
                return true;
            if (deadline.hasExpired())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    void Signal(int signal) {
        if (pid_ > 0 && !Ended())
            ::kill(pid_, signal);
    }
    void Kill() {
        if (pid_ > 0 && !Ended()) {
            ::kill(pid_, SIGKILL);
            Reap(0);
        }
    }

    bool Ended() const { return ended_; }
    // The exit code; -1 while running or when the child died of a signal.
    int ExitCode() const { return ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    // How the child ended, for messages.
    std::string How() const {
        if (!ended_)
            return "still running";
        if (WIFSIGNALED(status_))
            return "killed by signal " + std::to_string(WTERMSIG(status_));
        return "exit code " + std::to_string(WEXITSTATUS(status_));
    }
    // The child's peak resident memory in kilobytes (after it ended).
    long PeakRssKb() const { return usage_.ru_maxrss; }
    QString Out() const { return QString::fromLocal8Bit(TestFiles::ReadAll(outPath_)); }
    QString Err() const { return QString::fromLocal8Bit(TestFiles::ReadAll(errPath_)); }

private:
    bool Reap(int options) {
        const pid_t got = ::wait4(pid_, &status_, options, &usage_);
        if (got == pid_)
            ended_ = true;
        return ended_;
    }

    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    struct rusage usage_ {};
    QString outPath_;
    QString errPath_;
};

// What the program printed on standard error, without the notices of Qt's
// offscreen platform plugin, which have nothing to do with the run.
QString RunMessages(const QString &err) {
    QStringList lines;
    for (const QString &line : err.split(u'\n', Qt::SkipEmptyParts))
        if (!line.startsWith(u"This plugin does not support"_s))
            lines.append(line);
    return lines.join(u'\n');
}


// Python's zipfile checks every entry (testzip: each entry inflated and its
// CRC compared), then prints one line per entry: name, size, and 1 when the
// entry carries a ZIP64 extra field.
const char *const kPythonList = R"(
import struct, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
bad = z.testzip()
if bad is not None:
    print("BAD", bad)
    sys.exit(3)
for i in z.infolist():
    zip64 = 0
    extra = i.extra
    while len(extra) >= 4:
        kind, length = struct.unpack("<HH", extra[:4])
        if kind == 1:
            zip64 = 1
        extra = extra[4 + length:]
    print("%s\t%d\t%d" % (i.filename, i.file_size, zip64))
)";

struct TListedEntry {
    qint64 size = -1;
    bool zip64 = false;
};

// The entries of an archive as Python's zipfile reads them, after its check
// of every entry passed; empty with the reason in why otherwise.
std::map<QString, TListedEntry> PythonEntries(const QString &zip, QStringList &order, QString &why,
                                              int limitMs = 120000) {
    const TToolResult python = RunTool(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromUtf8(kPythonList), zip}, limitMs);
    std::map<QString, TListedEntry> entries;
    if (python.exitCode != 0) {
        why = u"zipfile: exit %1: %2"_s.arg(python.exitCode).arg(python.output.left(2000));
        return entries;
    }
    for (const QString &line : python.output.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(u'\t');
        if (parts.size() != 3) {
            why = u"unexpected line: "_s + line;
            return {};
        }
        order.append(parts[0]);
        entries[parts[0]] = {parts[1].toLongLong(), parts[2] == u"1"_s};
    }
    return entries;
}

// Archives (and partial archives) below a folder.
QStringList ArchivesBelow(const QString &folder) {
    QStringList found;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries)
        if (entry.fileName().endsWith(u".zip"_s) || entry.fileName().endsWith(u".part"_s))
            found.append(entry.fileName());
    return found;
}

// A data root (and a place for the child's output) in a temporary folder.
class BackupProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QFileInfo(kProgram).isExecutable()) << kProgram.toStdString() << " is not built";
        root_ = dir_.path() + u"/data/"_s;
        output_ = dir_.path() + u"/output"_s;
        ASSERT_TRUE(QDir().mkpath(root_));
        ASSERT_TRUE(QDir().mkpath(output_));
    }

    // Writes a file of the root and notes its size as an expected entry.
    void Put(const QString &relative, const QByteArray &bytes) {
        ASSERT_TRUE(TestFiles::WriteAll(root_ + relative, bytes)) << relative.toStdString();
        expected_[relative] = bytes.size();
    }

    QTemporaryDir dir_;
    QString root_;
    QString output_;
    std::map<QString, qint64> expected_; // entry name -> size
};

// 20,000 small files in sub-folders (a dot-folder among them), a 5 GiB sparse
// database, 160 MiB that do not compress, and the executable: the archive is
// streamed to disk, so the program's memory stays below the archive's size,
// the huge entry is stored with ZIP64 sizes, and both unzip and Python's
// zipfile read every entry back.
TEST_F(BackupProgram, HugeFolderIsStreamedIntoAZip64ArchiveWithLittleMemory) {
    if (QStorageInfo(dir_.path()).bytesAvailable() < 12LL * 1024 * 1024 * 1024)
        GTEST_SKIP() << "less than 12 GB free";
    constexpr int kSmallFiles = 20000;
    constexpr qint64 kHugeSize = 5LL * 1024 * 1024 * 1024;
    constexpr qint64 kVideoSize = 160LL * 1024 * 1024;

    Put(u"qor-server"_s, QByteArray("\x7f" "ELF not really a program", 25));
    // Config 4,000, Reports 8,000, Archiv 8,000 (1,000 of them in a dot-folder),
    // 100 files a folder, two levels deep.
    struct TSpread {
        const char *folder;
        int files;
    };
    const TSpread spread[] = {{"Config", 4000}, {"Reports", 8000}, {"Archiv", 8000}};
    int made = 0;
    for (const TSpread &s : spread) {
        for (int i = 0; i < s.files; ++i, ++made) {
            const int group = i / 100;
            QString folder = u"%1/Group%2/Sub%3"_s.arg(QLatin1StringView(s.folder)).arg(group / 10).arg(group % 10);
            if (QLatin1StringView(s.folder) == "Archiv"_L1 && group < 10)
                folder = u"Archiv/.season/Heat%1"_s.arg(group);
            // A few hundred bytes to a few KB, each file different.
            QByteArray bytes = "[Entry]\r\nNumber=" + QByteArray::number(made) + "\r\n";
            bytes += QByteArray("Lap;Time;Driver\r\n").repeated(10 + made % 200);
            Put(u"%1/file%2.ini"_s.arg(folder).arg(made, 5, 10, QChar(u'0')), bytes);
            if (HasFatalFailure())
                return;
        }
    }
    ASSERT_EQ(made, kSmallFiles);
    {
        const QString huge = root_ + u"Database/Event.db"_s;
        ASSERT_TRUE(QDir().mkpath(root_ + u"Database"_s));
        const int fd = ::open(QFile::encodeName(huge).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // A few real bytes at both ends, so the CRC check sees them.
        const bool written = ::ftruncate(fd, kHugeSize) == 0 && ::pwrite(fd, "SQLite format 3", 15, 0) == 15
                             && ::pwrite(fd, "end", 3, kHugeSize - 3) == 3;
        ::close(fd);
        ASSERT_TRUE(written);
        expected_[u"Database/Event.db"_s] = kHugeSize;
    }
    {
        // 160 MiB that deflate cannot shrink (a finish-line video, say): an
        // archive held in memory would take at least that much.
        QFile video(root_ + u"Archiv/Video/finish.mp4"_s);
        ASSERT_TRUE(QDir().mkpath(root_ + u"Archiv/Video"_s));
        ASSERT_TRUE(video.open(QIODevice::WriteOnly));
        QRandomGenerator64 generator(40);
        std::vector<quint64> chunk(1024 * 1024 / sizeof(quint64));
        for (qint64 written = 0; written < kVideoSize; written += 1024 * 1024) {
            generator.fillRange(chunk.data(), qsizetype(chunk.size()));
            ASSERT_EQ(video.write(reinterpret_cast<const char *>(chunk.data()), 1024 * 1024), 1024 * 1024);
        }
        video.close();
        expected_[u"Archiv/Video/finish.mp4"_s] = kVideoSize;
    }
    ASSERT_EQ(expected_.size(), size_t(kSmallFiles + 3));

    TChild child;
    QString why;
    ASSERT_TRUE(child.Start(kProgram, {root_}, output_, false, why)) << why.toStdString();
    ASSERT_TRUE(child.Wait(kHugeRunLimitMs)) << "qor-backup did not end within " << kHugeRunLimitMs / 1000
                                             << " s; stderr: " << child.Err().toStdString();
    ASSERT_EQ(child.ExitCode(), 0) << child.How() << "\n" << child.Err().toStdString();
    EXPECT_TRUE(RunMessages(child.Err()).isEmpty()) << child.Err().toStdString();
    std::printf("qor-backup: peak resident memory %ld kB\n", child.PeakRssKb());
    // Less than the archive (more than 160 MB) and far less than the data.
    // Under the address sanitizer freed memory is held back in quarantine
    // and every allocation carries a shadow, so its figure says nothing of
    // the program's own use.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(child.PeakRssKb(), 100 * 1024) << "peak resident memory " << child.PeakRssKb() << " kB";
#endif

    const QStringList archives = ArchivesBelow(root_ + u"Tools/Backups"_s);
    ASSERT_EQ(archives.size(), 1) << archives.join(u' ').toStdString();
    ASSERT_TRUE(archives[0].endsWith(u".zip"_s));
    const QString zip = root_ + u"Tools/Backups/"_s + archives[0];
    EXPECT_TRUE(child.Out().contains(zip)) << child.Out().toStdString();

    const TToolResult unzip = UnzipTest(zip, 240000);
    EXPECT_EQ(unzip.exitCode, 0) << unzip.output.left(2000).toStdString();
    QStringList order;
    const std::map<QString, TListedEntry> entries = PythonEntries(zip, order, why, 240000);
    ASSERT_FALSE(entries.empty()) << why.toStdString();
    EXPECT_EQ(order.size(), kSmallFiles + 3);
    EXPECT_EQ(order.value(0), u"qor-server"_s);
    for (const auto &[name, size] : expected_) {
        const auto found = entries.find(name);
        if (found == entries.end()) {
            ADD_FAILURE() << name.toStdString() << " is not in the archive";
            continue;
        }
        EXPECT_EQ(found->second.size, size) << name.toStdString();
        EXPECT_EQ(found->second.zip64, size >= 0xFFFFFFFFLL) << name.toStdString();
    }
    EXPECT_EQ(entries.size(), expected_.size());
}

// How the program ends: the exit code, where the message goes, and what is
// left in Tools/Backups. A run that is not complete may leave its result on
// the screen; once its message is on standard error, SIGTERM must end it with
// the run's exit code, as closing the result would.
TEST_F(BackupProgram, ExitCodesMessagesAndWhatIsLeft) {
    struct TCase {
        const char *name;
        // Spoils the root; returns why the case cannot be made here (skipped).
        std::function<QString(const QString &root, TReadOnlyFolder &)> spoil;
        bool withoutFileAccessOverride;
        int exitCode;
        // Texts the run's message on standard error must hold; empty: none.
        QStringList messageHas;
        // An archive holding exactly the base files is written.
        bool archive;
    };
    const QString lockedEntry = u"Config/Race/locked.ini"_s;
    const QString brokenEntry = u"Database/broken.db"_s;
    const TCase cases[] = {
        {"complete", {}, false, 0, {}, true},
        // Root may read any file: the child runs without that capability.
        {"file without read permission",
         [&](const QString &root, TReadOnlyFolder &) {
             const QString path = root + lockedEntry;
             if (!TestFiles::WriteAll(path, "secret") || ::chmod(QFile::encodeName(path).constData(), 0) != 0)
                 return u"the locked file cannot be made"_s;
             return QString();
         },
         true, 2, {lockedEntry}, true},
        // Opens, but every read fails (EIO), for root too.
        {"file whose reading fails",
         [&](const QString &root, TReadOnlyFolder &) {
             return QFile::link(u"/proc/self/mem"_s, root + brokenEntry) ? QString()
                                                                            : u"the link cannot be made"_s;
         },
         false, 2, {brokenEntry}, true},
        // The target folder cannot be made.
        {"Tools/Backups is a file",
         [](const QString &root, TReadOnlyFolder &) {
             return TestFiles::WriteAll(root + u"Tools/Backups"_s, "not a folder") ? QString()
                                                                                       : u"cannot write"_s;
         },
         false, 1, {u"No backup written"_s}, false},
        // The folder exists but refuses the archive; the older backup in it stays.
        {"Tools/Backups is read-only",
         [](const QString &root, TReadOnlyFolder &readOnly) {
             if (!TestFiles::WriteAll(root + u"Tools/Backups/010125080000.zip"_s, "older backup"))
                 return u"cannot write"_s;
             return readOnly.Set(root + u"Tools/Backups"_s) ? QString() : readOnly.Why();
         },
         false, 1, {u"No backup written"_s}, false},
    };

    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh root and output folder for each case.
        QTemporaryDir caseDir;
        ASSERT_TRUE(caseDir.isValid());
        root_ = caseDir.path() + u"/data/"_s;
        output_ = caseDir.path() + u"/output"_s;
        ASSERT_TRUE(QDir().mkpath(output_));
        expected_.clear();
        Put(u"qor-server"_s, "program");
        Put(u"Config/RaceConfig.ini"_s, "[Race]\r\nName=Spring Cup\r\n");
        Put(u"Config/Race/x.ini"_s, "x");
        Put(u"Database/small.txt"_s, QByteArray("lap;time\r\n").repeated(50));
        Put(u"Reports/index.html"_s, "<html></html>");
        ASSERT_FALSE(HasFatalFailure());

        TReadOnlyFolder readOnly;
        if (c.spoil) {
            const QString skip = c.spoil(root_, readOnly);
            if (!skip.isEmpty()) {
                std::printf("[  SKIPPED ] case \"%s\": %s\n", c.name, qPrintable(skip));
                continue;
            }
        }
        if (c.withoutFileAccessOverride) {
            // Make sure the locked file really refuses a reader without the
            // capabilities; otherwise the case cannot be made here.
            TChild probe;
            QString why;
            QTemporaryDir probeOut;
            ASSERT_TRUE(probe.Start(u"/bin/cat"_s, {root_ + lockedEntry}, probeOut.path(), true, why)) << why.toStdString();
            ASSERT_TRUE(probe.Wait(HangGuardMs));
            if (probe.ExitCode() == kCannotDropCapabilities || probe.ExitCode() == 0) {
                std::printf("[  SKIPPED ] case \"%s\": a file without read permission can still be read\n", c.name);
                continue;
            }
        }

        TChild child;
        QString why;
        ASSERT_TRUE(child.Start(kProgram, {root_}, output_, c.withoutFileAccessOverride, why)) << why.toStdString();
        const auto messageShown = [&] {
            if (c.messageHas.isEmpty())
                return false;
            const QString err = child.Err();
            for (const QString &text : c.messageHas)
                if (!err.contains(text))
                    return false;
            return true;
        };
        const bool settled = child.Wait(kSmallRunLimitMs, messageShown);
        if (settled && !child.Ended()) {
            // The result is on the screen; the signal ends the program.
            child.Signal(SIGTERM);
            child.Wait(HangGuardMs);
        }
        ASSERT_TRUE(child.Ended()) << "qor-backup did not end"
                                   << (settled ? " after SIGTERM" : " and printed no message on stderr")
                                   << " within the time allowed; stdout: " << child.Out().toStdString()
                                   << "; stderr: " << child.Err().toStdString();
        EXPECT_EQ(child.ExitCode(), c.exitCode) << child.How() << "\n" << child.Err().toStdString();

        const QString messages = RunMessages(child.Err());
        const QString backups = root_ + u"Tools/Backups"_s;
        if (c.messageHas.isEmpty()) {
            EXPECT_TRUE(messages.isEmpty()) << messages.toStdString();
            EXPECT_TRUE(child.Out().startsWith(u"Backup written to "_s + backups + u'/')) << child.Out().toStdString();
        } else {
            for (const QString &text : c.messageHas)
                EXPECT_TRUE(messages.contains(text)) << text.toStdString() << " not in: " << messages.toStdString();
        }

        if (c.archive) {
            const QStringList archives = ArchivesBelow(backups);
            ASSERT_EQ(archives.size(), 1) << archives.join(u' ').toStdString();
            ASSERT_TRUE(archives[0].endsWith(u".zip"_s)) << archives[0].toStdString();
            const QString zip = backups + u'/' + archives[0];
            EXPECT_TRUE(messages.contains(zip) || child.Out().contains(zip)) << "the message does not name " << zip.toStdString();
            const TToolResult unzip = UnzipTest(zip);
            EXPECT_EQ(unzip.exitCode, 0) << unzip.output.toStdString();
            QStringList order;
            const std::map<QString, TListedEntry> entries = PythonEntries(zip, order, why);
            ASSERT_FALSE(entries.empty()) << why.toStdString();
            std::map<QString, qint64> sizes;
            for (const auto &[name, entry] : entries)
                sizes[name] = entry.size;
            EXPECT_EQ(sizes, expected_);
            EXPECT_EQ(order.size(), qsizetype(expected_.size()));
        } else if (QFileInfo(backups).isDir()) {
            // Only the older backup, as it was; nothing new, nothing partial.
            EXPECT_EQ(ArchivesBelow(backups), QStringList{u"010125080000.zip"_s});
            EXPECT_EQ(TestFiles::ReadAll(backups + u"/010125080000.zip"_s), QByteArray("older backup"));
        } else {
            EXPECT_EQ(TestFiles::ReadAll(backups), QByteArray("not a folder"));
            EXPECT_TRUE(ArchivesBelow(root_ + u"Tools"_s).isEmpty()) << ArchivesBelow(root_ + u"Tools"_s).join(u' ').toStdString();
        }
        readOnly.Release();
        // The locked file must be removable by the temporary folder.
        ::chmod(QFile::encodeName(root_ + lockedEntry).constData(), 0600);
    }
}

// QOR Backup is a small program of its own: neither it nor any library
// below it may bring in the server library. The build lists the link
// libraries of the program and of every library target below it.
TEST(BackupProgramLinks, NeverTheServerLibrary) {
    const QString listing = QString::fromUtf8(TestFiles::ReadAll(QStringLiteral(QOR_BACKUP_LINK_LIBRARIES)));
    std::map<QString, QStringList> libraries;
    for (const QString &line : listing.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype tab = line.indexOf(u'\t');
        ASSERT_GT(tab, 0) << line.toStdString();
        libraries[line.left(tab)] = line.mid(tab + 1).split(u';', Qt::SkipEmptyParts);
    }
    // The listing really follows the program down to its libraries.
    ASSERT_TRUE(libraries.count(u"qor-backup"_s)) << listing.toStdString();
    EXPECT_TRUE(libraries[u"qor-backup"_s].contains(u"qor_backup_lib"_s)) << listing.toStdString();
    ASSERT_TRUE(libraries.count(u"qor_backup_lib"_s)) << listing.toStdString();
    EXPECT_TRUE(libraries[u"qor_backup_lib"_s].contains(u"qor_files"_s)) << listing.toStdString();
    EXPECT_TRUE(libraries.count(u"qor_files"_s)) << listing.toStdString();
    for (const auto &[target, linked] : libraries) {
        EXPECT_NE(target, u"qor_server_lib"_s) << "reached through the libraries of qor-backup";
        for (const QString &library : linked)
            EXPECT_FALSE(library.contains(u"qor_server_lib"_s)) << target.toStdString() << " links " << library.toStdString();
    }
}

} // namespace
