// The import job: the archive index "Export.ini" and the encoding of a source.

#include "exchange/DataImport.h"

#include "common/IniFile.h"
#include "common/TextCodec.h"
#include "database/BaseObject.h"
#include "exchange/ImportHost.h"
#include "exchange/ImportMapping.h"
#include "race/RaceConfig.h"

#include <QFile>

#include <utility>

namespace {

// The array is indexed by the numeric value of TArchivePart, so its order must follow the enum.
// Swapping two names would make the index reader fill one part with the section of another, and
// the list names would shift with them.
const char *const kPartNames[kArchivePartCount] = {
    "MasterData", "ChampionshipData", "AddOnData", "EventData",
    "EventReport", "ReportTemplates", "MediaConfiguration", "LogEvent",
};

// The index's numbers: a text that is not a number counts as missing.
int ReadNumber(const TIniFile &ini, const QString &section, const QString &key, int defaultValue)
{
    // The number is read as text first, so that the ok flag can tell a real 0 from a text that
    // gives no number.
    const QString text = ini.ReadString(section, key, QString());
    bool ok = false;
    const int value = TextToInt(text, defaultValue, &ok);
    return ok ? value : defaultValue;
}

// Any number other than 0 counts as set, so "1", "2" and "-1" all give true. A text that TextToInt
// rejects gives the caller's default, not false.
bool ReadFlag(const TIniFile &ini, const QString &section, const QString &key, bool defaultValue)
{
    const QString text = ini.ReadString(section, key, QString());
    bool ok = false;
    const int value = TextToInt(text, 0, &ok);
    return ok ? value != 0 : defaultValue;
}

// "dd.mm.yyyy"; a missing key gives 01.01.1970, an empty or unreadable text
// today's date.
QDate ReadIndexDate(const TIniFile &ini, const QString &section, const QString &key)
{
    if (!ini.ValueExists(section, key))
        return QDate(1970, 1, 1);
    const QString text = ini.ReadString(section, key, QString());
    const QStringList parts = text.split(u'.');
    // Exactly three pieces are needed: "05.03.2024" splits into 5, 3 and 2024. "31.02.2024" parses
    // as numbers but is no valid date, so it falls through to today. A two-digit year is taken
    // literally: "05.03.24" is the year 24.
    if (parts.size() == 3) {
        bool okDay = false, okMonth = false, okYear = false;
        const int day = parts[0].trimmed().toInt(&okDay);
        const int month = parts[1].trimmed().toInt(&okMonth);
        const int year = parts[2].trimmed().toInt(&okYear);
        const QDate date(year, month, day);
        if (okDay && okMonth && okYear && date.isValid())
            return date;
    }
    return QDate::currentDate();
}

} // namespace

QString ArchivePartName(TArchivePart part)
{
    const int index = static_cast<int>(part);
    // A value cast from an integer outside 0..7 gives an empty name instead of a read past the
    // array. ArchivePartListName relies on this and then returns an empty string, not a bare
    // ".ini".
    if (index < 0 || index >= kArchivePartCount)
        return QString();
    return QString::fromLatin1(kPartNames[index]);
}

QString ArchivePartListName(TArchivePart part)
{
    const QString name = ArchivePartName(part);
    return name.isEmpty() ? QString() : name + QStringLiteral(".ini");
}

// The source's pointer is set to null, which a plain pointer copy would not do. StoreImportFolder
// tests that pointer, so a moved-from job stores nothing when it is destroyed.
TDataImport::TLink::TLink(TLink &&other) noexcept
    : RaceConfig(std::exchange(other.RaceConfig, nullptr)), ProgramFolder(std::move(other.ProgramFolder))
{
}

TDataImport::TLink &TDataImport::TLink::operator=(TLink &&other) noexcept
{
    if (this != &other) {
        RaceConfig = std::exchange(other.RaceConfig, nullptr);
        ProgramFolder = std::move(other.ProgramFolder);
    }
    return *this;
}

// The link stays empty here, so the destructor of such a job writes nothing back. The other
// constructors delegate to this one, and Reset uses it to make a blank job.
TDataImport::TDataImport() : m_mappings(std::make_unique<TImportManager>()) {}

TDataImport::TDataImport(const TImportServices &services)
    : TDataImport(services.RaceConfig, services.ProgramFolder)
{
}

// The link must be filled before Reset runs, because Reset takes both the mapping folder and the
// import folder from it. The job keeps the raw pointer and uses it again in its destructor, so the
// race configuration must outlive the job.
TDataImport::TDataImport(TCore_RaceConfig *raceConfig, const QString &programFolder) : TDataImport()
{
    m_link.RaceConfig = raceConfig;
    m_link.ProgramFolder = programFolder;
    Reset();
}

TDataImport::~TDataImport()
{
    StoreImportFolder();
}

// The moves are defaulted here and not in the header, because deleting through the unique_ptr
// needs the full TImportManager type, which the header only declares.
TDataImport::TDataImport(TDataImport &&other) noexcept = default;
TDataImport &TDataImport::operator=(TDataImport &&other) noexcept = default;

void TDataImport::StoreImportFolder()
{
    // In memory only; the configuration is saved with the program's other
    // settings.
    if (m_link.RaceConfig && !ImportFolder.isEmpty())
        m_link.RaceConfig->ImportPath = ImportFolder;
}

void TDataImport::Reset()
{
    // The link and the mappings are taken out first, since the assignment below overwrites every
    // member with those of a blank job. Without this the job would lose its race configuration and
    // program folder. An import folder chosen since the last reset is dropped, not stored.
    TLink link = std::move(m_link);
    std::unique_ptr<TImportManager> mappings = std::move(m_mappings);
    *this = TDataImport();
    m_link = std::move(link);
    // The existing manager is kept and refilled, so a reference obtained from Mappings() stays
    // valid across a reset. A new one is made only when the job had been moved from and holds
    // none.
    m_mappings = mappings ? std::move(mappings) : std::make_unique<TImportManager>();
    m_mappings->Clear();
    if (!m_link.ProgramFolder.isEmpty())
        m_mappings->LoadMappings(m_link.ProgramFolder);
    if (m_link.RaceConfig)
        ImportFolder = m_link.RaceConfig->GetImportPath();
}

TImportManager &TDataImport::Mappings()
{
    if (!m_mappings)
        m_mappings = std::make_unique<TImportManager>();
    return *m_mappings;
}

const TImportManager &TDataImport::Mappings() const
{
    // A moved-from job has no manager, so one is made on demand. The member is mutable for this
    // const version.
    if (!m_mappings)
        m_mappings = std::make_unique<TImportManager>();
    return *m_mappings;
}

bool TDataImport::HasConfigurationParts() const
{
    return Part(TArchivePart::ReportTemplates).Enabled || Part(TArchivePart::MediaConfiguration).Enabled;
}

TImportEncoding TDataImport::GetFileEncoding() const
{
    switch (ImportKind) {
    case ImportKind::kXml:
    case ImportKind::kCsv: {
        QFile file(FileName);
        // A file that cannot be opened is reported as Ansi, with no error, so the caller has to
        // notice the failure when it reads the file itself.
        if (!file.open(QIODevice::ReadOnly))
            return TImportEncoding::Ansi;
        const QByteArray head = file.read(2);
        // The size is tested first because a file of 0 or 1 bytes has no second byte. The casts
        // matter where char is signed, as 0xFF would then compare as -1. The reversed mark FE FF
        // counts as Ansi here.
        return head.size() == 2 && static_cast<uint8_t>(head[0]) == 0xFF && static_cast<uint8_t>(head[1]) == 0xFE
                   ? TImportEncoding::Utf16
                   : TImportEncoding::Ansi;
    }
    case ImportKind::kArchive:
        return ArchiveEncoding;
    default:
        return TImportEncoding::Utf16;
    }
}

// The early exits come before any member is assigned, so a false result leaves the job as it was.
// Once the bytes are read the result is true, even if the text holds none of the expected keys and
// everything takes its default.
bool TDataImport::ReadArchiveIndex(const QString &indexFile)
{
    QFile file(indexFile);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    // The index is a few kilobytes; anything far larger is no index.
    constexpr qint64 kMaxIndexSize = 16 * 1024 * 1024;
    if (file.size() > kMaxIndexSize)
        return false;
    const QByteArray bytes = file.readAll();
    file.close();

    const TextCodec::TUtf16Form form = TextCodec::Utf16FormOf(bytes);
    // The mark decides the encoding for the whole archive, which GetFileEncoding later returns for
    // kind 4. Until an index has been read it is UTF-16.
    ArchiveEncoding = form == TextCodec::TUtf16Form::None ? TImportEncoding::Ansi : TImportEncoding::Utf16;
    TIniFile ini;
    ini.SetText(TextCodec::DecodeTextFile(bytes));

    const QString metadata = QStringLiteral("Metadata");
    ArchiveVersion = ini.ReadString(metadata, QStringLiteral("Version"), QStringLiteral("1.0.0.0"));

    // The loop rewrites all parts, so reading a second index leaves nothing of the first. A part
    // without a section ends up disabled with zero counts and its standard list name.
    for (int i = 0; i < kArchivePartCount; ++i) {
        const auto part = static_cast<TArchivePart>(i);
        const QString section = ArchivePartName(part);
        TArchivePartInfo &info = Parts[static_cast<size_t>(i)];
        info.Enabled = ReadFlag(ini, section, QStringLiteral("Enabled"), false);
        info.DataCount = ReadNumber(ini, section, QStringLiteral("DataCount"), 0);
        info.DataFiles = ReadNumber(ini, section, QStringLiteral("DataFiles"), 0);
        info.FileList = ini.ReadString(section, QStringLiteral("FileList"), ArchivePartListName(part));
    }
    DataVersion = ReadNumber(ini, QStringLiteral("MasterData"), QStringLiteral("Version"), 79);

    const QString ev = QStringLiteral("Event");
    // The values are collected in a local copy that replaces Event as a whole at the end.
    TArchiveEventInfo e;
    e.EventKey = ReadNumber(ini, ev, QStringLiteral("EventKey"), 0);
    e.IdentKey = ini.ReadString(ev, QStringLiteral("IdentKey"), QString());
    // A key that is present but empty is treated like a missing one. A text that is not a number
    // is kept as it stands.
    if (e.IdentKey.isEmpty())
        // A missing key: a fresh value made as the keys of stored rows are.
        e.IdentKey = QString::number(TBaseObject::NewForeignKey());
    e.IsTemplate = ReadFlag(ini, ev, QStringLiteral("IsTemplate"), false);
    e.Version = ReadNumber(ini, ev, QStringLiteral("Version"), -1);
    e.EventName = ini.ReadString(ev, QStringLiteral("EventName"), QString());
    e.BlockName = ini.ReadString(ev, QStringLiteral("BlockName"), QString());
    e.EventTypeName = ini.ReadString(ev, QStringLiteral("EventTypeName"), QString());
    e.ReportPrefix = ini.ReadString(ev, QStringLiteral("ReportPrefix"), QString());
    e.FileName = ini.ReadString(ev, QStringLiteral("FileName"), QString());
    e.RaceDirector = ini.ReadString(ev, QStringLiteral("RaceDirector"), QString());
    e.Timekeeper = ini.ReadString(ev, QStringLiteral("Timekeeper"), QString());
    e.SportCommission = ini.ReadString(ev, QStringLiteral("SportCommission"), QString());
    e.TechnicalInspector = ini.ReadString(ev, QStringLiteral("TechnicalInspector"), QString());
    e.CustomField = ini.ReadString(ev, QStringLiteral("CustomField"), QString());
    e.Sports = ReadNumber(ini, ev, QStringLiteral("Sports"), 0);
    // The cast keeps only the low 8 bits, so 257 becomes 1 and -1 becomes 255.
    e.EventType = static_cast<uint8_t>(ReadNumber(ini, ev, QStringLiteral("EventType"), 0));
    e.EventNumber = ReadNumber(ini, ev, QStringLiteral("EventNumber"), 0);
    e.ReportVersion = ReadNumber(ini, ev, QStringLiteral("ReportVersion"), 0);
    e.HostKey = ReadNumber(ini, ev, QStringLiteral("HostKey"), 0);
    e.TranspoderSetKey = ReadNumber(ini, ev, QStringLiteral("TranspoderSetKey"), 0);
    e.OverrideLogo = ReadFlag(ini, ev, QStringLiteral("OverrideLogo"), false);
    // A missing date key gives 01.01.1970, not the struct's default of today, so that default
    // survives only while no index has been read. The two registration dates below behave the same
    // way.
    e.StartDate = ReadIndexDate(ini, ev, QStringLiteral("StartDate"));
    e.EndDate = ReadIndexDate(ini, ev, QStringLiteral("EndDate"));

    const QString zo = QStringLiteral("ZoVOV");
    e.Activated = ReadFlag(ini, zo, QStringLiteral("Activated"), false);
    e.Registration = ReadFlag(ini, zo, QStringLiteral("Registration"), false);
    e.TransferClubs = ReadFlag(ini, zo, QStringLiteral("TransferClubs"), false);
    e.TransferTeams = ReadFlag(ini, zo, QStringLiteral("TransferTeams"), false);
    e.Waitinglist = ReadFlag(ini, zo, QStringLiteral("Waitinglist"), false);
    e.ShowWaitinglist = ReadFlag(ini, zo, QStringLiteral("ShowWaitinglist"), false);
    e.AccountRequired = ReadFlag(ini, zo, QStringLiteral("AccountRequired"), false);
    e.Paypal = ReadFlag(ini, zo, QStringLiteral("Paypal"), false);
    e.SectionEntryFee = ReadFlag(ini, zo, QStringLiteral("SectionEntryFee"), false);
    e.LimitBySection = ReadFlag(ini, zo, QStringLiteral("LimitBySection"), false);
    e.OpenRegistration = ReadIndexDate(ini, zo, QStringLiteral("OpenRegistration"));
    e.CloseRegistration = ReadIndexDate(ini, zo, QStringLiteral("CloseRegistration"));
    e.MaxRegistrations = ReadNumber(ini, zo, QStringLiteral("MaxRegistrations"), 120);
    e.EntryFee = ReadNumber(ini, zo, QStringLiteral("EntryFee"), 0);
    e.Currency = ini.ReadString(zo, QStringLiteral("Currency"), QString());
    e.CustomerLink = ini.ReadString(zo, QStringLiteral("CustomerLink"), QString());
    Event = e;
    return true;
}
