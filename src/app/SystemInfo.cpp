#include "app/SystemInfo.h"

#include "common/FileUtils.h"
#include "common/Routines.h"
#include "common/Timers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#ifndef QOR_FILE_VERSION
#define QOR_FILE_VERSION "0.1.0.0"
#endif
#ifdef NDEBUG
#define QOR_FILE_FLAGS "0"
#else
#define QOR_FILE_FLAGS "1"
#endif

namespace {

// This executable's version block: the marker, then one "Key=Value" text in
// UTF-8 per entry, each ended by a NUL byte, the block by an empty text. It is
// the only copy of the marker in the program: the reader searches with these
// very bytes, so no second copy can be found in its place.
constexpr int kMarkerLength = 20;
[[gnu::used]] const char kVersionBlock[] =
    "\x01"
    "QOR-VERSION-BLOCK"
    "\x02\x03"
    "FileVersion=" QOR_FILE_VERSION "\0"
    "ProductVersion=" QOR_FILE_VERSION "\0"
    "FileDescription=QOR Server\0"
    "ProductName=QOR Server\0"
    "CompanyName=Tavolen\0"
    "InternalName=qor-server\0"
    "OriginalFilename=qor-server\0"
    "FileType=1\0"
    "FileFlags=" QOR_FILE_FLAGS "\0"
    "\0";
#undef QOR_FILE_FLAGS

// A block longer than this is taken as damaged.
constexpr qsizetype kMaxBlockLength = 16384;

QString FileTypeText(int code) {
    switch (code) {
    case 1:
        return QStringLiteral("Application");
    case 2:
        return QStringLiteral("DLL");
    case 3:
        return QStringLiteral("Device driver");
    case 4:
        return QStringLiteral("Font file");
    case 5:
        return QStringLiteral("Virtual device");
    case 7:
        return QStringLiteral("Static library");
    default:
        return QStringLiteral("Unknown");
    }
}

// The entries after the marker, up to the empty one. False when the block
// has no end within the limit or an entry has no "=".
bool ParseBlock(const char *begin, const char *end, QList<std::pair<QString, QString>> &entries) {
    end = std::min(end, begin + kMaxBlockLength);
    const char *p = begin;
    while (p < end) {
        const char *nul = std::find(p, end, '\0');
        if (nul == end)
            return false;
        if (nul == p)
            return true;
        const QString entry = QString::fromUtf8(p, nul - p);
        const qsizetype eq = entry.indexOf(u'=');
        if (eq <= 0)
            return false;
        entries.append({entry.left(eq), entry.mid(eq + 1)});
        p = nul + 1;
    }
    return false;
}

QString ExecutableOfThisProcess() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

// The base name of a process's executable, or empty when the process cannot
// be inspected (another user's, a kernel thread, one that just ended). An
// executable replaced or deleted while it runs reads as "name (deleted)".
QString ProcessExecutableName(const QString &procRoot, const QString &pid) {
    const QByteArray link = QFile::encodeName(procRoot + u'/' + pid + QStringLiteral("/exe"));
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target);
    if (n <= 0)
        return {};
    QString path = QFile::decodeName(QByteArray(target, n));
    static const QString deleted = QStringLiteral(" (deleted)");
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The real user id of a process: the first figure of the "Uid:" line of
// its status file; without that file, the owner of its folder. -1 when
// neither can be read.
qint64 ProcessUid(const QString &procRoot, const QString &pid) {
    QFile status(procRoot + u'/' + pid + QStringLiteral("/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (!line.startsWith("Uid:"))
                continue;
            const QList<QByteArray> figures = line.mid(4).simplified().split(' ');
            bool ok = false;
            const qint64 uid = figures.isEmpty() ? -1 : figures.first().toLongLong(&ok);
            return ok ? uid : -1;
        }
        return -1;
    }
    const uint owner = QFileInfo(procRoot + u'/' + pid).ownerId();
    return owner == uint(-2) ? -1 : qint64(owner);
}

// The running processes of the user ownUid, other than ownPid, whose
// executable has the name (upper-cased); -1 when the processes cannot be
// listed. Another user's processes are not counted: each user runs the
// program from a program folder of their own.
int CountOtherInstances(const QString &procRoot, qint64 ownPid, qint64 ownUid, const QString &upperName) {
    const QDir dir(procRoot);
    if (!dir.exists())
        return -1;
    int count = 0;
    for (const QString &entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == ownPid)
            continue;
        if (ProcessUid(procRoot, entry) != ownUid)
            continue;
        const QString name = ProcessExecutableName(procRoot, entry);
        if (!name.isEmpty() && UpperCaseUnicode(name) == upperName)
            ++count;
    }
    return count;
}

// A "Vm...:  1234 kB" value of /proc/self/status.
uint32_t StatusValueKB(const QList<QByteArray> &lines, const QByteArray &key) {
    for (const QByteArray &line : lines) {
        if (line.startsWith(key)) {
            QByteArray value = line.mid(key.size()).trimmed();
            if (value.endsWith(" kB"))
                value.chop(3);
            return value.trimmed().toUInt();
        }
    }
    return 0;
}

} // namespace

// ---- TApp_SingleInstanceLock ------------------------------------------------

TApp_SingleInstanceLock::TApp_SingleInstanceLock(const QString &fileName) : m_fileName(fileName) {}

TApp_SingleInstanceLock::~TApp_SingleInstanceLock() {
    Release();
}

QString TApp_SingleInstanceLock::DefaultFileName(const QString &programFolder) {
    return FolderWithSlash(programFolder) + QStringLiteral("QOR_SINGLE_INSTANCE_MUTEX.lock");
}

bool TApp_SingleInstanceLock::TryOnce() {
    const QByteArray path = QFile::encodeName(m_fileName);
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // A lock file another user created may be read-only for us; a read-only
    // descriptor locks as well.
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool TApp_SingleInstanceLock::Acquire(int waitMs, const IMonotonicClock &clock, const TDelayFunction &delay) {
    if (IsHeld())
        return true;
    const TStopWatch watch(clock);
    for (;;) {
        if (TryOnce())
            return true;
        if (watch.ElapsedMs() >= waitMs)
            return false;
        if (delay)
            delay(100);
        else
            DelayWithMessages(100);
    }
}

void TApp_SingleInstanceLock::Release() {
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

// ---- TInfGetVersion ---------------------------------------------------------

TInfGetVersion::TInfGetVersion(TShowError showError) : m_showError(std::move(showError)) {}

QByteArray TInfGetVersion::BlockMarker() {
    return QByteArray(kVersionBlock, kMarkerLength);
}

void TInfGetVersion::Clear() {
    BuildInfo = {};
    FileType.clear();
    CompanyName.clear();
    FileDescription.clear();
    FileVersion.clear();
    InternalName.clear();
    LegalCopyright.clear();
    LegalTrademarks.clear();
    OriginalFilename.clear();
    ProductName.clear();
    ProductVersion.clear();
    Comments.clear();
}

bool TInfGetVersion::ReadFile(const QString &fileName) {
    Clear();
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() == 0)
        return true;
    // Mapped, so that only the pages up to the block are read from disk.
    const uchar *data = file.map(0, file.size());
    if (!data)
        return false;
    const char *begin = reinterpret_cast<const char *>(data);
    const char *end = begin + file.size();
    const char *marker = std::search(begin, end,
                                     std::boyer_moore_horspool_searcher(kVersionBlock, kVersionBlock + kMarkerLength));
    if (marker == end)
        return true;

    QList<std::pair<QString, QString>> entries;
    if (!ParseBlock(marker + kMarkerLength, end, entries)) {
        if (m_showError)
            m_showError(QStringLiteral("Could not obtain version information."), QStringLiteral("Error"));
        return false;
    }

    const std::pair<const char *, QString *> texts[] = {
        {"CompanyName", &CompanyName},         {"FileDescription", &FileDescription},
        {"FileVersion", &FileVersion},         {"InternalName", &InternalName},
        {"LegalCopyright", &LegalCopyright},   {"LegalTrademarks", &LegalTrademarks},
        {"OriginalFilename", &OriginalFilename}, {"ProductName", &ProductName},
        {"ProductVersion", &ProductVersion},   {"Comments", &Comments}};
    int fileType = 0;
    int flags = 0;
    for (const auto &[key, value] : entries) {
        if (key.compare(QLatin1String("FileType"), Qt::CaseInsensitive) == 0)
            fileType = value.toInt();
        else if (key.compare(QLatin1String("FileFlags"), Qt::CaseInsensitive) == 0)
            flags = value.toInt();
        for (const auto &[name, field] : texts)
            if (key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                *field = value;
    }
    FileType = FileTypeText(fileType);
    BuildInfo.isDebug = flags & 0x1;
    BuildInfo.isPrerelease = flags & 0x2;
    BuildInfo.isPatch = flags & 0x4;
    BuildInfo.isPrivate = flags & 0x8;
    BuildInfo.isSpecial = flags & 0x20;
    return true;
}

// ---- TCore_System -----------------------------------------------------------

TCore_System::TCore_System(const QString &programFolder, const QString &executablePath)
    : m_programFolder(programFolder),
      m_executablePath(executablePath.isEmpty() ? ExecutableOfThisProcess() : executablePath) {
    ReadProgramInfo();
    m_productText = QStringLiteral("QOR Server ") + m_fileVersion;
}

void TCore_System::ReadProgramInfo() {
    m_programFolder = FolderWithSlash(m_programFolder);

    TInfGetVersion info;
    info.ReadFile(m_executablePath);
    m_fileDescription = info.FileDescription;

    const QFileInfo exe(m_executablePath);
    if (exe.exists()) {
        const QDate date = exe.lastModified().date();
        m_exeDate = QString::asprintf("%02d.%02d.%04d", date.day(), date.month(), date.year());
    } else {
        m_exeDate.clear();
    }

    m_fileVersion = info.FileVersion;
    m_majorVersion = MajorVersionOf(m_fileVersion);
}

QString TCore_System::GetDataPath(const QString &relativePath) const {
    QString path = relativePath;
    path.replace(u'\\', u'/');
    return m_programFolder + path;
}

QString TCore_System::GetFileVersionOf(const QString &fileName) {
    TInfGetVersion info;
    return info.ReadFile(fileName) ? info.FileVersion : QString();
}

QString TCore_System::MajorVersionOf(const QString &fileVersion) {
    const qsizetype dot = fileVersion.indexOf(u'.');
    return dot < 0 ? QString() : fileVersion.left(dot);
}

void TCore_System::ReadMemoryUsage() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return;
    // A procfs file reports size 0; readAll reads it to its end all the same.
    const QList<QByteArray> lines = status.readAll().split('\n');
    m_workingSetKB = StatusValueKB(lines, "VmRSS:");
    m_peakWorkingSetKB = StatusValueKB(lines, "VmHWM:");
}

uint32_t TCore_System::GetMemoryKB() {
    ReadMemoryUsage();
    return m_workingSetKB;
}

QStringList TCore_System::GetLocalAddresses() const {
    return GetLocalIpAddresses();
}

bool TCore_System::IsSingleInstance(const TCore_InstanceScan &scan) const {
    const qint64 ownPid = scan.OwnPid >= 0 ? scan.OwnPid : static_cast<qint64>(::getpid());
    const qint64 ownUid = scan.OwnUid >= 0 ? scan.OwnUid : static_cast<qint64>(::getuid());
    const QString upperName = UpperCaseUnicode(QFileInfo(m_executablePath).fileName());
    const TStopWatch watch(*scan.Clock);
    for (;;) {
        const int others = CountOtherInstances(scan.ProcRoot, ownPid, ownUid, upperName);
        if (others < 0)
            return false;
        if (others == 0)
            return true;
        if (watch.ElapsedMs() >= scan.WaitMs)
            return false;
        if (scan.Delay)
            scan.Delay(1000);
        else
            DelayWithMessages(1000);
    }
}

void TCore_System::SetCursorAll(int cursor) {
    if (!qGuiApp)
        return;
    if (cursor == crDefault) {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    } else {
        const QCursor shape(cursor == crHourGlass ? Qt::WaitCursor : Qt::ArrowCursor);
        if (QGuiApplication::overrideCursor())
            QGuiApplication::changeOverrideCursor(shape);
        else
            QGuiApplication::setOverrideCursor(shape);
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TCore_System::ShowHelpContext(int context) const {
    if (m_helpHandler)
        m_helpHandler(context);
}

bool TCore_System::PrinterExists(const QString &printerName) const {
    if (!m_printerNames)
        return false;
    return m_printerNames().contains(printerName, Qt::CaseInsensitive);
}
