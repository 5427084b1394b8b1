#pragma once
// One import job: what the import wizard chose (source file, import kind,
// merge mode) and what the chain learns on the way (the data kind of an XML
// table, the archive index "Export.ini" with its parts and event values).

#include <QDate>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class TCore_RaceConfig;
class TImportManager;
struct TImportServices;

// The text encoding of an import source: 8-bit text (Windows-1252; UTF-8
// where the bytes are valid UTF-8) or UTF-16.
enum class TImportEncoding { Ansi, Utf16 };

// The import kinds of a job.
namespace ImportKind {
constexpr int kXml = 1;
constexpr int kCsv = 2;
constexpr int kExcel = 3;
constexpr int kArchive = 4;
constexpr int kAssociation = 5;
} // namespace ImportKind

// The parts of an export archive, in the order the index lists them.
enum class TArchivePart {
    MasterData = 0,
    ChampionshipData,
    AddOnData,
    EventData,
    EventReport,
    ReportTemplates,
    MediaConfiguration,
    LogEvent,
};
constexpr int kArchivePartCount = 8;

// The index section and file-list name of a part ("MasterData",
// "MasterData.ini").
QString ArchivePartName(TArchivePart part);
QString ArchivePartListName(TArchivePart part);

// One part section of the index.
struct TArchivePartInfo {
    bool Enabled = false;
    int32_t DataCount = 0;
    int32_t DataFiles = 0;
    QString FileList;
};

// The [Event] and [ZoVOV] values of the index.
struct TArchiveEventInfo {
    int32_t EventKey = 0;
    // As written; the import refuses an archive whose event part is enabled
    // and whose IdentKey is not a whole number.
    QString IdentKey;
    bool IsTemplate = false;
    int32_t Version = -1;
    QString EventName, BlockName, EventTypeName, ReportPrefix, FileName, RaceDirector, Timekeeper,
        SportCommission, TechnicalInspector, CustomField;
    int32_t Sports = 0;
    uint8_t EventType = 0;
    int32_t EventNumber = 0, ReportVersion = 0, HostKey = 0, TranspoderSetKey = 0;
    bool OverrideLogo = false;
    // Today until an index says otherwise.
    QDate StartDate = QDate::currentDate(), EndDate = QDate::currentDate();
    // [ZoVOV]
    bool Activated = false, Registration = false, TransferClubs = false, TransferTeams = false,
         Waitinglist = false, ShowWaitinglist = false, AccountRequired = false, Paypal = false,
         SectionEntryFee = false, LimitBySection = false;
    QDate OpenRegistration = QDate::currentDate(), CloseRegistration = QDate::currentDate();
    int32_t MaxRegistrations = 120;
    int32_t EntryFee = 0;
    QString Currency, CustomerLink;
};

class TDataImport {
public:
    // A job on its own: no mapping files, no import folder. The import
    // chain and its tests use it.
    TDataImport();
    // A job of the import wizard: reads the mapping files of the program
    // folder and starts in the race configuration's import folder (both
    // optional in the services), and stores the import folder back into the
    // race configuration (in memory) when destroyed.
    explicit TDataImport(const TImportServices &services);
    TDataImport(TCore_RaceConfig *raceConfig, const QString &programFolder);
    ~TDataImport();
    TDataImport(const TDataImport &) = delete;
    TDataImport &operator=(const TDataImport &) = delete;
    // A moved-from job no longer stores its import folder; the target of a
    // move assignment takes the source's link and does not store its own.
    TDataImport(TDataImport &&other) noexcept;
    TDataImport &operator=(TDataImport &&other) noexcept;

    // Every field back to its default; reloads the mapping files and takes
    // the import folder from the race configuration again.
    void Reset();

    QString FileName;
    int ImportKind = ImportKind::kArchive;
    // 0 insert new, 1 update existing, 2 both, 3 delete existing.
    int MergeMode = 2;
    // The data kind of an XML table (0..43), set by the table identification.
    int DataKind = 0;
    // The archive's [MasterData] Version (79 when missing); 0 for an XML file.
    int DataVersion = 0;
    // The archive's [Metadata] Version ("1.0.0.0" when missing).
    QString ArchiveVersion = QStringLiteral("1.0.0.0");
    // The encoding of the archive's index (and so of every list and table of
    // the archive).
    TImportEncoding ArchiveEncoding = TImportEncoding::Utf16;

    std::array<TArchivePartInfo, kArchivePartCount> Parts{};
    TArchivePartInfo &Part(TArchivePart part) { return Parts[static_cast<size_t>(part)]; }
    const TArchivePartInfo &Part(TArchivePart part) const { return Parts[static_cast<size_t>(part)]; }
    TArchiveEventInfo Event;

    // The folder the wizard offers files from; written back into the race
    // configuration's ImportPath when the job ends.
    QString ImportFolder;
    // Set by the reader of an association package.
    int32_t PackageVersion = 0;
    bool PackageEnciphered = false;

    // The mapping files of <program folder>Config/Import/, read at reset.
    TImportManager &Mappings();
    const TImportManager &Mappings() const;

    // The archive carries report templates or media configurations.
    bool HasConfigurationParts() const;

    // Kinds 1 and 2: UTF-16 when the file starts with FF FE, else 8-bit
    // text (a UTF-8 mark included: the text reader itself finds it); kind 4:
    // the archive's encoding; others UTF-16.
    TImportEncoding GetFileEncoding() const;
    // Reads the index file (a full path; the import puts it in Temp/) when it
    // exists, encoding by its byte-order mark; missing keys take their
    // defaults. False when the file is missing or unreadable.
    bool ReadArchiveIndex(const QString &indexFile);

private:
    // Where the job came from; moves with the job, so that only the last
    // owner stores the import folder.
    struct TLink {
        TCore_RaceConfig *RaceConfig = nullptr;
        QString ProgramFolder;
        TLink() = default;
        TLink(TLink &&other) noexcept;
        TLink &operator=(TLink &&other) noexcept;
    };
    void StoreImportFolder();

    TLink m_link;
    mutable std::unique_ptr<TImportManager> m_mappings;
};
