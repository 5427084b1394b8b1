// The export job and the archive's index "Export.ini".

#include "exchange/DataExport.h"

#include "common/Clock.h"
#include "common/DateTimeFormat.h"
#include "common/FileUtils.h"
#include "common/IniFile.h"
#include "model/Event.h"
#include "model/Parameter.h"
#include "race/RaceConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QStringEncoder>

#include <optional>

namespace {

// An empty folder stays empty. Adding a slash would turn "not set" into the root folder, while
// "data" becomes "data/" and "data/" is kept.
QString WithSeparator(const QString &folder)
{
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder;
    return folder + u'/';
}

QString Flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Takes 64 bits so that keys, counts and versions share one form. QString::number ignores the
// locale, so 1234567 is written without group separators.
QString Number(int64_t value)
{
    return QString::number(value);
}

} // namespace

TDataExport::TDataExport(const TImportServices &services) : m_services(services)
{
    Reset();
}

TDataExport::~TDataExport()
{
    // The next job starts where this one wrote; the core saves the race
    // configuration with its settings.
    if (m_services.RaceConfig && !m_targetFolder.isEmpty())
        m_services.RaceConfig->ExportPath = m_targetFolder;
}

// Puts the job back to its defaults: no part enabled, a blank event and a target folder chosen
// anew. The constructor relies on it for the first state too, so a new field with a default of its
// own belongs here as well.
void TDataExport::Reset()
{
    Parts = {};
    MasterDataVersion = 0;
    Configuration = false;
    ChampionshipSectionKey = 0;
    ChampionshipKey = 0;

    // Read once, so the four dates below agree even when midnight passes in between.
    const QDate today = WallClockNow().date();
    Event = TArchiveEventInfo{};
    Event.Version = 0;
    Event.MaxRegistrations = 120;
    Event.OpenRegistration = today;
    Event.CloseRegistration = today;
    Event.StartDate = today;
    Event.EndDate = today;

    // The member has the same name as the scope its values come from. Before :: the language looks
    // only for types and namespaces, so the right side does not mean the member.
    ExportKind = ExportKind::kPersons;
    Format = ExportFormat::kArchive;

    // The configured export folder when it exists, else Export/ of the
    // program folder.
    QString folder;
    if (m_services.RaceConfig && !m_services.RaceConfig->ExportPath.isEmpty()) {
        const QString configured = WithSeparator(m_services.RaceConfig->GetExportPath());
        if (QFileInfo(configured).isDir())
            folder = configured;
    }
    // Reached without a race configuration, with an empty path in it, or when the configured
    // folder does not exist. The fallback is only named here, not created, so TargetFolderExists
    // may still say no.
    if (folder.isEmpty())
        folder = WithSeparator(m_services.ProgramFolder) + QStringLiteral("Export/");
    m_targetFolder = folder;
}

void TDataExport::SetTargetFolder(const QString &folder)
{
    // Stores the folder with its slash but does not check it. An empty folder is accepted and
    // makes IsReady false until another one is set.
    m_targetFolder = WithSeparator(folder);
}

bool TDataExport::TargetFolderExists() const
{
    return !m_targetFolder.isEmpty() && QFileInfo(m_targetFolder).isDir();
}

// Ready means an existing target folder and at least one enabled part. The number of rows or files
// in that part is not looked at, so an enabled part without data passes too.
bool TDataExport::IsReady() const
{
    if (!TargetFolderExists())
        return false;
    for (const TExportPart &part : Parts)
        if (part.Enabled)
            return true;
    return false;
}

// Only the selection mode looks at the list of names, and there "Persons" matches "persons". The
// championship and event modes take each table asked for, and an unknown mode takes none, so a new
// mode exports nothing until it gets a case here.
bool TDataExport::IsTableSelected(const QString &table, int mode) const
{
    switch (mode) {
    case ExportFilter::kSelection:
        return SelectedTables.contains(table, Qt::CaseInsensitive);
    case ExportFilter::kChampionship:
    case ExportFilter::kEvent:
        return true;
    default:
        return false;
    }
}

// Copies the event's values into the job, where IndexBytes later reads them; changes to the event
// after this call do not reach the index. IsTemplate is not among the copied values and keeps what
// it had.
void TDataExport::CopyEventSettings(const TQOR_Event &event)
{
    TArchiveEventInfo &e = Event;
    // The archive record holds this key in 32 bits, as it does the host and transponder set keys
    // below; a larger key would not survive the cast.
    e.EventKey = static_cast<int32_t>(event.GetKey());
    // The foreign key travels as decimal text, so key 42 becomes "42".
    e.IdentKey = QString::number(event.GetForeignKey());
    e.EventName = event.GetEventName();
    e.Sports = event.GetSports();
    e.ReportPrefix = event.GetReportPrefix();
    e.ReportVersion = event.GetReportVersion();
    e.OverrideLogo = event.GetLogo();
    e.FileName = event.GetLogoFileName();
    e.BlockName = event.GetBlock();
    e.EventType = event.GetEventType();
    e.EventTypeName = event.GetEventTypeName();
    e.EventNumber = event.GetEventNumber();

    // The values of this group go into the index's ZoVOV section; those before and after it go
    // into its Event section.
    e.Activated = event.GetZovov();
    e.Registration = event.GetRegistration();
    // Only the day is kept; the time of the opening, the closing, the start and the end is
    // dropped.
    e.OpenRegistration = event.GetOpenRegistration().date();
    e.CloseRegistration = event.GetCloseRegistration().date();
    e.TransferClubs = event.GetTransferClubs();
    e.TransferTeams = event.GetTransferTeams();
    e.Waitinglist = event.GetWaitingList();
    e.ShowWaitinglist = event.GetShowWaitingList();
    e.MaxRegistrations = event.GetMaxRegistrations();
    e.LimitBySection = event.GetLimitBySection();
    e.AccountRequired = event.GetAccountRequired();
    e.Paypal = event.GetPayPal();
    e.EntryFee = event.GetEntryFee();
    e.Currency = event.GetCurrency();
    e.SectionEntryFee = event.GetSectionEntryFee();
    e.CustomerLink = event.GetCustomerLink();

    e.HostKey = static_cast<int32_t>(event.GetHostId());
    e.TranspoderSetKey = static_cast<int32_t>(event.GetTransponderSetId());
    e.StartDate = event.GetStartDate().date();
    e.EndDate = event.GetEndDate().date();
    e.Version = event.GetVersion();
    e.RaceDirector = event.GetRaceDirector();
    e.Timekeeper = event.GetTimekeeper();
    e.SportCommission = event.GetSportCommission();
    e.TechnicalInspector = event.GetTechnicalInspector();
    e.CustomField = event.GetCustomField();
}

// Gives a date in one of two forms. The typed one is fixed, so a reader of the index need not know
// the settings of the machine that wrote it; the other follows the program's date format. A date
// that cannot be written gives kExportFallbackDate in both.
QString TDataExport::FormatDate(bool typed, const QDate &date) const
{
    // QDate also holds years below 1 and above 9999, which do not fit the four digits of the typed
    // form, so those count as invalid too.
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return kExportFallbackDate;
    // Day and month are padded to two digits and the year to four: 5 March 2024 gives
    // "05.03.2024".
    if (typed)
        return QStringLiteral("%1.%2.%3")
            .arg(date.day(), 2, 10, QChar(u'0'))
            .arg(date.month(), 2, 10, QChar(u'0'))
            .arg(date.year(), 4, 10, QChar(u'0'));
    // The job also works without program settings: the pattern and both separators then have
    // built-in defaults.
    const TCore_Parameter *parameter = m_services.Parameter;
    const QString pattern = parameter ? parameter->DateFormat : QStringLiteral("DD.MM.YYYY");
    // Only the first character of the setting counts. It is checked for being empty first, as
    // front() on an empty string is not allowed.
    const QChar dateSeparator =
        parameter && !parameter->DateSeparator.isEmpty() ? parameter->DateSeparator.front() : QChar(u'.');
    const QChar timeSeparator =
        parameter && !parameter->TimeSeparator.isEmpty() ? parameter->TimeSeparator.front() : QChar(u':');
    // The pattern may hold time fields as well, so the date goes in as midnight of that day. When
    // the formatter gives no text, the fallback date is returned.
    const std::optional<QString> text =
        FormatDateTimePattern(pattern, QDateTime(date, QTime(0, 0)), dateSeparator, timeSeparator);
    return text ? *text : kExportFallbackDate;
}

// Builds the whole index in memory and changes nothing in the job, so it can be called again after
// the counts are updated. The order is the metadata, one section for each archive part, then the
// event's two sections.
QByteArray TDataExport::IndexBytes() const
{
    TIniFile ini;

    const QString metadata = QStringLiteral("Metadata");
    // The product's short name, as every archive of the program carries it
    // (the window title's long name is not what other installations read).
    ini.WriteString(metadata, QStringLiteral("Application"), QStringLiteral("Tavolen"));
    ini.WriteString(metadata, QStringLiteral("Version"),
                    m_services.ProgramVersion.isEmpty() ? QStringLiteral("1.0.0.0") : m_services.ProgramVersion);
    ini.WriteString(metadata, QStringLiteral("Database"), Number(kExportDatabaseVersion));

    // Parts that are not enabled get their section as well, with Enabled=0. The loop number serves
    // both as the enum value and as the index into Parts, so the enum has to run from 0 without
    // gaps.
    for (int i = 0; i < kArchivePartCount; ++i) {
        const auto part = static_cast<TArchivePart>(i);
        const TExportPart &info = Parts[static_cast<size_t>(i)];
        const QString section = ArchivePartName(part);
        // These parts copy files only: they hold no rows.
        const bool filesOnly = part == TArchivePart::EventReport || part == TArchivePart::ReportTemplates ||
                               part == TArchivePart::MediaConfiguration;
        ini.WriteString(section, QStringLiteral("Enabled"), Flag(info.Enabled));
        if (part == TArchivePart::MasterData)
            ini.WriteString(section, QStringLiteral("Version"), Number(MasterDataVersion));
        // For a files-only part a count of 12 is still written as 0, while its DataFiles value
        // goes out unchanged.
        ini.WriteString(section, QStringLiteral("DataCount"), Number(filesOnly ? 0 : info.DataCount));
        ini.WriteString(section, QStringLiteral("DataFiles"), Number(info.DataFiles));
        ini.WriteString(section, QStringLiteral("FileList"), ArchivePartListName(part));
    }

    const TArchiveEventInfo &e = Event;
    const QString ev = QStringLiteral("Event");
    ini.WriteString(ev, QStringLiteral("EventKey"), Number(e.EventKey));
    ini.WriteString(ev, QStringLiteral("IdentKey"), e.IdentKey);
    ini.WriteString(ev, QStringLiteral("IsTemplate"), Flag(e.IsTemplate));
    ini.WriteString(ev, QStringLiteral("Version"), Number(e.Version));
    ini.WriteString(ev, QStringLiteral("EventName"), e.EventName);
    // The cast makes the number unsigned 16-bit: a stored -1 would be written as 65535.
    // EventNumber below is treated the same way.
    ini.WriteString(ev, QStringLiteral("Sports"), Number(static_cast<uint16_t>(e.Sports)));
    ini.WriteString(ev, QStringLiteral("BlockName"), e.BlockName);
    ini.WriteString(ev, QStringLiteral("EventType"), Number(e.EventType));
    ini.WriteString(ev, QStringLiteral("EventTypeName"), e.EventTypeName);
    ini.WriteString(ev, QStringLiteral("EventNumber"), Number(static_cast<uint16_t>(e.EventNumber)));
    ini.WriteString(ev, QStringLiteral("ReportVersion"), Number(e.ReportVersion));
    // Cleaned only on the way out: " ab " is written as "AB", while the event info keeps the text
    // as entered.
    ini.WriteString(ev, QStringLiteral("ReportPrefix"), e.ReportPrefix.trimmed().toUpper());
    ini.WriteString(ev, QStringLiteral("FileName"), e.FileName);
    ini.WriteString(ev, QStringLiteral("OverrideLogo"), Flag(e.OverrideLogo));
    ini.WriteString(ev, QStringLiteral("RaceDirector"), e.RaceDirector);
    ini.WriteString(ev, QStringLiteral("Timekeeper"), e.Timekeeper);
    ini.WriteString(ev, QStringLiteral("SportCommission"), e.SportCommission);
    ini.WriteString(ev, QStringLiteral("TechnicalInspector"), e.TechnicalInspector);
    ini.WriteString(ev, QStringLiteral("CustomField"), e.CustomField);
    ini.WriteString(ev, QStringLiteral("HostKey"), Number(e.HostKey));
    // Spelled so by every archive and by the import.
    ini.WriteString(ev, QStringLiteral("TranspoderSetKey"), Number(e.TranspoderSetKey));
    // Typed, so the index has day, month and year in this order whatever date format the user has
    // set.
    ini.WriteString(ev, QStringLiteral("StartDate"), FormatDate(true, e.StartDate));
    ini.WriteString(ev, QStringLiteral("EndDate"), FormatDate(true, e.EndDate));

    const QString zo = QStringLiteral("ZoVOV");
    ini.WriteString(zo, QStringLiteral("Activated"), Flag(e.Activated));
    ini.WriteString(zo, QStringLiteral("Registration"), Flag(e.Registration));
    ini.WriteString(zo, QStringLiteral("OpenRegistration"), FormatDate(true, e.OpenRegistration));
    ini.WriteString(zo, QStringLiteral("CloseRegistration"), FormatDate(true, e.CloseRegistration));
    ini.WriteString(zo, QStringLiteral("TransferClubs"), Flag(e.TransferClubs));
    ini.WriteString(zo, QStringLiteral("TransferTeams"), Flag(e.TransferTeams));
    ini.WriteString(zo, QStringLiteral("Waitinglist"), Flag(e.Waitinglist));
    ini.WriteString(zo, QStringLiteral("ShowWaitinglist"), Flag(e.ShowWaitinglist));
    ini.WriteString(zo, QStringLiteral("MaxRegistrations"), Number(e.MaxRegistrations));
    ini.WriteString(zo, QStringLiteral("AccountRequired"), Flag(e.AccountRequired));
    ini.WriteString(zo, QStringLiteral("Paypal"), Flag(e.Paypal));
    // Written as an unsigned 16-bit whole number, so the index holds nothing below 0 or above
    // 65535 here.
    ini.WriteString(zo, QStringLiteral("EntryFee"), Number(static_cast<uint16_t>(e.EntryFee)));
    ini.WriteString(zo, QStringLiteral("Currency"), e.Currency);
    ini.WriteString(zo, QStringLiteral("SectionEntryFee"), Flag(e.SectionEntryFee));
    ini.WriteString(zo, QStringLiteral("LimitBySection"), Flag(e.LimitBySection));
    ini.WriteString(zo, QStringLiteral("CustomerLink"), e.CustomerLink);

    const QString text = ini.GetText();
    QStringEncoder encoder(QStringEncoder::Utf16LE);
    // The byte order mark of UTF-16 little-endian. The encoder does not write one by default, so
    // it is put in front by hand; a text starting with "[" then begins with FF FE 5B 00. The
    // length is given because the array is meant as two raw bytes.
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(encoder.encode(text));
    return bytes;
}

// Returns the full path of the written index, or an empty string when the folder or the file could
// not be made. The file stays in the Temp folder after the call.
QString TDataExport::WriteIndexFile(const QString &fileName) const
{
    const QString tempFolder = WithSeparator(m_services.ProgramFolder) + QStringLiteral("Temp/");
    // mkpath creates missing parent folders too and also succeeds when the folder is already
    // there, so only a real failure ends the call.
    if (!QDir().mkpath(tempFolder))
        return QString();
    const QString path = tempFolder + fileName;
    // Written whole into a fresh file: whatever an earlier run left under
    // that name is replaced, never merged.
    if (!WriteFileAtomically(path, IndexBytes()))
        return QString();
    return path;
}
