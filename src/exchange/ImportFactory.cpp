#include "exchange/ImportFactory.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "common/XmlDocument.h"
#include "common/ZipArchive.h"
#include "database/ErrorCause.h"
#include "database/Schema.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "exchange/DataImport.h"
#include "exchange/ExchangeRun.h"
#include "exchange/FileSyncList.h"
#include "exchange/ImportArchiveEvent.h"
#include "model/ArchiveManager.h"
#include "model/Event.h"
#include "model/EventUpdate.h"
#include "model/MasterData.h"
#include "model/Rule.h"
#include "model/Scheme.h"
#include "model/Section.h"
#include "model/User.h"
#include "platform/EventBus.h"
#include "platform/LogFile.h"
#include "platform/SystemMessages.h"

#include <QDir>

#include <algorithm>
#include <limits>
#include <new>

namespace {

// Status while the hidden persons load and while the run ends.
constexpr int kTextPreparingPersons = TextId(0x3114);
// Failure texts: the source cannot be read, the run failed, the user
// cancelled, staged files could not be put in place, the archived event
// could not be restored.
constexpr int kTextSourceUnreadable = TextId(0x3199);
constexpr int kTextImportFailed = TextId(0x319A);
constexpr int kTextImportCancelled = TextId(0x319B);
constexpr int kTextEventStillOpen = TextId(0x319F);
constexpr int kTextFilesNotPlaced = TextId(0x319D);
constexpr int kTextRestoreFailed = TextId(0x319E);
constexpr int kTextNotStored = TextId(0x3197);
constexpr int kTextRunOutOfMemory = TextId(0x3160);

// The main window is disabled for the run and enabled again on every path.
class TBusyScope {
public:
    explicit TBusyScope(IImportHost *host) : m_host(host)
    {
        if (m_host)
            m_host->SetBusy(true);
    }
    ~TBusyScope()
    {
        if (m_host)
            m_host->SetBusy(false);
    }
    TBusyScope(const TBusyScope &) = delete;
    TBusyScope &operator=(const TBusyScope &) = delete;

private:
    IImportHost *m_host;
};

// Runs the step with the flags of the job's merge mode (a mode that merges
// nothing runs nothing); a step that could not read its source fails the
// run, naming the file.
template <class Step>
void RunByMode(const TImportFactory &factory, Step step)
{
    const TDataImport *job = factory.Job();
    const int flags = TImportFactory::FlagsOfMode(job ? job->MergeMode : -1);
    if (flags != 0 && !step(flags))
        throw TImportError(FillRunText(factory.Text(kTextSourceUnreadable), job->FileName));
}

// A count of the index as the progress total takes it: never negative.
int64_t Count(int32_t value)
{
    return value > 0 ? value : 0;
}

} // namespace

TImportFactory::TImportFactory(TImportServices services) : TImportQORFile(std::move(services))
{
    Reset();
}

TImportFactory::~TImportFactory() = default;

void TImportFactory::Reset()
{
    // The stop flag stays: a stop asked for belongs to the run under way.
    Position = Total = Processed = Inserted = Updated = Deleted = SkippedExisting = SkippedNew = 0;
    if (m_document)
        ClearDocument();
    TImportQORFile::Reset();
}

void TImportFactory::Clear()
{
    if (m_archive)
        m_archive->Clear();
    if (m_document)
        m_document->Clear();
}

TImportFactory &TImportFactory::SetJob(TDataImport *job, TImportItemList *sectionMapping)
{
    SetJobAndMapping(job, sectionMapping);
    return *this;
}

int TImportFactory::FlagsOfMode(int mergeMode)
{
    switch (mergeMode) {
    case 0: return MergeFlag::kInsert;
    case 1: return MergeFlag::kUpdate;
    case 2: return MergeFlag::kInsertUpdate;
    case 3: return MergeFlag::kDelete;
    default: return 0;
    }
}

int32_t TImportFactory::ArchiveTotal(const TDataImport &job)
{
    const auto enabled = [&job](TArchivePart part) { return job.Part(part).Enabled; };
    const auto rows = [&job](TArchivePart part) {
        const TArchivePartInfo &info = job.Part(part);
        return Count(info.DataCount) + Count(info.DataFiles);
    };
    const auto files = [&job](TArchivePart part) { return Count(job.Part(part).DataFiles); };

    // Championship and event data import the master data first, so its
    // counts come in again with them.
    int64_t total = 0;
    if (enabled(TArchivePart::MasterData))
        total += rows(TArchivePart::MasterData);
    if (enabled(TArchivePart::ChampionshipData))
        total += rows(TArchivePart::MasterData) + rows(TArchivePart::ChampionshipData);
    if (enabled(TArchivePart::AddOnData))
        total += rows(TArchivePart::AddOnData);
    if (enabled(TArchivePart::EventData))
        total += rows(TArchivePart::MasterData) + rows(TArchivePart::EventData);
    for (TArchivePart part : {TArchivePart::EventReport, TArchivePart::ReportTemplates,
                              TArchivePart::MediaConfiguration}) {
        if (enabled(part))
            total += files(part);
    }
    if (enabled(TArchivePart::LogEvent))
        total += rows(TArchivePart::LogEvent);
    // An index with absurd counts must not wrap the total round.
    return static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
}

void TImportFactory::ClearTemp()
{
    EmptyTempFolder(Services().ProgramFolder);
}

void TImportFactory::BeginImport()
{
    // The eight counters; a stop asked for already still holds.
    const bool stop = StopRequested();
    ZeroCounters();
    if (stop)
        RequestStop();
    // What a former run left behind belongs to it.
    m_migrationSteps.clear();
    m_templatesImported = false;

    if (Job() && Job()->ImportKind == ImportKind::kArchive)
        Total = ArchiveTotal(*Job());
    ClearTemp();

    SetLoading(true);
    try {
        ShowStatus(Text(kTextPreparingPersons));
        IImportHost *host = Services().Host;
        Services().MasterData->Users().LoadHidden([host](int loaded, int total) {
            if (host)
                host->HiddenPersonsProgress(loaded, total);
        });
    } catch (...) {
        SetLoading(false);
        throw;
    }
    SetLoading(false);

    if (Services().LogManager)
        SetImportLog(Services().LogManager->GetLog(TCore_LogManager::ImportLogId, nmPerRun));
}

void TImportFactory::RunXml()
{
    RunByMode(*this, [this](int flags) { return ImportFile(flags); });
}

void TImportFactory::RunGrid()
{
    RunByMode(*this, [this](int flags) { return RunRows(flags); });
}

void TImportFactory::RunArchive()
{
    RunByMode(*this, [this](int flags) { return TImportQORFile::RunArchive(flags); });
}

void TImportFactory::RunAssociation()
{
    RunGrid();
}

void TImportFactory::RunEndSteps()
{
    ClearTemp();
    ShowStatus(Text(kTextPreparingPersons));
    // The person index points at persons about to be freed.
    DropPersonIndex();
    Services().MasterData->Users().RemoveHidden();
    RunMigrationSteps();
    EnsurePracticeSchemes();
}

void TImportFactory::EndImport()
{
    RunEndSteps();
    Finish();
}

void TImportFactory::RunMigrationSteps()
{
    if (m_migrationSteps.isEmpty())
        return;
    TCore_MasterData *masterData = Services().MasterData;
    TQOR_Event *event = masterData->Events().FindFirstNotArchived();
    if (!event)
        return;
    TCore_EventUpdate update(*Services().Engine, SectionFinalSchemeOf(*masterData));
    for (const QString &step : m_migrationSteps) {
        bool isNumber = false;
        const int script = step.trimmed().toInt(&isNumber);
        if (!isNumber || script <= 0)
            continue;
        // A script that fails changed nothing; the imported event would stay
        // half converted, so the whole run is undone.
        if (!update.RunScript(*event, script))
            throw TImportError(update.LastError());
    }
}

void TImportFactory::EnsurePracticeSchemes()
{
    TCore_MasterData &masterData = *Services().MasterData;
    const TRuleSchemeLists lists{masterData.PracticeSchemes(), masterData.TrainingSchemes(), masterData.HeatSchemes(),
                                 masterData.FinalSchemes(), masterData.ChampionshipSchemes()};
    TQOR_RuleList &rules = masterData.Rules();
    for (int i = 0; i < rules.Count(); ++i) {
        TQOR_Rule *rule = rules.Item(i);
        if (rule && rule->GetSyncKey() != 0 && !rule->GetPracticeScheme())
            rule->TieSchemes(lists);
    }
}

void TImportFactory::CheckSource()
{
    TDataImport &job = *Job();
    switch (job.ImportKind) {
    case ImportKind::kArchive:
        if (FlagsOfMode(job.MergeMode) != 0)
            CheckArchive();
        break;
    case ImportKind::kXml: {
        if (FlagsOfMode(job.MergeMode) == 0)
            break;
        const TXMLNode *table = LoadTableNode(job.FileName);
        const bool known = table && XmlFileReads(job.DataKind);
        ClearDocument();
        if (!known)
            throw TImportError(FillRunText(Text(kTextSourceUnreadable), job.FileName));
        break;
    }
    default:
        break;
    }
}

bool TImportFactory::ImportsEventData() const
{
    const TDataImport &job = *Job();
    const int flags = FlagsOfMode(job.MergeMode);
    if (job.ImportKind != ImportKind::kArchive || flags == 0 || flags == MergeFlag::kDelete ||
        !job.Part(TArchivePart::EventData).Enabled)
        return false;
    // An event part without event tables brings no event: the held one
    // stays where it is. The archive is open after its check.
    const QString listName = ArchivePartListName(TArchivePart::EventData);
    QByteArray bytes;
    if (!m_archive || !m_archive->HasEntry(listName) || !m_archive->ExtractToStream(listName, bytes))
        return false;
    TFileSyncList list(Services().ProgramFolder);
    list.ReadFromBytes(bytes, job.ArchiveEncoding);
    return list.DataCount() > 0;
}

bool TImportFactory::ImportsMasterData() const
{
    const TDataImport &job = *Job();
    const int flags = FlagsOfMode(job.MergeMode);
    if (flags == 0)
        return false;
    switch (job.ImportKind) {
    case ImportKind::kArchive:
        return flags != MergeFlag::kDelete &&
               (job.Part(TArchivePart::MasterData).Enabled || job.Part(TArchivePart::ChampionshipData).Enabled ||
                job.Part(TArchivePart::EventData).Enabled || job.Part(TArchivePart::AddOnData).Enabled);
    case ImportKind::kXml:
    case ImportKind::kCsv:
    case ImportKind::kExcel:
    case ImportKind::kAssociation: return true;
    default: return false;
    }
}

void TImportFactory::RunStep()
{
    switch (Job()->ImportKind) {
    case ImportKind::kXml: RunXml(); break;
    case ImportKind::kCsv:
    case ImportKind::kExcel: RunGrid(); break;
    case ImportKind::kArchive: RunArchive(); break;
    case ImportKind::kAssociation: RunAssociation(); break;
    default: break;
    }
}

bool TImportFactory::Run()
{
    m_lastError.clear();
    m_cancelled = false;
    if (!Job())
        return true;
    // A stop asked for belongs to one run: the last one's is forgotten.
    ZeroCounters();

    IImportHost *host = Services().Host;
    // Loading the master data again takes the dialogs that show them with
    // it; one that would lose unsaved work asks first, and a no leaves
    // everything as it is.
    if (host && ImportsMasterData() && !host->AskCloseUnsavedDialogs()) {
        m_cancelled = true;
        m_lastError = Text(kTextImportCancelled);
        return false;
    }
    TBusyScope busy(host);
    const uint32_t openBefore = host ? host->OpenEventKey() : 0;
    // What the run has changed so far, for the way back.
    bool began = false;
    m_archivedEventKey = 0;
    m_eventTablesPrepared = false;
    m_importsEvent = false;

    bool failed = true;
    bool refused = false;
    QString error;
    try {
        // 1. The source is checked whole before anything changes.
        CheckSource();
        m_importsEvent = ImportsEventData();
        // The race manager's open event points into the master data the
        // run changes and reloads: it is closed for the run and opened again
        // afterwards.
        if (host && openBefore != 0 && (ImportsMasterData() || m_importsEvent)) {
            host->CloseOpenEvent();
            // The race manager keeps an event it may not close (a race
            // running): nothing is imported under it.
            if (host->OpenEventKey() != 0)
                throw TImportError(Text(kTextEventStillOpen));
        }
        began = true;
        // 2.
        BeginImport();
        // 3. The held event is archived and the event tables emptied
        // outside the transaction: the swap closes the database.
        if (m_importsEvent && !PrepareEventTables())
            throw TImportError(ArchiveEventFailure());
        // 4. Every change to the databases in one transaction, rolled back
        // when the scope is left by an exception.
        {
            TSqliteTransaction transaction(Services().Engine->GetDatabase());
            RunStep();
            RunEndSteps();
            // Files that could not all be put in place refuse the archive
            // before the database takes it.
            CheckStagedFiles();
            transaction.Commit();
        }
        failed = false;
    } catch (const TImportCancelled &) {
        m_cancelled = true;
        error = Text(kTextImportCancelled);
    } catch (const TImportRefused &failure) {
        // Refused before the run changed anything: said as it stands.
        refused = !began;
        error = failure.Text();
    } catch (const TImportError &failure) {
        error = failure.Text();
    } catch (const TSqliteError &failure) {
        error = NotStoredText(failure.GetMessage());
    } catch (const std::bad_alloc &) {
        // What the run held is given back by now; the message names the
        // file and the cause.
        error = FillRunText(Text(kTextRunOutOfMemory), QDir::toNativeSeparators(Job()->FileName));
    } catch (const std::exception &failure) {
        error = QString::fromUtf8(failure.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    if (failed) {
        Undo(began, openBefore, error, refused);
        return false;
    }

    // 5. After the commit.
    AfterCommit(openBefore);
    return true;
}

namespace {

// Runs one clean-up step; what it raises is added to the problems, and the
// next step runs all the same.
void Guarded(QStringList &problems, const std::function<void()> &step)
{
    try {
        step();
    } catch (const TImportError &failure) {
        problems << failure.Text();
    } catch (const TSqliteError &failure) {
        problems << failure.GetMessage();
    } catch (const std::exception &failure) {
        problems << QString::fromUtf8(failure.what());
    } catch (...) {
        problems << QStringLiteral("unknown error");
    }
}

} // namespace

QString TImportFactory::NotStoredText(const QString &error) const
{
    // The files the run writes, as the organiser finds them; the cause
    // without the statement that failed.
    TNexus_ServerEngine *engine = Services().Engine;
    if (!engine)
        return error;
    const TSqliteDb &db = engine->GetDatabase();
    QStringList files{QDir::toNativeSeparators(db.GetPath())};
    if (m_importsEvent)
        files << QDir::toNativeSeparators(engine->GetEventDatabasePath());
    const QString cause =
        PlainErrorCause(error, {db.FileLabelOf(QStringLiteral("main")), db.FileLabelOf(Schema::kEventSchema)});
    const QString where = files.join(QStringLiteral(", "));
    QString text = FillPlaceholders(Text(kTextNotStored), {where, cause});
    if (!text.contains(where) || !text.contains(cause))
        text = where + QStringLiteral(": ") + cause;
    return text;
}

void TImportFactory::ReloadMasterDataClosed(QStringList &problems)
{
    // An event open in the race manager points into the lists about to be
    // freed: it is closed first (the caller opens what it wants again).
    IImportHost *host = Services().Host;
    if (host && host->OpenEventKey() != 0)
        Guarded(problems, [host] { host->CloseOpenEvent(); });
    Guarded(problems, [this] { ReloadMasterData(); });
}

void TImportFactory::ReopenEvent(uint32_t eventKey, QStringList &problems)
{
    IImportHost *host = Services().Host;
    if (!host || eventKey == 0 || host->OpenEventKey() == eventKey)
        return;
    const TQOR_Event *event = Services().MasterData->Events().FindByKey(eventKey);
    // An event archived by the import stays closed: its data left the event
    // tables.
    if (!event || event->IsArchived())
        return;
    Guarded(problems, [host, eventKey] { host->LoadEventByKey(eventKey); });
}

void TImportFactory::AfterCommit(uint32_t openBefore)
{
    IImportHost *host = Services().Host;
    QStringList problems;

    // The database holds the import: files that cannot be put in place are
    // reported, and the others still are.
    QStringList failed;
    Guarded(problems, [&] {
        if (!CommitStagedFiles(&failed) && failed.isEmpty())
            failed << Job()->FileName;
    });
    if (!failed.isEmpty())
        problems.prepend(FillRunText(Text(kTextFilesNotPlaced), failed.join(QStringLiteral(", "))));
    Guarded(problems, [this] { CloseArchive(); });
    Guarded(problems, [this] { ClearDocument(); });
    DropPersonIndex();

    if (TemplatesImported() && host)
        Guarded(problems, [host] { host->ReloadReportConfiguration(); });
    // The event the import itself opened, or else the one open before.
    const uint32_t openNow = host ? host->OpenEventKey() : 0;
    if (ImportsMasterData() || m_importsEvent)
        ReloadMasterDataClosed(problems);
    ReopenEvent(openNow != 0 ? openNow : openBefore, problems);
    if (m_importsEvent && Services().EventBus)
        Guarded(problems, [this] {
            Services().EventBus->Broadcast(ImportBus::kSender, ImportBus::kEventListChanged, 0);
        });

    if (!problems.isEmpty()) {
        m_lastError = problems.join(QStringLiteral("\n"));
        Report(m_lastError);
    }
    Finish();
}

void TImportFactory::Undo(bool began, uint32_t openBefore, const QString &error, bool refused)
{
    QStringList problems;
    SetLoading(false);
    Guarded(problems, [this] { DropStagedFiles(); });
    Guarded(problems, [this] { CloseArchive(); });
    Guarded(problems, [this] { ClearDocument(); });
    DropPersonIndex();
    // Nothing the run counted stayed.
    Inserted = Updated = Deleted = SkippedExisting = SkippedNew = 0;
    ReportCounters();
    if (began) {
        // The merges changed the lists in memory; the database is as before.
        // An event the run opened was rolled back with it. A run that
        // merges nothing (files only) leaves the lists and their dialogs.
        if (ImportsMasterData() || m_importsEvent)
            ReloadMasterDataClosed(problems);
        // The event archived for the import comes back.
        if (const uint32_t archivedKey = ArchivedEventKey()) {
            Guarded(problems, [this, archivedKey, &problems] {
                TQOR_Event *event = Services().MasterData->Events().FindByKey(archivedKey);
                if (!event || !Services().ArchiveManager->RestoreEvent(*event))
                    problems << FillRunText(Text(kTextRestoreFailed), QString::number(archivedKey));
            });
        }
        ReopenEvent(openBefore, problems);
        Guarded(problems, [this] { Services().MasterData->Users().RemoveHidden(); });
    }
    Guarded(problems, [this] { ClearTemp(); });
    m_archivedEventKey = 0;
    m_eventTablesPrepared = false;
    m_migrationSteps.clear();

    m_lastError = m_cancelled || refused ? error : FillRunText(Text(kTextImportFailed), error);
    if (!problems.isEmpty())
        m_lastError += QStringLiteral("\n") + problems.join(QStringLiteral("\n"));
    Report(m_lastError);
    ShowStatus(m_lastError);
}

void TImportFactory::Report(const QString &text)
{
    TCore_Logfile *log = ImportLog();
    if (!log && Services().LogManager)
        log = Services().LogManager->GetLog(TCore_LogManager::ImportLogId, nmPerRun);
    if (log)
        log->WriteLine(text, lkError);
    if (Services().SystemMessages)
        Services().SystemMessages->PostText(smError, kImportMessageTitle, text);
}
