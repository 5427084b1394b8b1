#include "exchange/ExportFactory.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "database/SqliteDb.h"
#include "exchange/DataExport.h"
#include "exchange/ExchangeRun.h"

#include <QFileInfo>

#include <exception>

namespace {

// Refusals of a job that would give no file, and the causes of a run that
// failed for a reason of its own.
constexpr int kTextNoXmlWriter = TextId(0x31B8);
constexpr int kTextUnknownFormat = TextId(0x31B9);
constexpr int kTextUnknownKind = TextId(0x31BA);
constexpr int kTextNoFileWritten = TextId(0x31BB);
constexpr int kTextExportFailed = TextId(0x31BC);
constexpr int kTextExportCancelled = TextId(0x31BD);
// The cause of a failure that brought no text of its own.
constexpr int kTextUnknownError = TextId(0x31BF);
// A run asked for from inside a running one (the window's events run
// between rows).
constexpr int kTextAlreadyRunning = TextId(0x31BE);

bool IsTableKind(int kind)
{
    return kind >= ExportKind::kPersons && kind <= ExportKind::kAssociationResults;
}

bool IsXmlKind(int kind)
{
    return kind >= ExportKind::kPersons && kind <= ExportKind::kParticipants;
}

} // namespace

TExportFactory::TExportFactory(TImportServices services) : TExportQORFile(std::move(services))
{
    Reset();
}

TExportFactory::~TExportFactory() = default;

QString TExportFactory::Refusal(const TDataExport &job) const
{
    switch (job.Format) {
    case ExportFormat::kXml:
        if (IsXmlKind(job.ExportKind))
            return {};
        // The rankings and the association result list are tables only: an
        // XML file of them would hold nothing.
        return IsTableKind(job.ExportKind) ? Text(kTextNoXmlWriter) : Text(kTextUnknownKind);
    case ExportFormat::kCsv:
    case ExportFormat::kExcel:
        return IsTableKind(job.ExportKind) ? QString() : Text(kTextUnknownKind);
    case ExportFormat::kArchive:
        return {};
    default:
        return Text(kTextUnknownFormat);
    }
}

void TExportFactory::Refuse() const
{
    if (!Job())
        return;
    const QString refusal = Refusal(*Job());
    if (!refusal.isEmpty())
        throw TExportError(refusal);
}

void TExportFactory::BeginExport()
{
    StepCounter = 0;
    StepTotal = 0;
    RecordCounter = 0;
    ClearStop();
    ClearTempFolder();
    if (!Job())
        return;
    switch (Job()->Format) {
    case ExportFormat::kXml:
        TExportXMLFile::BeginExport();
        break;
    case ExportFormat::kCsv:
    case ExportFormat::kExcel:
        TExportCSVFile::BeginExport();
        break;
    case ExportFormat::kArchive:
        TExportQORFile::BeginExport();
        break;
    default:
        break;
    }
}

void TExportFactory::ExportXmlKind()
{
    if (Job())
        ExportKindDocument(Job()->ExportKind);
}

void TExportFactory::ExportTableKind()
{
    if (Job())
        ExportKindRows(Job()->ExportKind);
}

void TExportFactory::ExportArchiveParts()
{
    TDataExport *job = Job();
    if (!job)
        return;
    const auto enabled = [job](TArchivePart part) { return job->Part(part).Enabled; };

    if (enabled(TArchivePart::AddOnData))
        WriteAddOnData();
    if (enabled(TArchivePart::MasterData))
        WriteMasterData(ExportFilter::kSelection);
    if (enabled(TArchivePart::ChampionshipData)) {
        WriteMasterData(ExportFilter::kChampionship);
        WriteChampionshipData();
    }
    if (enabled(TArchivePart::EventData)) {
        WriteMasterData(ExportFilter::kEvent);
        WriteEventData();
        // The report folder goes only with the event it belongs to.
        if (enabled(TArchivePart::EventReport))
            WriteEventReport();
    }
    if (job->Configuration) {
        if (enabled(TArchivePart::ReportTemplates))
            WriteReportTemplates();
        if (enabled(TArchivePart::MediaConfiguration))
            WriteMediaConfiguration();
    }
    if (enabled(TArchivePart::LogEvent))
        WriteLogEvent();
}

void TExportFactory::EndExport()
{
    ResultFile.clear();
    try {
        switch (Job() ? Job()->Format : -1) {
        case ExportFormat::kXml:
            SaveXml();
            break;
        case ExportFormat::kCsv:
            SaveCsv();
            break;
        case ExportFormat::kExcel:
            SaveXls();
            break;
        case ExportFormat::kArchive:
            SaveArchive();
            break;
        default:
            break;
        }
        if (ResultFile.isEmpty() || !QFileInfo(ResultFile).isFile())
            throw TExportError(Text(kTextNoFileWritten));
    } catch (...) {
        ClearTempFolder();
        throw;
    }
    ClearTempFolder();
    if (OnFinished)
        OnFinished();
}

void TExportFactory::ClearTempFolder()
{
    EmptyTempFolder(Services().ProgramFolder);
}

bool TExportFactory::Run(TDataExport *job)
{
    if (!job)
        return true;
    // The running export's buffers, counters and Temp/ files are in use: a
    // second run must not touch them.
    if (m_running) {
        m_lastError = Text(kTextAlreadyRunning);
        return false;
    }
    struct TRunningScope {
        bool &running;
        explicit TRunningScope(bool &flag) : running(flag) { running = true; }
        ~TRunningScope() { running = false; }
    } runningScope(m_running);

    m_lastError.clear();
    ResultFile.clear();
    QString cause;
    try {
        SetJob(job);
        // A job that can give no file fails before it changes anything.
        Refuse();
        BeginExport();
        switch (job->Format) {
        case ExportFormat::kXml:
            ExportXmlKind();
            break;
        case ExportFormat::kCsv:
        case ExportFormat::kExcel:
            ExportTableKind();
            break;
        case ExportFormat::kArchive:
            ExportArchiveParts();
            break;
        default:
            break;
        }
        EndExport();
        ClearBuffers();
        // A run refused while this one was under way told its own cause.
        m_lastError.clear();
        return true;
    } catch (const TExportCancelled &cancelled) {
        cause = cancelled.Text().isEmpty() ? Text(kTextExportCancelled) : cancelled.Text();
    } catch (const TExportError &error) {
        cause = error.Text();
    } catch (const TSqliteError &error) {
        cause = FillRunText(Text(kTextExportFailed), error.GetMessage());
    } catch (const std::exception &error) {
        cause = FillRunText(Text(kTextExportFailed), QString::fromUtf8(error.what()));
    } catch (...) {
        cause = FillRunText(Text(kTextExportFailed), Text(kTextUnknownError));
    }
    // Whole or nothing: what the run left behind goes, no file is reported.
    ClearTempFolder();
    ClearBuffers();
    ResultFile.clear();
    m_lastError = cause.isEmpty() ? FillRunText(Text(kTextExportFailed), Text(kTextUnknownError)) : cause;
    return false;
}
