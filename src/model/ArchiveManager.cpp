#include "model/ArchiveManager.h"

#include "common/ArchiveLimits.h"
#include "common/FileUtils.h"
#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "common/ZipArchive.h"
#include "common/ZipWriter.h"
#include "database/ErrorCause.h"
#include "database/Schema.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Event.h"
#include "model/RaceServices.h"
#include "platform/SystemMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace {

const QString kArchiveManagerTitle = QStringLiteral("Archive Manager");
const QString kArchiveEmpty = QStringLiteral("Archive is empty!");
const QString kNotFoundFallback = QStringLiteral("Archive %s does not exist!");
const QString kUnreadable = QStringLiteral("Archive %s holds no readable event database!");
const QString kTooLarge = QStringLiteral("Archive %s holds an event database of %s MB, more than an event database may "
                                         "be (%s MB); it was not loaded.");
const QString kDiskFull = QStringLiteral("The disk is full: the folder %s has no room for the event database of "
                                         "archive %s (%s MB); it was not loaded.");
const QString kCannotWrite = QStringLiteral("The event database of archive %s cannot be written into the folder %s "
                                            "(%s); it was not loaded.");
const QString kCopyDiskFull = QStringLiteral("The disk is full: the folder %s has no room for the copy of the event "
                                             "database that the archive of the event is made from; the event stays "
                                             "open, its race data unchanged.");
const QString kArchiveDiskFull = QStringLiteral("The disk is full: the folder %s has no room for the archive %s (of an "
                                                "event database of %s MB); "
                                                "the event stays open, its race data unchanged.");
const QString kReopenDiskFull = QStringLiteral("The disk is full: the folder %s has no room to open the database "
                                               "again. Make room on the disk and start the program again.");
const QString kMixedEvents = QStringLiteral("Archive %s holds the race data of the event \"%s\" together with those of "
                                            "another event (%s); it was not loaded, and the archive was left as it is.");
const QString kOtherEvent = QStringLiteral("Archive %s holds the race data of another event (%s), not of the event "
                                           "\"%s\"; it was not loaded.");

// A database file of our own, removed with the files SQLite may leave
// beside it (a journal that a write cut short by a full disk keeps) when
// the scope ends, whatever happened in it.
class TScratchFile {
public:
    explicit TScratchFile(QString path) : m_path(std::move(path)) { Remove(); }
    ~TScratchFile() { Remove(); }
    TScratchFile(const TScratchFile &) = delete;
    TScratchFile &operator=(const TScratchFile &) = delete;
    const QString &Path() const { return m_path; }

private:
    void Remove() const
    {
        QFile::remove(m_path);
        for (const char *suffix : {"-journal", "-wal", "-shm"})
            QFile::remove(m_path + QLatin1String(suffix));
    }

    QString m_path;
};

// A rename reaches the disk with its folder.
void SyncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool HasFolderPart(const QString &name)
{
    return name.contains(u'/') || name.contains(u'\\');
}

// Bytes as megabytes with one decimal, the same in every locale.
QString Megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / double(1 << 20), 'f', 1);
}

// True for a database error that a full disk (or quota) caused: the
// connection calls it so (DescribeSqliteError).
bool IsDiskFull(const QString &error)
{
    return error.contains(QStringLiteral("the disk is full"));
}

bool IsDiskFull(const std::exception &error)
{
    return IsDiskFull(QString::fromUtf8(error.what()));
}

// The events whose race data the event database holds: every event key
// that a row of an event table with an event column (section_data,
// participant, linkup, timetable) names, ascending; 0 and NULL name none.
QList<int64_t> EventKeysIn(TSqliteDb &db)
{
    QList<int64_t> keys;
    for (const QString &table : Schema::EventTableNames()) {
        if (!db.HasTable(QStringLiteral("main"), table))
            continue;
        TSqliteStatement column = db.Prepare(QStringLiteral("SELECT 1 FROM pragma_table_info(?1) WHERE name = 'event_id'"));
        column.BindText(1, table);
        if (!column.Step())
            continue;
        TSqliteStatement rows = db.Prepare(QStringLiteral(R"(SELECT DISTINCT "event_id" FROM "main".)") + QuoteIdentifier(table)
                                           + QStringLiteral(R"( WHERE coalesce("event_id", 0) <> 0)"));
        while (rows.Step()) {
            const int64_t key = rows.ColumnInt(0);
            if (!keys.contains(key))
                keys << key;
        }
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

TCore_ArchiveManager::TCore_ArchiveManager(const QString &programFolder, TNexus_ServerEngine &engine,
                                           TQOR_EventList &events)
    : m_programFolder(FolderWithSlash(programFolder)), m_engine(engine), m_events(events),
      m_maxEventDatabaseSize(ArchiveLimits::kMaxEventDatabaseSize)
{
    SetDatabaseSwitch({}, {});
}

void TCore_ArchiveManager::SetDatabaseSwitch(TDatabaseSwitch close, TDatabaseSwitch open)
{
    // Without the core's own: the engine directly, every table with it.
    const auto engineSwitch = [&engine = m_engine](bool opening) {
        return TDatabaseSwitch([&engine, opening] {
            try {
                opening ? engine.Open(true) : engine.Close(true);
                return true;
            } catch (const std::exception &) {
                return false;
            }
        });
    };
    m_closeDatabase = close ? std::move(close) : engineSwitch(false);
    m_openDatabase = open ? std::move(open) : engineSwitch(true);
}

QString TCore_ArchiveManager::GetArchiveFolder() const
{
    return m_programFolder + QStringLiteral("Archiv/");
}

QString TCore_ArchiveManager::PreparedEventFile() const
{
    return m_engine.GetEventDatabasePath() + QStringLiteral(".new");
}

void TCore_ArchiveManager::RemoveLeftovers() const
{
    // The event database a reset or restore prepared (with the journal its
    // check may leave, and the unfinished file of its extraction), the
    // copies an archive is made from with their journals, and unfinished
    // archives.
    const QString prepared = PreparedEventFile();
    const QFileInfo info(prepared);
    QStringList files = {prepared};
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        files << prepared + QLatin1String(suffix);
    const QDir database(info.absolutePath());
    for (const QString &name :
         database.entryList({QStringLiteral(".") + info.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden))
        files << database.filePath(name);
    const QDir temp(m_programFolder + QStringLiteral("Temp/"));
    for (const QString &name : temp.entryList({QStringLiteral("archive-*.db"), QStringLiteral("archive-*.db-*")},
                                              QDir::Files | QDir::Hidden))
        files << temp.filePath(name);
    // An archive whose writing was cut short.
    const QDir archives(GetArchiveFolder());
    for (const QString &name : archives.entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden))
        files << archives.filePath(name);
    for (const QString &file : files)
        QFile::remove(file);
}

void TCore_ArchiveManager::ShowStep(int step, int pauseMs) const
{
    if (OnStep)
        OnStep(step, pauseMs);
}

void TCore_ArchiveManager::PostError(const QString &text) const
{
    if (ICore_SystemMessages *messages = RaceServices().SystemMessages())
        messages->PostText(smError, kArchiveManagerTitle, text);
}

bool TCore_ArchiveManager::Fail(const QString &file, const QString &cause)
{
    // What follows the first failure (opening the database again) says
    // less about it.
    if (m_lastError.isEmpty())
        m_lastError = QDir::toNativeSeparators(file) + QStringLiteral(": ") + cause;
    return false;
}

QString TCore_ArchiveManager::DatabaseCause(const std::exception &error) const
{
    const TSqliteDb &db = m_engine.GetDatabase();
    return PlainErrorCause(QString::fromUtf8(error.what()),
                           {db.FileLabelOf(QStringLiteral("main")), db.FileLabelOf(Schema::kEventSchema)});
}

bool TCore_ArchiveManager::HasOpenEvent() const
{
    return m_events.FindFirstNotArchived() != nullptr;
}

// ---- Jobs ---------------------------------------------------------------------

bool TCore_ArchiveManager::Process(TQOR_Event *event, int mode)
{
    using namespace ArchiveStep;
    bool result = true;
    switch (mode) {
    case ArchiveMode::kArchiveEvent:
        if (!event)
            break;
        ShowStep(kSaving, kStepMs);
        if (!ArchiveEvent(*event))
            return false;
        ShowStep(kClearing, kStepMs);
        result = ResetEventTables();
        ShowStep(kFinalizing, kFinalMs);
        break;
    case ArchiveMode::kArchiveOpenEvent:
        if (!ArchiveOpenEvent())
            return false;
        ShowStep(kClearing, kStepMs);
        result = ResetEventTables();
        ShowStep(kFinalizing, kFinalMs);
        break;
    case ArchiveMode::kOpenArchived: {
        if (!event || !event->IsArchived())
            break;
        // The chosen event's archive is read and checked before anything
        // changes: while it cannot come back, the open event stays open.
        // The open event's archive is written next, and only then is the
        // live database replaced. A failure after that (the flag, the
        // migrations) puts the open event back from the archive just
        // written, and the chosen event stays archived at the version its
        // archive holds. So the job succeeds whole or leaves both events as
        // they were; only a database that does not open again, or an open
        // event that cannot be put back, leaves that one archived, its race
        // data in its archive.
        m_lastError.clear();
        if (event->GetForeignKey() == 0)
            return Fail(GetArchiveFolder(), QStringLiteral("the event \"%1\" has no f_key to name its archive")
                                                .arg(event->GetEventName()));
        const QString name = event->GetFKeyText();
        TScratchFile prepared(PreparedEventFile());
        if (!ExtractArchive(name, prepared.Path(), event))
            return Fail(GetArchivePath(name), QStringLiteral("the archive is missing or holds no readable event database"));
        // The live file is replaced once the prepared one is gone.
        const auto swapIn = [this](const QString &file, bool &replaced) {
            const bool done = SwapInEventFile(file);
            replaced = !QFileInfo::exists(file);
            return done;
        };
        std::vector<TQOR_Event *> archived;
        const auto unflagArchived = [this, &archived] {
            bool all = true;
            for (TQOR_Event *open : archived)
                all = SetArchivedFlag(*open, false) && all;
            return all;
        };

        if (HasOpenEvent()) {
            ShowStep(kSaving, kStepMs);
            while (TQOR_Event *open = m_events.FindFirstNotArchived()) {
                if (open->GetForeignKey() == 0) {
                    Fail(GetArchiveFolder(), QStringLiteral("the event \"%1\" has no f_key to name its archive")
                                                 .arg(open->GetEventName()));
                    unflagArchived();
                    return false;
                }
                if (!WriteArchive(open->GetFKeyText()) || !SetArchivedFlag(*open, true)) {
                    // Nothing was replaced: the live data are theirs still.
                    unflagArchived();
                    return false;
                }
                archived.push_back(open);
            }
        }

        ShowStep(kLoading, kStepMs);
        bool replaced = false;
        if (!swapIn(prepared.Path(), replaced)) {
            // A database that did not open again cannot be mended here.
            if (!replaced)
                unflagArchived();
            return false;
        }
        const int version = event->GetVersion();
        if (SetArchivedFlag(*event, false)) {
            if (!m_eventUpdate || m_eventUpdate(*event)) {
                ShowStep(kFinalizing, kFinalMs);
                return true;
            }
            Fail(m_engine.GetEventDatabasePath(),
                 QStringLiteral("the race data of the event \"%1\" could not be brought up to date")
                     .arg(event->GetEventName()));
            // Archived again, at the version its archive holds.
            event->SetVersion(version);
            // Should that fail, it stays open with its data, and the events
            // open before keep their archives.
            if (!SetArchivedFlag(*event, true))
                return false;
        }
        // Each archive just written holds the whole live database as it was.
        if (!archived.empty()) {
            TScratchFile back(PreparedEventFile());
            bool backReplaced = false;
            if (ExtractArchive(archived.front()->GetFKeyText(), back.Path()) && swapIn(back.Path(), backReplaced))
                unflagArchived();
        }
        return false;
    }
    default:
        break;
    }
    return result;
}

// As a rule one event is open. Should there be more, the live database
// holds the race data of each of them, and each gets its archive of it
// before the database may be replaced.
bool TCore_ArchiveManager::ArchiveOpenEvent()
{
    if (!HasOpenEvent())
        return true;
    ShowStep(ArchiveStep::kSaving, ArchiveStep::kStepMs);
    while (TQOR_Event *open = m_events.FindFirstNotArchived()) {
        if (!ArchiveEvent(*open))
            return false;
    }
    return true;
}

bool TCore_ArchiveManager::ArchiveEvent(TQOR_Event &event)
{
    m_lastError.clear();
    if (event.IsArchived())
        return true;
    // Events without f_key would all share one archive file.
    if (event.GetForeignKey() == 0)
        return Fail(GetArchiveFolder(), QStringLiteral("the event \"%1\" has no f_key to name its archive")
                                            .arg(event.GetEventName()));
    return WriteArchive(event.GetFKeyText()) && SetArchivedFlag(event, true);
}

bool TCore_ArchiveManager::RestoreEvent(TQOR_Event &event)
{
    m_lastError.clear();
    if (!event.IsArchived())
        return true;
    const TQOR_Event *open = m_events.FindFirstNotArchived();
    if (open && open->GetKey() != event.GetKey())
        return false;
    if (event.GetForeignKey() == 0)
        return false;
    TScratchFile prepared(PreparedEventFile());
    if (!ExtractArchive(event.GetFKeyText(), prepared.Path(), &event) || !SwapInEventFile(prepared.Path()))
        return false;
    if (!SetArchivedFlag(event, false))
        return false;
    return !m_eventUpdate || m_eventUpdate(event);
}

bool TCore_ArchiveManager::ResetEventTables()
{
    m_lastError.clear();
    // The live database is the only place of an open event's race data.
    if (HasOpenEvent())
        return Fail(m_engine.GetEventDatabasePath(), QStringLiteral("an event that is not archived is open"));
    TScratchFile prepared(PreparedEventFile());
    return PrepareEventFile(prepared.Path()) && SwapInEventFile(prepared.Path());
}

bool TCore_ArchiveManager::SetArchivedFlag(TQOR_Event &event, bool archived)
{
    event.SetArchived(archived);
    const QString file = m_engine.GetDatabase().GetPath();
    try {
        if (!event.Update()) {
            event.SetArchived(!archived);
            return Fail(file, QStringLiteral("the event's row could not be stored"));
        }
    } catch (const std::exception &error) {
        event.SetArchived(!archived);
        return Fail(file, DatabaseCause(error));
    }
    // The list's own object of the event, when the caller worked on a copy.
    if (TQOR_Event *listed = m_events.FindByKey(event.GetKey()); listed && listed != &event)
        listed->SetArchived(archived);
    return true;
}

// ---- Steps ----------------------------------------------------------------------

bool TCore_ArchiveManager::WriteArchive(const QString &name)
{
    if (name.isEmpty() || HasFolderPart(name) || !TZipArchive::IsSafeEntryName(name))
        return Fail(GetArchivePath(name), QStringLiteral("no name of an archive file"));
    const QString folderNotMade = QStringLiteral("the folder cannot be created");
    if (!QDir().mkpath(GetArchiveFolder()))
        return Fail(GetArchiveFolder(), folderNotMade);
    const QString tempFolder = m_programFolder + QStringLiteral("Temp/");
    if (!QDir().mkpath(tempFolder))
        return Fail(tempFolder, folderNotMade);
    TScratchFile copy(tempFolder + QStringLiteral("archive-") + name + QStringLiteral(".db"));
    try {
        // A consistent copy of everything committed, the write-ahead log
        // included, while the database stays open.
        TSqliteStatement vacuum = m_engine.GetDatabase().Prepare(
            QStringLiteral("VACUUM ") + QuoteIdentifier(Schema::kEventSchema) + QStringLiteral(" INTO ?1"));
        vacuum.BindText(1, copy.Path());
        vacuum.Execute();
    } catch (const std::exception &error) {
        // The copy is gone again: a full disk is said of its folder.
        if (IsDiskFull(error)) {
            PostError(FillPlaceholders(kCopyDiskFull, {QDir::toNativeSeparators(tempFolder)}));
            return Fail(tempFolder, QStringLiteral("the disk is full (no room for the copy of the event database)"));
        }
        return Fail(copy.Path(), DatabaseCause(error));
    }
    // An archive that could not come back would keep the event's race data
    // out of reach: the open event stays open instead.
    if (const qint64 size = QFileInfo(copy.Path()).size(); size > m_maxEventDatabaseSize)
        return Fail(m_engine.GetEventDatabasePath(),
                    QStringLiteral("the event database is %1 MB, more than an event archive may hold (%2 MB)")
                        .arg(Megabytes(size), Megabytes(m_maxEventDatabaseSize)));
    // Read from the copy and written into the archive a piece at a time:
    // neither is ever held whole. The archive goes to a ".part" file beside
    // its name and replaces an older archive only once it is complete; a
    // failure removes it.
    const QString target = GetArchivePath(name);
    TZipStreamWriter writer;
    writer.SetCompressionLevel(Z_DEFAULT_COMPRESSION);
    if (writer.Open(target) && writer.AddFile(copy.Path(), EventEntryName()) && writer.Finish())
        return true;
    const QString why = writer.LastError();
    const bool archiveFailed = writer.IsFailed();
    const bool diskFull = writer.IsDiskFull();
    writer.Abort();
    // Not the archive but the copy it is made from.
    if (!archiveFailed)
        return Fail(copy.Path(), QStringLiteral("the copy of the event database cannot be read (%1)").arg(why));
    if (diskFull) {
        // A full disk is said of the folder.
        const qint64 size = QFileInfo(copy.Path()).size();
        PostError(FillPlaceholders(kArchiveDiskFull, {QDir::toNativeSeparators(GetArchiveFolder()),
                                                      QDir::toNativeSeparators(target), Megabytes(size)}));
        return Fail(GetArchiveFolder(),
                    QStringLiteral("the disk is full (no room for the archive %1 of an event database of %2 MB)")
                        .arg(name, Megabytes(size)));
    }
    return Fail(target, QStringLiteral("the archive file cannot be written (%1)").arg(why));
}

bool TCore_ArchiveManager::ExtractArchive(const QString &name, const QString &targetFile, const TQOR_Event *owner)
{
    const QString path = GetArchivePath(name);
    const QString shownPath = QDir::toNativeSeparators(path);
    const QString folder = QFileInfo(targetFile).absolutePath();
    const QString shownFolder = QDir::toNativeSeparators(folder);
    const auto unreadable = [&](const QString &cause) {
        QFile::remove(targetFile);
        PostError(FillPlaceholders(kUnreadable, {name}));
        return Fail(path, cause);
    };
    const auto diskFull = [&](qint64 size, const QString &cause) {
        QFile::remove(targetFile);
        PostError(FillPlaceholders(kDiskFull, {shownFolder, shownPath, Megabytes(size)}));
        return Fail(folder, QStringLiteral("the disk is full (") + cause + u')');
    };
    if (name.isEmpty() || HasFolderPart(name) || !QFileInfo(path).isFile()) {
        PostError(FillPlaceholders(TextOr(RaceServices().GuiTexts(), TextId(21018), kNotFoundFallback), {name}));
        return Fail(path, QStringLiteral("the archive file does not exist"));
    }
    TZipArchive archive;
    if (!archive.OpenFile(path))
        return unreadable(QStringLiteral("the file is no readable ZIP archive"));
    QFile::remove(targetFile);
    if (archive.IsEmpty()) {
        // The event had no race data to keep: it comes back without any.
        PostError(kArchiveEmpty);
        return PrepareEventFile(targetFile);
    }
    int index = -1;
    for (int i = 0; i < archive.Count(); ++i) {
        const TZipFile *file = archive.GetEntry(i);
        if (!file->IsFolder() && file->Path().compare(EventEntryName(), Qt::CaseInsensitive) == 0)
            index = i;
    }
    if (index < 0)
        return unreadable(QStringLiteral("the archive holds no event database (%1)").arg(EventEntryName()));

    // Unpacked a piece at a time straight into the file, within what an
    // event database may be and what the disk holds: an entry stating more
    // is refused before a byte is written, one giving more than it states
    // stops there.
    const qint64 size = archive.GetEntry(index)->UncompressedSize();
    TZipArchive::TExtractFailure failure = TZipArchive::TExtractFailure::None;
    QString why;
    if (!archive.ExtractEntryToFile(index, targetFile, m_maxEventDatabaseSize, &failure, &why, true)) {
        QFile::remove(targetFile);
        switch (failure) {
        case TZipArchive::TExtractFailure::TooLarge:
            PostError(FillPlaceholders(kTooLarge, {name, Megabytes(size), Megabytes(m_maxEventDatabaseSize)}));
            return Fail(path, QStringLiteral("the event database in it is %1 MB, more than an event database may be (%2 MB)")
                                  .arg(Megabytes(size), Megabytes(m_maxEventDatabaseSize)));
        case TZipArchive::TExtractFailure::DiskFull:
            return diskFull(size, why);
        case TZipArchive::TExtractFailure::CannotWrite:
            PostError(FillPlaceholders(kCannotWrite, {shownPath, shownFolder, why}));
            return Fail(folder, why);
        default:
            return unreadable(why);
        }
    }
    const bool failedBefore = !m_lastError.isEmpty();
    bool noRoom = false;
    if (!PrepareEventFile(targetFile, &noRoom)) {
        QFile::remove(targetFile);
        if (!noRoom) {
            PostError(FillPlaceholders(kUnreadable, {name}));
            return false;
        }
        // Said of the folder, not of the file that is gone again.
        if (!failedBefore)
            m_lastError.clear();
        return diskFull(size, QStringLiteral("the event database cannot be made ready in it"));
    }
    if (owner && !BelongsTo(targetFile, *owner)) {
        QFile::remove(targetFile);
        return false;
    }
    return true;
}

bool TCore_ArchiveManager::BelongsTo(const QString &file, const TQOR_Event &owner)
{
    const QString path = GetArchivePath(owner.GetFKeyText());
    QList<int64_t> keys;
    try {
        TSqliteDb db;
        db.SetLabelBase(m_programFolder);
        db.Open(file);
        keys = EventKeysIn(db);
        db.Close();
    } catch (const std::exception &error) {
        PostError(FillPlaceholders(kUnreadable, {owner.GetFKeyText()}));
        return Fail(path, PlainErrorCause(QString::fromUtf8(error.what()), {FileLabel(file, m_programFolder)}));
    }
    // Rows of no event, or none at all (an event without race data), are
    // the event's own.
    const int64_t ownKey = int64_t(owner.GetKey());
    if (keys.isEmpty() || keys == QList<int64_t>{ownKey})
        return true;
    QStringList others;
    for (const int64_t key : keys) {
        if (key == ownKey)
            continue;
        const TQOR_Event *other = key > 0 && key <= UINT32_MAX ? m_events.FindByKey(uint32_t(key)) : nullptr;
        others << (other ? QStringLiteral("\"%1\" [Key: %2]").arg(other->GetEventName()).arg(key)
                         : QStringLiteral("[Key: %1]").arg(key));
    }
    const QString otherText = others.join(QStringLiteral(", "));
    if (keys.contains(ownKey)) {
        // Rows of this event beside another's: the other's would become the
        // open event's race data unnoticed. Nothing is loaded; the archive
        // stays as it is.
        PostError(FillPlaceholders(kMixedEvents, {QDir::toNativeSeparators(path), owner.GetEventName(), otherText}));
        return Fail(path, QStringLiteral("the archive holds the race data of the event \"%1\" together with those of "
                                         "another event (%2)")
                              .arg(owner.GetEventName(), otherText));
    }
    PostError(FillPlaceholders(kOtherEvent, {QDir::toNativeSeparators(path), otherText, owner.GetEventName()}));
    return Fail(path, QStringLiteral("the archive holds the race data of another event (%1), not of the event \"%2\"")
                          .arg(otherText, owner.GetEventName()));
}

void TCore_ArchiveManager::FillMissingTables(TSqliteDb &db)
{
    TSqliteTransaction transaction(db);
    for (const QString &table : Schema::EventTableNames()) {
        if (!db.HasTable(QStringLiteral("main"), table))
            db.Exec(Schema::CreateStatement(table));
    }
    transaction.Commit();
}

bool TCore_ArchiveManager::PrepareEventFile(const QString &file, bool *diskFull)
{
    if (diskFull)
        *diskFull = false;
    try {
        TSqliteDb db;
        db.SetLabelBase(m_programFolder);
        db.Open(file);
        if (db.QueryText(QStringLiteral("PRAGMA quick_check")) != QLatin1String("ok"))
            return Fail(file, QStringLiteral("the file is damaged"));
        FillMissingTables(db);
        // One file, no journal beside it: the engine sets its own journal
        // mode when it attaches the file.
        db.Exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
        db.Close();
        return true;
    } catch (const std::exception &error) {
        if (diskFull)
            *diskFull = IsDiskFull(error);
        return Fail(file, PlainErrorCause(QString::fromUtf8(error.what()), {FileLabel(file, m_programFolder)}));
    }
}

bool TCore_ArchiveManager::SwapInEventFile(const QString &preparedFile)
{
    const QString live = m_engine.GetEventDatabasePath();
    if (!m_closeDatabase()) {
        // Nothing was replaced; the table objects come back where they can.
        m_openDatabase();
        return Fail(live, QStringLiteral("the database cannot be closed"));
    }
    bool swapped = true;
    // A log left beside the new file would be read into it.
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString log = live + QLatin1String(suffix);
        if (QFileInfo::exists(log) && !QFile::remove(log))
            swapped = Fail(log, QStringLiteral("the file cannot be removed"));
    }
    if (swapped) {
        swapped = ::rename(QFile::encodeName(preparedFile).constData(), QFile::encodeName(live).constData()) == 0;
        if (swapped)
            SyncFolder(m_engine.GetDatabaseFolder());
        else
            Fail(live, QString::fromLocal8Bit(std::strerror(errno)));
    }
    const bool opened = m_openDatabase();
    if (!opened) {
        // The engine knows why; a full disk is said of the folder.
        const QString why = m_engine.LastOpenError();
        if (IsDiskFull(why)) {
            const QString folder = m_engine.GetDatabaseFolder();
            PostError(FillPlaceholders(kReopenDiskFull, {QDir::toNativeSeparators(folder)}));
            Fail(folder, QStringLiteral("the disk is full: the database cannot be opened again"));
        } else {
            Fail(live, why.isEmpty() ? QStringLiteral("the database cannot be opened again")
                                     : QStringLiteral("the database cannot be opened again (") + why + u')');
        }
    }
    return swapped && opened;
}
