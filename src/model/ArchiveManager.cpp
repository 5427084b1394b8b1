#include "model/ArchiveManager.h"

#include "common/FileUtils.h"
#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "common/ZipArchive.h"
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

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kArchiveManagerTitle = QStringLiteral("Archive Manager");
const QString kArchiveEmpty = QStringLiteral("Archive is empty!");
const QString kNotFoundFallback = QStringLiteral("Archive %s does not exist!");
const QString kUnreadable = QStringLiteral("Archive %s holds no readable event database!");

// Removes the file when the scope ends, whatever happened in it.
class TScratchFile {
public:
    explicit TScratchFile(QString path) : m_path(std::move(path)) { QFile::remove(m_path); }
    ~TScratchFile() { QFile::remove(m_path); }
    TScratchFile(const TScratchFile &) = delete;
    TScratchFile &operator=(const TScratchFile &) = delete;
    const QString &Path() const { return m_path; }

private:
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

} // namespace

TCore_ArchiveManager::TCore_ArchiveManager(const QString &programFolder, TNexus_ServerEngine &engine,
                                           TQOR_EventList &events)
    : m_programFolder(FolderWithSlash(programFolder)), m_engine(engine), m_events(events)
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
        if (!ExtractArchive(name, prepared.Path()))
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
    if (!ExtractArchive(event.GetFKeyText(), prepared.Path()) || !SwapInEventFile(prepared.Path()))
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
        return Fail(copy.Path(), DatabaseCause(error));
    }
    TZipArchive archive;
    if (!archive.AddFile(copy.Path(), EventEntryName()))
        return Fail(copy.Path(), QStringLiteral("the copy of the event database cannot be read"));
    if (!archive.SaveToFile(GetArchivePath(name)))
        return Fail(GetArchivePath(name), QStringLiteral("the archive file cannot be written"));
    return true;
}

bool TCore_ArchiveManager::ExtractArchive(const QString &name, const QString &targetFile)
{
    const QString path = GetArchivePath(name);
    if (name.isEmpty() || HasFolderPart(name) || !QFileInfo(path).isFile()) {
        PostError(FillPlaceholders(TextOr(RaceServices().GuiTexts(), TextId(21018), kNotFoundFallback), {name}));
        return false;
    }
    TZipArchive archive;
    if (!archive.OpenFile(path)) {
        PostError(FillPlaceholders(kUnreadable, {name}));
        return false;
    }
    QFile::remove(targetFile);
    if (archive.IsEmpty()) {
        // The event had no race data to keep: it comes back without any.
        PostError(kArchiveEmpty);
        return PrepareEventFile(targetFile);
    }
    QString entry;
    for (int i = 0; i < archive.Count(); ++i) {
        const TZipFile *file = archive.GetEntry(i);
        if (!file->IsFolder() && file->Path().compare(EventEntryName(), Qt::CaseInsensitive) == 0)
            entry = file->Path();
    }
    if (entry.isEmpty() || !archive.ExtractToFile(targetFile, entry) || !PrepareEventFile(targetFile)) {
        QFile::remove(targetFile);
        PostError(FillPlaceholders(kUnreadable, {name}));
        return false;
    }
    return true;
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

bool TCore_ArchiveManager::PrepareEventFile(const QString &file)
{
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
    const bool opened = m_openDatabase() || Fail(live, QStringLiteral("the database cannot be opened again"));
    return swapped && opened;
}
