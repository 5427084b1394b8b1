#pragma once
// The import chain: TImportBaseFile > TImportCSVFile > TImportXMLFile >
// TImportQORFile > TImportFactory, one object (the factory) that the data
// manager keeps for the life of the program. This level holds what every
// reader shares: the run state (progress, counters, the import log, the job,
// the section mapping), the six notifications the import dialog follows, the
// merge of one imported entity into the master data and the database by the
// merge flags, and a few helpers of the person and registration readers.
//
// A run is whole or nothing: the factory runs every merge inside one
// database transaction and rolls it back when anything fails or the user
// cancels. The routines here therefore never catch database errors; they
// raise TImportError for a fault of the source and TImportCancelled when
// the stop flag is set (CheckStop, called between rows).
//
// Main thread only. The long loops call Yield, which lets the window's
// events run at most every 50 ms.

#include "exchange/ExchangeRun.h"
#include "exchange/ImportHost.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class TBaseObject;
class TCore_Logfile;
enum class TImportEncoding;
class TDataImport;
class TImportItemList;
class TQOR_Block;
class TQOR_CH_Event;
class TQOR_CH_Rank;
class TQOR_CH_Result;
class TQOR_CH_Scheme;
class TQOR_Championship;
class TQOR_Club;
class TQOR_Country;
class TQOR_E_Scheme;
class TQOR_EventType;
class TQOR_F_Scheme;
class TQOR_Frequency;
class TQOR_FrequencyLock;
class TQOR_G_Scheme;
class TQOR_H_Scheme;
class TQOR_Host;
class TQOR_P_Scheme;
class TQOR_PointItem;
class TQOR_Rule;
class TQOR_Section;
class TQOR_T_Scheme;
class TQOR_Team;
class TQOR_Track;
class TQOR_Transponder;
class TQOR_TransponderSerie;
class TQOR_TransponderSet;
class TQOR_User;
class TQOR_UserAdds;
class TXMLDocument;
class TZipArchive;

// The title of the system messages of an import.
inline const QString kImportMessageTitle = QStringLiteral("Data Manager");

// A fault of the import source (a damaged archive, a refused entry name, an
// unknown table ...): the run ends, everything is rolled back, and the text
// (already in the user's language or naming the file or entry) is shown.
class TImportError : public std::runtime_error {
public:
    explicit TImportError(const QString &text);
    const QString &Text() const { return m_text; }

private:
    QString m_text;
};

// A source refused as a whole before anything of it is read (it goes beyond
// what the program holds): the text names the file and the limit and says
// that nothing was imported; it is shown as it stands.
class TImportRefused : public TImportError {
public:
    using TImportError::TImportError;
};

// The user cancelled the run; everything is rolled back.
class TImportCancelled : public std::runtime_error {
public:
    TImportCancelled();
};

// The merge flags of a run (a bit set).
namespace MergeFlag {
constexpr int kInsert = 1;
constexpr int kUpdate = 2;
constexpr int kInsertUpdate = 3;
constexpr int kDelete = 8;
} // namespace MergeFlag

// The licence criteria of MergeUserEx.
namespace LicenceCriteria {
constexpr int kPerson = 0;
constexpr int kRegistrations = 1;
constexpr int kNone = 2;
} // namespace LicenceCriteria

class TImportBaseFile {
public:
    using TProgressEvent = std::function<void(int position, int total)>;
    using TStatusEvent = std::function<void(const QString &text)>;
    using TLoadingEvent = std::function<void(bool shown)>;
    using TStepEvent = std::function<void(int processed)>;
    using TCountersEvent =
        std::function<void(int inserted, int skippedNew, int skippedExisting, int deleted, int updated)>;
    using TFinishedEvent = std::function<void()>;

    explicit TImportBaseFile(TImportServices services);
    virtual ~TImportBaseFile();
    TImportBaseFile(const TImportBaseFile &) = delete;
    TImportBaseFile &operator=(const TImportBaseFile &) = delete;

    // Each level resets its own state and then the level above it (the
    // base: forgets the section mapping).
    virtual void Reset();

    const TImportServices &Services() const { return m_services; }

    // ---- Notifications (fired only when assigned) ---------------------------
    TProgressEvent OnProgress;
    TStatusEvent OnStatus;
    TLoadingEvent OnLoading;
    TStepEvent OnStep;
    TCountersEvent OnCounters;
    TFinishedEvent OnFinished;

    // OnStatus with the text, then Yield (forced).
    void ShowStatus(const QString &text);
    // ShowStatus with text 12557.
    void ShowLoadingEvent();
    // Position + 1; with countProcessed processed + 1 and OnStep; then
    // OnProgress; then Yield and CheckStop.
    void RowDone(bool countProcessed = true);
    void ReportCounters();
    void SetLoading(bool shown);
    // ShowStatus with text 12556, then OnFinished.
    void Finish();
    // The text encoding of the job's source.
    TImportEncoding GetEncoding() const;

    // ---- Run control ------------------------------------------------------------
    // Asks the running import to stop; it stops at the next row and rolls
    // back. Any thread may call it.
    void RequestStop();
    bool StopRequested() const;
    // Raises TImportCancelled when a stop was asked for.
    void CheckStop() const;
    // Lets the window's events run (the host's ProcessEvents) when 50 ms
    // have passed since the last time, or at once with force.
    void Yield(bool force = false);
    // The language text of that id (the id form when there are no texts).
    QString Text(int textId) const;

    // ---- Run state ------------------------------------------------------------------
    int32_t Position = 0;
    int32_t Total = 0;
    int32_t Processed = 0;
    int32_t Inserted = 0;
    int32_t Updated = 0;
    int32_t Deleted = 0;
    int32_t SkippedExisting = 0;
    int32_t SkippedNew = 0;
    // Registrations left out because the file gave them no section, or one
    // the program does not know (each counted in SkippedNew too), and the
    // first of those unknown sections as the file names them.
    int32_t RegistrationsWithoutSection = 0;
    QStringList UnknownSections;
    // For the end message: how many registrations were left out and why;
    // empty when none was.
    QString LeftOutRegistrationsText() const;
    // Zeroes the counters and the stop flag; a new run also starts
    // with a fresh person index, and the entities the last run deleted are
    // freed now (the master data were loaded again since).
    void ZeroCounters();

    // The import log of the run (log 10010), none outside a run.
    TCore_Logfile *ImportLog() const { return m_importLog; }
    void SetImportLog(TCore_Logfile *log) { m_importLog = log; }
    // An information line in the import log (nothing without one).
    void LogInfo(const QString &text) const;

    TDataImport *Job() const { return m_job; }
    TImportItemList *SectionMapping() const { return m_sectionMapping; }

    // ---- Merge routines ---------------------------------------------------------
    // Each takes over the imported entity (new, unsaved; freed or stored
    // here), merges it by the flags and answers the local key of the row
    // that now stands for it (after a delete the deleted row's key; 0 for
    // none).
    uint32_t MergeTeam(std::unique_ptr<TQOR_Team> imported, int flags);
    uint32_t MergeClub(std::unique_ptr<TQOR_Club> imported, int flags);
    uint32_t MergeUser(std::unique_ptr<TQOR_User> imported, int flags, bool onlyUnmatched, bool makeVisible,
                       bool strict);
    uint32_t MergeUserEx(std::unique_ptr<TQOR_User> imported, int flags, bool onlyUnmatched, bool makeVisible,
                         bool strict, int licenceCriteria);
    uint32_t MergeUserAdds(std::unique_ptr<TQOR_UserAdds> imported, int flags);
    uint32_t MergeSection(std::unique_ptr<TQOR_Section> imported, int flags);
    uint32_t MergeRule(std::unique_ptr<TQOR_Rule> imported, int flags);
    uint32_t MergeEScheme(std::unique_ptr<TQOR_E_Scheme> imported, int flags);
    uint32_t MergeTScheme(std::unique_ptr<TQOR_T_Scheme> imported, int flags);
    uint32_t MergeHScheme(std::unique_ptr<TQOR_H_Scheme> imported, int flags);
    uint32_t MergeFScheme(std::unique_ptr<TQOR_F_Scheme> imported, int flags);
    uint32_t MergeCHScheme(std::unique_ptr<TQOR_CH_Scheme> imported, int flags);
    uint32_t MergeTransponderSet(std::unique_ptr<TQOR_TransponderSet> imported, int flags);
    uint32_t MergeTransponderSerie(std::unique_ptr<TQOR_TransponderSerie> imported, int flags);
    uint32_t MergeTransponder(std::unique_ptr<TQOR_Transponder> imported, int flags);
    uint32_t MergeHost(std::unique_ptr<TQOR_Host> imported, int flags);
    uint32_t MergeTrack(std::unique_ptr<TQOR_Track> imported, int flags);
    uint32_t MergeGScheme(std::unique_ptr<TQOR_G_Scheme> imported, int flags);
    uint32_t MergePScheme(std::unique_ptr<TQOR_P_Scheme> imported, int flags);
    uint32_t MergePointItem(std::unique_ptr<TQOR_PointItem> imported, int flags);
    uint32_t MergeCountry(std::unique_ptr<TQOR_Country> imported, int flags);
    uint32_t MergeFrequency(std::unique_ptr<TQOR_Frequency> imported, int flags);
    uint32_t MergeFrequencyLock(std::unique_ptr<TQOR_FrequencyLock> imported, int flags);
    uint32_t MergeBlock(std::unique_ptr<TQOR_Block> imported, int flags);
    uint32_t MergeEventType(std::unique_ptr<TQOR_EventType> imported, int flags);
    uint32_t MergeChampionship(std::unique_ptr<TQOR_Championship> imported, int flags);
    uint32_t MergeChampionshipEvent(std::unique_ptr<TQOR_CH_Event> imported, int flags);
    uint32_t MergeChampionshipRank(std::unique_ptr<TQOR_CH_Rank> imported, int flags);
    uint32_t MergeChampionshipResult(std::unique_ptr<TQOR_CH_Result> imported, int flags);

    // ---- Helpers of the person and registration readers ---------------------
    // Deletes every registration of the person (deleted + 1 each).
    void DeleteUserAdds(TQOR_User &user);
    void DeleteTrackRecords(uint32_t trackKey);
    void UpdateAgeGroups(uint32_t userKey);
    // A new registration of a stored person takes the age group that
    // UpdateAgeGroups would give it, before it is inserted: it is then
    // stored once, not stored and rewritten. A registration the person
    // already has is left to the merge.
    void PresetAgeGroup(TQOR_UserAdds &registration);
    bool EnsureEventLoaded();
    void RemoveUnplacedOnlineParticipants();
    bool LicenceOnRegistration(uint32_t sectionKey) const;

protected:
    // The factory sets the job and the mapping before a run.
    void SetJobAndMapping(TDataImport *job, TImportItemList *mapping)
    {
        m_job = job;
        m_sectionMapping = mapping;
    }
    // The persons of the master data by normalised names (last and first
    // name trimmed, lower-cased unit by unit, as the master data compare
    // names), by online id and by key, built at the first person merge of a
    // run and kept in step by the merges. Dropped by Reset and at the start
    // of a run; call it too after the person list was reloaded or re-sorted
    // behind the merges' back (a changed count rebuilds it by itself).
    void DropPersonIndex();

    // ---- The row pipeline of the table readers (XML and CSV) -----------------
    // The reset of a table's sync keys: the status text, every entity of
    // the list set to 0 in memory (clearInMemory, which may Yield), Yield,
    // then one UPDATE of the table (none for an empty table name).
    void ResetTableSyncKeys(const QString &statusText, const std::function<void()> &clearInMemory,
                            const QString &tableName);
    // RowDone (processed) and ReportCounters.
    void EndRow();
    // The "Sync Error" information line in the import log.
    void SyncError(const QString &line);
    // A registration (its key, 0 for a new one) whose section text names
    // no section: not stored, a rejected new record with its "Sync Error"
    // line, counted for the end message.
    void LeaveOutRegistration(uint32_t key, const QString &sectionText);
    // One row of a participant list: the person's registration of the
    // section joins the section of the loaded event as a new participant
    // (with its heat records and the online id, 0 for none), inserted + 1.
    // A section the event does not hold, or a registration that takes part
    // already, counts as skipped; such a participant without an online id
    // takes the row's one.
    void EnrolParticipant(TQOR_User &person, TQOR_UserAdds &registration, uint32_t sectionKey,
                          uint32_t onlineId);

    // The archive and the document of the readers, created with the import.
    std::unique_ptr<TZipArchive> m_archive;
    std::unique_ptr<TXMLDocument> m_document;

private:
    struct TPersonIndex;
    TPersonIndex &PersonIndex();
    TQOR_User *FindMatchingUser(const TQOR_User &imported, bool onlyUnmatched, bool strict, int licenceCriteria);
    void MakeUserVisible(TQOR_User &user);
    // The person's age for the age groups; none when the setting is off or
    // the birthday gives none (missing, or 100 years and more).
    std::optional<uint16_t> AgeForGroups(const TQOR_User &user) const;
    // Takes an entity out of its list and keeps it until the next run
    // starts: whatever still points at it (a section at its rule, a
    // participant list at a registration, a standing at a result) stays
    // valid until the master data are loaded again after the run.
    void Retire(TBaseObject *entity);
    template <class List, class T>
    void RetireFrom(List &list, T *entity);
    // Deletes a track's scheme and records, then the track itself, and takes
    // it out of its host.
    void DeleteTrackParts(TQOR_Host &host, TQOR_Track &track);

    TImportServices m_services;
    TDataImport *m_job = nullptr;
    TImportItemList *m_sectionMapping = nullptr;
    TCore_Logfile *m_importLog = nullptr;
    std::unique_ptr<TPersonIndex> m_personIndex;
    std::vector<std::unique_ptr<TBaseObject>> m_retired;
    TRunPacer m_pacer;
};
