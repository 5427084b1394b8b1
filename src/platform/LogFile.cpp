#include "platform/LogFile.h"
#include "common/FileUtils.h"

#include "common/Clock.h"
#include "common/TextCodec.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

TCore_LogClock ClockOrNow(TCore_LogClock clock)
{
    if (clock)
        return clock;
    return [] { return QDateTime::currentDateTime(); };
}

// The length of a time stamp, and what a line holds besides its text: the
// time stamp, " [I] " and CR LF.
constexpr int64_t TimeStampLength = 18;
constexpr int64_t LineFrameBytes = TimeStampLength + 5 + 2;

// How many units of text (scale bytes each in the file) a line may hold in
// roomBytes; -1 when not even an empty line fits.
int64_t TextRoom(int64_t roomBytes, int scale)
{
    return roomBytes < LineFrameBytes ? -1 : (roomBytes - LineFrameBytes) / scale;
}

// "ddmmyyyyhhnnss.zzz"; asprintf formats the same in every locale.
QString TimeStamp(const QDateTime &moment)
{
    const QDate d = moment.date();
    const QTime t = moment.time();
    return QString::asprintf("%02d%02d%04d%02d%02d%02d.%03d", d.day(), d.month(), d.year(),
                             t.hour(), t.minute(), t.second(), t.msec());
}

QString LineMark(int lineKind)
{
    switch (lineKind) {
    case lkInfo: return QStringLiteral("[I]");
    case lkError: return QStringLiteral("[E]");
    case lkReceived: return QStringLiteral("[<]");
    case lkSent: return QStringLiteral("[>]");
    default: return {};
    }
}

} // namespace

// ---------------------------------------------------------------- TCore_Logfile

TCore_Logfile::TCore_Logfile(const QString &fileName, TCore_LogClock clock)
    : m_fileName(fileName),
      m_folder(QFileInfo(fileName).path()),
      m_clock(ClockOrNow(std::move(clock)))
{
    m_file.setFileName(m_fileName);
    Reset();
}

TCore_Logfile::~TCore_Logfile()
{
    Close();
}

void TCore_Logfile::Reset()
{
    std::lock_guard guard(m_lock);
    Close();
    m_logId = -1;
    m_keepOpen = false;
    QDir().mkpath(m_folder);
}

void TCore_Logfile::SetLimits(const TCore_LogLimits &limits, const IMonotonicClock &clock)
{
    std::lock_guard guard(m_lock);
    m_limits = limits;
    m_budgetClock = &clock;
    m_budgetStarted = false;
    m_budgetSpent = 0;
}

TCore_LogLimits TCore_Logfile::Limits() const
{
    std::lock_guard guard(m_lock);
    return m_limits;
}

int64_t TCore_Logfile::BytesLeftOut() const
{
    std::lock_guard guard(m_lock);
    return m_leftOut;
}

void TCore_Logfile::WriteInfo(const QString &text)
{
    WriteLine(text, lkInfo);
}

void TCore_Logfile::WriteLine(const QString &text, int lineKind)
{
    // The time stamp and the mark are ASCII, so converting the text alone
    // gives the same bytes as converting the whole line.
    if (!LineMark(lineKind).isEmpty())
        WriteEntry(TextCodec::ToCp1252(text), lineKind, 1);
}

void TCore_Logfile::WriteBytes(const QByteArray &bytes, int lineKind, bool asHex)
{
    // Raw bytes go to the file as they are, which is what writing their
    // Windows-1252 text would give; hexadecimal is two digits a byte.
    WriteEntry(bytes, lineKind, asHex ? 2 : 1);
}

int64_t TCore_Logfile::LineBytes(int64_t textBytes)
{
    return LineFrameBytes + textBytes;
}

void TCore_Logfile::WriteEntry(const QByteArray &payload, int lineKind, int scale)
{
    // An unknown kind writes nothing, so it must not create an empty file either.
    if (LineMark(lineKind).isEmpty())
        return;
    std::lock_guard guard(m_lock);
    const bool limited = m_limits.BytesPerSecond > 0 || m_limits.MaxFileBytes > 0;
    const int64_t size = payload.size();
    int64_t keep = size;
    if (limited) {
        if (m_sizeLimitReached) {
            m_leftOut += size;
            return;
        }
        if (m_limits.BytesPerSecond > 0) {
            const int64_t now = m_budgetClock->NowMs();
            if (!m_budgetStarted || now - m_budgetStartMs >= BudgetWindowMs) {
                m_budgetStarted = true;
                m_budgetStartMs = now;
                m_budgetSpent = 0;
            }
            keep = std::min(keep, TextRoom(m_limits.BytesPerSecond - m_budgetSpent, scale));
            // Spent: counted, neither formatted nor near the file.
            if (keep < 0 || (keep == 0 && size > 0)) {
                m_leftOut += size;
                m_leftOutUntold += size;
                return;
            }
        }
    }
    if (!Open())
        return;
    bool sizeLimitReached = false;
    if (limited && m_limits.MaxFileBytes > 0) {
        const int64_t room = TextRoom(m_limits.MaxFileBytes - NoteReserveBytes - m_fileSize, scale);
        if (room < keep) {
            keep = room;
            sizeLimitReached = true;
        }
    }
    bool written = true;
    if (keep > 0 || (keep == 0 && size == 0)) {
        // Logging resumes: first the note of what was left out before.
        if (limited)
            WriteLeftOutNote();
        const QByteArray text = payload.left(keep);
        written = WriteFileLine(scale == 2 ? text.toHex().toUpper() : text, lineKind);
        m_budgetSpent += LineBytes(keep * scale);
    }
    if (limited) {
        const int64_t leftOut = size - std::max<int64_t>(keep, 0);
        m_leftOut += leftOut;
        m_leftOutUntold += leftOut;
    }
    if (sizeLimitReached)
        ReachSizeLimit();
    // A failed write closes the file, so the next line opens it afresh.
    if (!written || !m_keepOpen)
        CloseFile();
}

bool TCore_Logfile::FormatLine(const QString &text, int lineKind)
{
    std::lock_guard guard(m_lock);
    return WriteFileLine(TextCodec::ToCp1252(text), lineKind);
}

bool TCore_Logfile::WriteFileLine(const QByteArray &text, int lineKind)
{
    const QString mark = LineMark(lineKind);
    if (mark.isEmpty() || !m_open)
        return false;
    QByteArray line;
    line.reserve(LineBytes(text.size()));
    line += TimeStamp(m_clock()).toLatin1();
    line += ' ';
    line += mark.toLatin1();
    line += ' ';
    line += text;
    line += "\r\n";
    // The file is unbuffered: the line goes out in one write, so a kept-open
    // log loses nothing in a crash and lines of two log objects on the same
    // file never mix.
    const qint64 written = m_file.write(line);
    if (written > 0)
        m_fileSize += written;
    return written == line.size();
}

void TCore_Logfile::WriteLeftOutNote()
{
    if (m_leftOutUntold <= 0)
        return;
    QString note = QStringLiteral("%1 bytes left out").arg(m_leftOutUntold);
    if (m_limits.BytesPerSecond > 0)
        note += QStringLiteral(" (the log takes at most %1 bytes a second)").arg(m_limits.BytesPerSecond);
    const QByteArray text = note.toLatin1();
    if (m_limits.MaxFileBytes > 0 && m_fileSize + LineBytes(text.size()) > m_limits.MaxFileBytes)
        return;
    if (WriteFileLine(text, lkInfo))
        m_leftOutUntold = 0;
}

void TCore_Logfile::ReachSizeLimit()
{
    WriteLeftOutNote();
    const QByteArray text = QStringLiteral("The file reached its size limit of %1 bytes: nothing more is written to it")
                                .arg(m_limits.MaxFileBytes)
                                .toLatin1();
    if (m_fileSize + LineBytes(text.size()) <= m_limits.MaxFileBytes)
        WriteFileLine(text, lkInfo);
    m_sizeLimitReached = true;
}

bool TCore_Logfile::Open()
{
    std::lock_guard guard(m_lock);
    if (m_open)
        return true;
    const auto mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
    // The folder was made with the log; should it have gone since (or failed
    // to be made then), make it again rather than lose every further line.
    if (!m_file.open(mode) && !(QDir().mkpath(m_folder) && m_file.open(mode))) {
        m_file.close();
        return false;
    }
    m_open = true;
    m_fileSize = m_file.size();
    return true;
}

bool TCore_Logfile::Close()
{
    std::lock_guard guard(m_lock);
    // What was left out since the last line is told before the file closes.
    if (m_leftOutUntold > 0 && !m_sizeLimitReached && Open())
        WriteLeftOutNote();
    CloseFile();
    return true;
}

void TCore_Logfile::CloseFile()
{
    if (m_open)
        m_file.close();
    m_open = false;
}

QString TCore_Logfile::BytesToHex(const QString &text)
{
    QString hex;
    hex.reserve(text.size() * 2);
    for (const QChar c : text)
        hex += QString::asprintf("%02X", static_cast<unsigned>(c.unicode()));
    return hex;
}

bool TCore_Logfile::IsOpen() const
{
    std::lock_guard guard(m_lock);
    return m_open;
}

bool TCore_Logfile::KeepOpen() const
{
    std::lock_guard guard(m_lock);
    return m_keepOpen;
}

void TCore_Logfile::SetKeepOpen(bool keepOpen)
{
    std::lock_guard guard(m_lock);
    m_keepOpen = keepOpen;
    if (!keepOpen)
        Close();
}

int32_t TCore_Logfile::LogId() const
{
    return m_logId;
}

void TCore_Logfile::SetLogId(int32_t logId)
{
    m_logId = logId;
}

// ------------------------------------------------------------- TCore_LogManager

TCore_LogManager::TCore_LogManager(const QString &programFolder, TCore_LogClock clock)
    : m_programFolder(FolderWithSlash(programFolder)),
      m_clock(ClockOrNow(std::move(clock)))
{
}

TCore_LogManager::~TCore_LogManager() = default;

TCore_Logfile *TCore_LogManager::GetLog(int32_t logId, int nameMode)
{
    std::lock_guard guard(m_lock);
    if (TCore_Logfile *log = FindLocked(logId))
        return log;
    return AppendLocked(m_programFolder + GetFolder(logId) + GetFileName(nameMode), logId, false);
}

void TCore_LogManager::WriteLog(int32_t logId, const QString &text, int lineKind)
{
    WriteLogEx(logId, IsPerRunLog(logId) ? nmPerRun : nmDaily, text, lineKind);
}

void TCore_LogManager::WriteLogEx(int32_t logId, int nameMode, const QString &text, int lineKind)
{
    // The manager's lock is held only to find the log; the line is written
    // under the log's own lock, so logs do not wait for one another.
    GetLog(logId, nameMode)->WriteLine(text, lineKind);
}

TCore_Logfile *TCore_LogManager::AddCustomLog(const QString &folder, bool keepOpen, int nameMode)
{
    const QString relative = FolderWithSlash(folder);
    std::lock_guard guard(m_lock);
    return AppendLocked(m_programFolder + relative + GetFileName(nameMode), ++m_idCounter, keepOpen);
}

bool TCore_LogManager::IsPerRunLog(int32_t logId)
{
    return logId == ImportLogId || logId == ExportLogId;
}

QString TCore_LogManager::GetFolder(int32_t logId)
{
    switch (logId) {
    case SystemLogId: return QStringLiteral("Logfile/System/");
    case AuditLogId: return QStringLiteral("Logfile/Audit/");
    case DebugLogId: return QStringLiteral("Logfile/Debug/");
    case ImportLogId: return QStringLiteral("Logfile/Import/");
    case ExportLogId: return QStringLiteral("Logfile/Export/");
    case ChipCardLogId: return QStringLiteral("Logfile/ChipCard/");
    default: return QStringLiteral("Logfile/");
    }
}

QString TCore_LogManager::GetFileName(int nameMode) const
{
    const QDateTime now = m_clock();
    const QDate d = now.date();
    QString moment = QString::asprintf("%02d-%02d-%04d", d.day(), d.month(), d.year());
    if (nameMode == nmPerRun) {
        const QTime t = now.time();
        moment += QString::asprintf(" %02d.%02d.%02d", t.hour(), t.minute(), t.second());
    }
    return QStringLiteral("LogFile [") + moment + QStringLiteral("].log");
}

TCore_Logfile *TCore_LogManager::FindById(int32_t logId) const
{
    std::lock_guard guard(m_lock);
    return FindLocked(logId);
}

int TCore_LogManager::Count() const
{
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_logs.size());
}

TCore_Logfile *TCore_LogManager::Item(int index) const
{
    std::lock_guard guard(m_lock);
    if (index < 0 || index >= static_cast<int>(m_logs.size()))
        return nullptr;
    return m_logs[static_cast<size_t>(index)].get();
}

TCore_Logfile *TCore_LogManager::FindLocked(int32_t logId) const
{
    for (const auto &log : m_logs)
        if (log->LogId() == logId)
            return log.get();
    return nullptr;
}

TCore_Logfile *TCore_LogManager::AppendLocked(const QString &fileName, int32_t logId, bool keepOpen)
{
    auto log = std::make_unique<TCore_Logfile>(fileName, m_clock);
    log->SetLogId(logId);
    log->SetKeepOpen(keepOpen);
    m_logs.push_back(std::move(log));
    return m_logs.back().get();
}
