#pragma once
// An event (a race meeting): one row of table `events`, and the list of
// events.
//
// Every column of the table is a member of the event (see Columns()); the
// organiser's name, the club transponder set and the logo's print size are
// held beside them and are not stored. The report folder's name follows
// from the prefix, the start date, the event type and the naming scheme
// (`report_version`).

#include "database/BaseObject.h"
#include "model/Host.h"
#include "model/Transponder.h"

#include <QDateTime>
#include <QSize>
#include <QString>

#include <cstdint>

class ITextSource;
class TQOR_Event;

// What activating an event reaches of the race engine: the transponder
// manager's active club transponder set and the race manager's current event.
class IQOR_EventActivation {
public:
    virtual ~IQOR_EventActivation() = default;
    virtual void SetActiveTransponderSet(TQOR_TransponderSet *set) = 0;
    virtual TQOR_Event &CurrentEvent() = 0;
};

// How moving a report folder of the older naming ended.
enum class TReportFolderMove {
    NothingToMove, // no organiser bound, or no folder of the older name
    Moved,
    // A folder of the new name exists already: both are kept as they are,
    // so that no report is lost.
    TargetExists,
    // The new name is no folder name below Reports/, or the move failed.
    Refused,
};

class TQOR_Event : public TBaseObject {
public:
    explicit TQOR_Event(TNexus_ServerEngine &engine);

    static const TColumnMap &Columns();

    // The base's Clear, then ResetFields.
    void Clear() override;
    void Reset() override { Clear(); }

    // Key 0, every column its default (texts empty, every date now, event
    // type 1, event number 1, 120 registrations at most, every flag false),
    // no organiser, no report folder name, logo print size 240 x 60.
    void ResetFields();
    // Copies key, f_key and every column but `flag` (and `locked`, which
    // stays the base's own), and the organiser's name, the transponder set
    // and the logo print size. sync_key and the in-use flag are not copied.
    void Assign(const TQOR_Event &other);

    // Makes the event the one raced: its transponder set (looked up by
    // `transponder_set_id` in the sets; none when absent) becomes the active
    // club set when there is one, and the current event takes a copy.
    void Activate(const TQOR_TransponderSetList &sets, IQOR_EventActivation &race);

    // True for an empty filter, else whether the upper-cased event name or
    // association name holds the upper-cased filter.
    bool MatchesFilter(const QString &filter) const;
    // "v" and the data version.
    QString GetVersionText() const { return QStringLiteral("v") + QString::number(m_version); }
    QString GetFKeyText() const { return QString::number(GetForeignKey()); }

    QString GetEventName() const { return m_eventName; }
    void SetEventName(const QString &name) { m_eventName = name; }
    // The organiser: the key of its host row, and its name as the master
    // data looks it up by that key (empty without one).
    uint32_t GetHostId() const { return m_hostId; }
    void SetHostId(uint32_t key) { m_hostId = key; }
    QString GetHostName() const { return m_hostName; }
    void SetHostName(const QString &name) { m_hostName = name; }
    // Takes the name of the master data's organiser with key `host_id`;
    // none when there is no such organiser.
    void BindHost(const TQOR_HostList &hosts);

    QDateTime GetStartDate() const { return m_startDate; }
    QDateTime GetEndDate() const { return m_endDate; }
    void SetDates(const QDateTime &start, const QDateTime &end);
    // The start date as "dd.MM.yyyy"; when start and end differ, both dates
    // in text 12414 of the language (without one, joined by " - ").
    QString GetDateText(const ITextSource *texts = nullptr) const;

    uint32_t GetTransponderSetId() const { return m_transponderSetId; }
    // The club transponder set (owned by the master data) and its key.
    TQOR_TransponderSet *GetTransponderSet() const { return m_transponderSet; }
    void SetTransponderSet(TQOR_TransponderSet *set);

    // The report prefix, held trimmed and upper-cased.
    QString GetReportPrefix() const { return m_reportPrefix.trimmed().toUpper(); }
    void SetReportPrefix(const QString &prefix) { m_reportPrefix = prefix.trimmed().toUpper(); }
    int GetReportVersion() const { return m_reportVersion; }
    void SetReportVersion(int version) { m_reportVersion = version; }
    uint8_t GetEventType() const { return m_eventType; }
    void SetEventType(uint8_t type) { m_eventType = type; }
    QString GetBlock() const { return m_block; }
    void SetBlock(const QString &block) { m_block = block; }
    uint16_t GetSports() const { return m_sports; }
    void SetSports(uint16_t sports) { m_sports = sports; }

    // The name of the event's folder below Reports/ by the naming scheme of
    // `report_version`; "[ ! ]" for a scheme or event type without a name.
    QString GetReportFolderName() const;
    // The program folder, "Reports/", the folder name made safe for file
    // names, and "/".
    QString GetReportFolder() const;
    // Renames the event's report folder of the older naming (organiser,
    // prefix and start date) to its current name, inside Reports/ of the
    // program folder. An existing folder of the current name is never
    // deleted or written into.
    TReportFolderMove MoveOldReportFolder(const QString &programFolder) const;

    // The event's own report logo: a file in its report folder's
    // Layout/Images/ (column `filename`), and the size it is printed at.
    QString GetLogoFileName() const { return m_logoFileName; }
    void SetLogoFile(const QString &fileName, QSize printSize);
    QSize GetLogoPrintSize() const { return m_logoPrintSize; }
    // False without a file name; else whether the file exists.
    bool HasLogoFile() const;

    // The data version of the event's race tables (column `version`).
    int GetVersion() const { return m_version; }
    void SetVersion(int version) { m_version = version; }
    uint32_t GetFlag() const { return m_flag; }
    void SetFlag(uint32_t flag) { m_flag = flag; }
    bool IsCompleted() const { return m_completed; }
    void SetCompleted(bool completed) { m_completed = completed; }
    bool IsArchived() const { return m_archived; }
    void SetArchived(bool archived) { m_archived = archived; }

    // ---- What the event administration edits besides the above.
    QString GetEventTypeName() const { return m_eventTypeName; }
    void SetEventTypeName(const QString &name) { m_eventTypeName = name; }
    uint16_t GetEventNumber() const { return m_eventNumber; }
    void SetEventNumber(uint16_t number) { m_eventNumber = number; }
    // Online registration on the portal.
    bool GetZovov() const { return m_zovov; }
    void SetZovov(bool on) { m_zovov = on; }
    bool GetTransferTeams() const { return m_transferTeams; }
    void SetTransferTeams(bool on) { m_transferTeams = on; }
    bool GetTransferClubs() const { return m_transferClubs; }
    void SetTransferClubs(bool on) { m_transferClubs = on; }
    bool GetRegistration() const { return m_registration; }
    void SetRegistration(bool on) { m_registration = on; }
    QDateTime GetOpenRegistration() const { return m_openRegistration; }
    void SetOpenRegistration(const QDateTime &when) { m_openRegistration = when; }
    QDateTime GetCloseRegistration() const { return m_closeRegistration; }
    void SetCloseRegistration(const QDateTime &when) { m_closeRegistration = when; }
    bool GetWaitingList() const { return m_waitingList; }
    void SetWaitingList(bool on) { m_waitingList = on; }
    bool GetShowWaitingList() const { return m_showWaitingList; }
    void SetShowWaitingList(bool on) { m_showWaitingList = on; }
    uint16_t GetMaxRegistrations() const { return m_maxRegistrations; }
    void SetMaxRegistrations(uint16_t count) { m_maxRegistrations = count; }
    bool GetLimitBySection() const { return m_limitBySection; }
    void SetLimitBySection(bool on) { m_limitBySection = on; }
    bool GetAccountRequired() const { return m_accountRequired; }
    void SetAccountRequired(bool on) { m_accountRequired = on; }
    bool GetPayPal() const { return m_payPal; }
    void SetPayPal(bool on) { m_payPal = on; }
    uint16_t GetEntryFee() const { return m_entryFee; }
    void SetEntryFee(uint16_t fee) { m_entryFee = fee; }
    QString GetCurrency() const { return m_currency; }
    void SetCurrency(const QString &code) { m_currency = code; }
    bool GetSectionEntryFee() const { return m_sectionEntryFee; }
    void SetSectionEntryFee(bool on) { m_sectionEntryFee = on; }
    QString GetCustomerLink() const { return m_customerLink; }
    void SetCustomerLink(const QString &link) { m_customerLink = link; }
    // Whether the event's own logo replaces the standard one.
    bool GetLogo() const { return m_logo; }
    void SetLogo(bool on) { m_logo = on; }
    // The officials and the custom field of the report footers.
    QString GetRaceDirector() const { return m_raceDirector; }
    void SetRaceDirector(const QString &name) { m_raceDirector = name; }
    QString GetTimekeeper() const { return m_timekeeper; }
    void SetTimekeeper(const QString &name) { m_timekeeper = name; }
    QString GetSportCommission() const { return m_sportCommission; }
    void SetSportCommission(const QString &name) { m_sportCommission = name; }
    QString GetTechnicalInspector() const { return m_technicalInspector; }
    void SetTechnicalInspector(const QString &name) { m_technicalInspector = name; }
    QString GetCustomField() const { return m_customField; }
    void SetCustomField(const QString &text) { m_customField = text; }

protected:
    // "Inserted Event \"<name>\" [Key: <key>]", likewise Updated and Deleted.
    QString AuditText(TRowOperation operation) const override;

private:
    // Members outside the map to their defaults.
    void ResetOwnFields();

    // The columns of `events`, in their stored order; their defaults are
    // those of the map.
    uint32_t m_hostId{};
    uint32_t m_transponderSetId{};
    QString m_eventName;
    uint16_t m_sports{};
    QDateTime m_startDate;
    QDateTime m_endDate;
    QString m_reportPrefix;
    int m_reportVersion{};
    QString m_block;
    uint8_t m_eventType{};
    QString m_eventTypeName;
    uint16_t m_eventNumber{};
    bool m_zovov{};
    bool m_registration{};
    QDateTime m_openRegistration;
    QDateTime m_closeRegistration;
    bool m_transferClubs{};
    bool m_transferTeams{};
    bool m_waitingList{};
    bool m_showWaitingList{};
    uint16_t m_maxRegistrations{};
    bool m_limitBySection{};
    bool m_accountRequired{};
    bool m_payPal{};
    uint16_t m_entryFee{};
    QString m_currency;
    bool m_sectionEntryFee{};
    QString m_customerLink;
    bool m_logo{};
    QString m_logoFileName;
    QString m_raceDirector;
    QString m_timekeeper;
    QString m_sportCommission;
    QString m_technicalInspector;
    QString m_customField;
    uint32_t m_flag{};
    int m_version{};
    bool m_completed{};
    bool m_archived{};

    // Not stored.
    QString m_hostName;
    TQOR_TransponderSet *m_transponderSet = nullptr;
    QSize m_logoPrintSize;
};

// The events of the master data, in list order; owns them.
class TQOR_EventList : public TBaseListOf<TQOR_Event> {
public:
    using TBaseListOf::TBaseListOf;

    // By event name, ignoring letter case; equal names keep their order.
    void Sort() override;
    // Appends every row of `events` (in key order), then sorts.
    void LoadAll();

    // The first event that is not archived, or none.
    TQOR_Event *FindFirstNotArchived() const;

    // Frees the event and removes it (DeleteAt by index); no database
    // change.
    void RemoveEvent(TQOR_Event *event) { DeleteItem(event); }
    // Deletes the row of the first event with that f_key, frees and removes
    // it; false when no event has it.
    bool DeleteByForeignKey(int64_t foreignKey);
    // The first event with that flag; when none, a new event "Online Event"
    // (sports 6) with the flag is stored and appended.
    TQOR_Event *GetOrCreateOnlineEvent(uint32_t flag);
};
