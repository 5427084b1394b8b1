#pragma once
// One export job: what the export wizard chose (archive parts, master
// tables, sections, championship, table kind and format, target folder) and
// what the export writes back into it (the counts of each part and the
// settings of the exported event), from which the archive's index
// "Export.ini" is written.

#include "exchange/DataImport.h"
#include "exchange/ImportHost.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

class TQOR_Event;

// The output forms of an export job.
namespace ExportFormat {
constexpr int kXml = 0;
constexpr int kCsv = 1;
constexpr int kExcel = 2;
constexpr int kArchive = 3;
} // namespace ExportFormat

// The table export kinds.
namespace ExportKind {
constexpr int kPersons = 3;
constexpr int kRegistrations = 4;
constexpr int kPersonsWithRegistrations = 5;
constexpr int kClubs = 6;
constexpr int kTeams = 7;
constexpr int kSections = 8;
constexpr int kHosts = 9;
constexpr int kTracks = 10;
constexpr int kCountries = 11;
constexpr int kFrequencies = 12;
constexpr int kBlocks = 13;
constexpr int kParticipants = 14;
constexpr int kQualyRanking = 15;
constexpr int kFinalRanking = 16;
constexpr int kAssociationResults = 17;
} // namespace ExportKind

// The row filters of the archive's tables.
namespace ExportFilter {
constexpr int kSelection = 0;
constexpr int kChampionship = 1;
constexpr int kEvent = 2;
constexpr int kAll = 18;
} // namespace ExportFilter

// The database version an export names: the index's [Metadata] Database and
// the MasterDataVersion of a job that wrote master, championship or event
// data.
inline constexpr int kExportDatabaseVersion = 105;

// The text an export writes for a date it cannot write.
inline const QString kExportFallbackDate = QStringLiteral("01.01.1970");

// The counts of one archive part.
struct TExportPart {
    bool Enabled = false;
    // Rows written (table parts).
    int32_t DataCount = 0;
    // Files the part holds (tables and copied files).
    int32_t DataFiles = 0;
};

class TDataExport {
public:
    // Keeps the program folder, the parameter settings, the race
    // configuration (export path) and the program version of the services.
    explicit TDataExport(const TImportServices &services);
    // Stores the target folder as the race configuration's export path, so
    // the next job starts there.
    ~TDataExport();
    TDataExport(const TDataExport &) = delete;
    TDataExport &operator=(const TDataExport &) = delete;

    // The defaults (the lists keep their content): no part, kind 3, format
    // 3, the export path as target folder, the event settings empty with
    // today's date in the four dates and MaxRegistrations 120.
    void Reset();

    std::array<TExportPart, kArchivePartCount> Parts{};
    TExportPart &Part(TArchivePart part) { return Parts[static_cast<size_t>(part)]; }
    const TExportPart &Part(TArchivePart part) const { return Parts[static_cast<size_t>(part)]; }
    // [MasterData] Version: 105 once a run wrote a master, championship or
    // event part, else 0.
    int32_t MasterDataVersion = 0;
    // The group switch: report templates and media configuration are
    // written only while it is set.
    bool Configuration = false;

    uint32_t ChampionshipSectionKey = 0;
    uint32_t ChampionshipKey = 0;
    // The master tables of a master-data export.
    QStringList SelectedTables;
    // The sections whose persons, registrations and rules it takes.
    QList<uint32_t> SelectedSectionKeys;

    // The event settings of the index ([Event] and [ZoVOV]); IsTemplate is
    // the job's own flag, the rest is copied by CopyEventSettings.
    TArchiveEventInfo Event;

    uint8_t ExportKind = ExportKind::kPersons;
    uint8_t Format = ExportFormat::kArchive;

    // The folder, always with a trailing separator.
    void SetTargetFolder(const QString &folder);
    const QString &TargetFolder() const { return m_targetFolder; }
    bool TargetFolderExists() const;
    // The target folder exists and at least one part is enabled (the
    // Configuration switch is not consulted).
    bool IsReady() const;
    // Mode 0: the name is selected (any case); modes 1 and 2: true; other
    // modes false.
    bool IsTableSelected(const QString &table, int mode) const;
    // Copies the event's key, f_key, name and the other index settings;
    // IsTemplate stays.
    void CopyEventSettings(const TQOR_Event &event);

    // Typed: "dd.mm.yyyy"; display: the [Format] Date pattern;
    // "01.01.1970" for a date that cannot be formatted.
    QString FormatDate(bool typed, const QDate &date) const;

    // The index as the archive holds it (UTF-16 LE with mark).
    QByteArray IndexBytes() const;
    // Writes the index into Temp/ of the program folder under that name and
    // answers its full path; empty when Temp/ cannot be made or the file
    // cannot be written.
    QString WriteIndexFile(const QString &fileName) const;

    const TImportServices &Services() const { return m_services; }

private:
    TImportServices m_services;
    QString m_targetFolder;
};
