#include "model/Event.h"

#include "common/Routines.h"

#include <QFileInfo>

void TQOR_Event::ResetFields() {
    m_key = 0;
    m_eventName.clear();
    m_hostName.clear();
    m_startDate = m_endDate = QDateTime::currentDateTime();
    m_reportFolderName.clear();
    m_logoFileName.clear();
    m_logoPrintSize = QSize(240, 60);
    m_archived = false;
}

void TQOR_Event::Assign(const TQOR_Event &other) {
    *this = other;
}

void TQOR_Event::SetDates(const QDateTime &start, const QDateTime &end) {
    m_startDate = start;
    m_endDate = end;
}

QString TQOR_Event::GetDateText() const {
    const QString start = m_startDate.toString(QStringLiteral("dd.MM.yyyy"));
    if (m_startDate == m_endDate)
        return start;
    return start + QStringLiteral(" - ") + m_endDate.toString(QStringLiteral("dd.MM.yyyy"));
}

QString TQOR_Event::GetReportFolder() const {
    return GetProgramFolder() + QStringLiteral("Reports/") + MakeFileNameSafe(m_reportFolderName) + u'/';
}

void TQOR_Event::SetLogoFile(const QString &fileName, QSize printSize) {
    m_logoFileName = fileName;
    m_logoPrintSize = printSize;
}

bool TQOR_Event::HasLogoFile() const {
    return !m_logoFileName.isEmpty() &&
           QFileInfo::exists(GetReportFolder() + QStringLiteral("Layout/Images/") + m_logoFileName);
}

TQOR_Event *TQOR_EventList::Get(int index) const {
    return index >= 0 && index < Count() ? m_events[size_t(index)].get() : nullptr;
}

TQOR_Event *TQOR_EventList::FindFirstNotArchived() const {
    for (const auto &event : m_events) {
        if (!event->IsArchived())
            return event.get();
    }
    return nullptr;
}
