#include "platform/LogFile.h"
#include "common/FileUtils.h"

#include "common/TextCodec.h"

#include <QDir>
#include <QFileInfo>

namespace {

TCore_LogClock ClockOrNow(TCore_LogClock clock)
{
    if (clock)
        return clock;
    return [] { return QDateTime::currentDateTime(); };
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

void TCore_Logfile::WriteInfo(const QString &text)
{
    WriteLine(text, lkInfo);
}

void TCore_Logfile::WriteLine(const QString &text, int lineKind)
{
    // An unknown kind writes nothing, so it must not create an empty file either.
    if (LineMark(lineKind).isEmpty())
        return;
    std::lock_guard guard(m_lock);
    if (!Open())
        return;
    // A failed write closes the file, so the next line opens it afresh.
    if (!FormatLine(text, lineKind) || !m_keepOpen)
        Close();
}

void TCore_Logfile::WriteBytes(const QByteArray &bytes, int lineKind, bool asHex)
{
    // Latin-1 gives every character the code of its byte, as the hex form
    // needs; the raw form decodes as Windows-1252 so that writing the line
    // gives back exactly these bytes.
    WriteLine(asHex ? BytesToHex(QString::fromLatin1(bytes)) : TextCodec::FromCp1252(bytes),
              lineKind);
}

bool TCore_Logfile::FormatLine(const QString &text, int lineKind)
{
    const QString mark = LineMark(lineKind);
    if (mark.isEmpty())
        return false;
    std::lock_guard guard(m_lock);
    if (!m_open)
        return false;
    const QString line = TimeStamp(m_clock()) + u' ' + mark + u' ' + text + QStringLiteral("\r\n");
    const QByteArray bytes = TextCodec::ToCp1252(line);
    // The file is unbuffered: the line goes out in one write, so a kept-open
    // log loses nothing in a crash and lines of two log objects on the same
    // file never mix.
    return m_file.write(bytes) == bytes.size();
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
    return true;
}

bool TCore_Logfile::Close()
{
    std::lock_guard guard(m_lock);
    if (m_open)
        m_file.close();
    m_open = false;
    return true;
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
