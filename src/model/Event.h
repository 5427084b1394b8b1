#pragma once
// An event (a race meeting) and the list of events.
//
// For now the event holds what the program shell reads of it: its key (0
// while no event is loaded), name, organiser, dates, report folder, logo and
// archived flag. Storing and loading events with their table belongs to the
// data model's entity, which takes this class's place.

#include <QDateTime>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TQOR_Event {
public:
    TQOR_Event() { ResetFields(); }

    // Key 0, every text empty, both dates now, not archived, no logo.
    void ResetFields();
    // Copies every field.
    void Assign(const TQOR_Event &other);

    uint32_t GetKey() const { return m_key; }
    void SetKey(uint32_t key) { m_key = key; }
    QString GetEventName() const { return m_eventName; }
    void SetEventName(const QString &name) { m_eventName = name; }
    // The name of the organising host; empty without one.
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
    // Layout/Images/, and the size it is printed at.
    QString GetLogoFileName() const { return m_logoFileName; }
    void SetLogoFile(const QString &fileName, QSize printSize);
    QSize GetLogoPrintSize() const { return m_logoPrintSize; }
    // False without a file name; else whether the file exists.
    bool HasLogoFile() const;

    bool IsArchived() const { return m_archived; }
    void SetArchived(bool archived) { m_archived = archived; }

private:
    uint32_t m_key = 0;
    QString m_eventName;
    QString m_hostName;
    QDateTime m_startDate;
    QDateTime m_endDate;
    QString m_reportFolderName;
    QString m_logoFileName;
    QSize m_logoPrintSize;
    bool m_archived = false;
};

// The events of the master data, in list order; owns them.
class TQOR_EventList {
public:
    void Add(std::unique_ptr<TQOR_Event> event) { m_events.push_back(std::move(event)); }
    int Count() const { return int(m_events.size()); }
    // The event at the index; none past the end.
    TQOR_Event *Get(int index) const;
    // The first event that is not archived, or none.
    TQOR_Event *FindFirstNotArchived() const;
    void ClearAndFree() { m_events.clear(); }

private:
    std::vector<std::unique_ptr<TQOR_Event>> m_events;
};
