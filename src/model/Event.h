#pragma once
// An event (a race meeting): one row of table `events`, and the list of
// events.
//
// Every column of the table is a member of the event (see Columns()); the
// organiser's name, the report folder name and the logo's print size are
// held beside them and are not stored. Activation, the report folder naming
// and moving, and the event types come with the event's behaviour; for now
// the event holds what the program shell reads of it.

#include "database/BaseObject.h"

#include <QDateTime>
#include <QSize>
#include <QString>

#include <cstdint>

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
    // stays the base's own), and the organiser's name, report folder name
    // and logo print size. sync_key and the in-use flag are not copied.
    void Assign(const TQOR_Event &other);

    QString GetEventName() const { return m_eventName; }
    void SetEventName(const QString &name) { m_eventName = name; }
    // The organiser: the key of its host row, and its name as the master
    // data looks it up by that key (empty without one).
    uint32_t GetHostId() const { return m_hostId; }
    void SetHostId(uint32_t key) { m_hostId = key; }
    QString GetHostName() const { return m_hostName; }
    void SetHostName(const QString &name) { m_hostName = name; }

    QDateTime GetStartDate() const { return m_startDate; }
    QDateTime GetEndDate() const { return m_endDate; }
    void SetDates(const QDateTime &start, const QDateTime &end);
    // The start date as "dd.MM.yyyy"; both dates joined by " - " when start
    // and end differ.
    QString GetDateText() const;

    // The name of the event's folder below Reports/.
    QString GetReportFolderName() const { return m_reportFolderName; }
    void SetReportFolderName(const QString &name) { m_reportFolderName = name; }
    // The program folder, "Reports/", the folder name made safe for file
    // names, and "/".
    QString GetReportFolder() const;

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
    QString m_reportFolderName;
    QSize m_logoPrintSize;
};

// The events of the master data, in list order; owns them.
class TQOR_EventList : public TBaseListOf<TQOR_Event> {
public:
    explicit TQOR_EventList(TNexus_ServerEngine &engine);

    void InitTable() override;
    // By event name, ignoring letter case; equal names keep their order.
    void Sort() override;
    // Appends every row of `events` (in key order), then sorts.
    void LoadAll();

    // The event at the index; none past the end.
    TQOR_Event *Get(int index) const;
    // The first event with that key, or none.
    TQOR_Event *FindByKey(uint32_t key) const;
    // The first event that is not archived, or none.
    TQOR_Event *FindFirstNotArchived() const;
};
