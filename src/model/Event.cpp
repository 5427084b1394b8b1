#include "model/Event.h"

#include "common/Routines.h"

#include <QFileInfo>

namespace {

const QSize kDefaultLogoPrintSize(240, 60);

} // namespace

// ---- TQOR_Event -------------------------------------------------------------------

TQOR_Event::TQOR_Event(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns())
{
    Clear();
}

const TColumnMap &TQOR_Event::Columns()
{
    using namespace ColumnMap;
    using E = TQOR_Event;
    static const TColumnMap map(QStringLiteral("events"), {
        Column("host_id", &E::m_hostId),
        Column("transponder_set_id", &E::m_transponderSetId),
        Column("event_name", &E::m_eventName),
        Column("sports", &E::m_sports),
        Column("startdate", &E::m_startDate, kNow),
        Column("enddate", &E::m_endDate, kNow),
        Column("report_prefix", &E::m_reportPrefix),
        Column("report_version", &E::m_reportVersion),
        Column("block", &E::m_block),
        Column("event_type", &E::m_eventType, 1),
        Column("event_type_name", &E::m_eventTypeName),
        Column("event_number", &E::m_eventNumber, 1),
        Column("zovov", &E::m_zovov),
        Column("registration", &E::m_registration),
        Column("open_registration", &E::m_openRegistration, kNow),
        Column("close_registration", &E::m_closeRegistration, kNow),
        Column("transfer_clubs", &E::m_transferClubs),
        Column("transfer_teams", &E::m_transferTeams),
        Column("waitinglist", &E::m_waitingList),
        Column("show_waitinglist", &E::m_showWaitingList),
        Column("max_registrations", &E::m_maxRegistrations, 120),
        Column("limit_by_section", &E::m_limitBySection),
        Column("account_required", &E::m_accountRequired),
        Column("paypal", &E::m_payPal),
        Column("entryfee", &E::m_entryFee),
        Column("currency", &E::m_currency),
        Column("sectionentryfee", &E::m_sectionEntryFee),
        Column("customer_link", &E::m_customerLink),
        Column("logo", &E::m_logo),
        Column("filename", &E::m_logoFileName),
        Column("race_director", &E::m_raceDirector),
        Column("timekeeper", &E::m_timekeeper),
        Column("sport_commission", &E::m_sportCommission),
        Column("technical_inspector", &E::m_technicalInspector),
        Column("custom_field", &E::m_customField),
        Column("flag", &E::m_flag),
        Column("version", &E::m_version),
        Column("completed", &E::m_completed),
        Column("archived", &E::m_archived),
    }, {}, TRowRules{.updateWritesForeignKey = true});
    return map;
}

namespace {
const TRegisterEntity<TQOR_Event> eventRegistration;
} // namespace

void TQOR_Event::Clear()
{
    TBaseObject::Clear();
    ResetOwnFields();
}

void TQOR_Event::ResetFields()
{
    SetKey(0);
    Columns().SetDefaults(*this);
    ResetOwnFields();
}

void TQOR_Event::ResetOwnFields()
{
    m_hostName.clear();
    m_reportFolderName.clear();
    m_logoPrintSize = kDefaultLogoPrintSize;
}

void TQOR_Event::Assign(const TQOR_Event &other)
{
    if (&other == this)
        return;
    SetKey(other.GetKey());
    SetForeignKey(other.GetForeignKey());
    Columns().Copy(*this, other, {QStringLiteral("flag")});
    m_hostName = other.m_hostName;
    m_reportFolderName = other.m_reportFolderName;
    m_logoPrintSize = other.m_logoPrintSize;
}

QString TQOR_Event::AuditText(TRowOperation operation) const
{
    return AuditLine(operation, QStringLiteral("Event \"%1\" [Key: %2]").arg(m_eventName, QString::number(GetKey())));
}

void TQOR_Event::SetDates(const QDateTime &start, const QDateTime &end)
{
    m_startDate = start;
    m_endDate = end;
}

QString TQOR_Event::GetDateText() const
{
    const QString start = m_startDate.toString(QStringLiteral("dd.MM.yyyy"));
    if (m_startDate == m_endDate)
        return start;
    return start + QStringLiteral(" - ") + m_endDate.toString(QStringLiteral("dd.MM.yyyy"));
}

QString TQOR_Event::GetReportFolder() const
{
    return GetProgramFolder() + QStringLiteral("Reports/") + MakeFileNameSafe(m_reportFolderName) + u'/';
}

void TQOR_Event::SetLogoFile(const QString &fileName, QSize printSize)
{
    m_logoFileName = fileName;
    m_logoPrintSize = printSize;
}

bool TQOR_Event::HasLogoFile() const
{
    return !m_logoFileName.isEmpty()
           && QFileInfo::exists(GetReportFolder() + QStringLiteral("Layout/Images/") + m_logoFileName);
}

// ---- TQOR_EventList -----------------------------------------------------------------

TQOR_EventList::TQOR_EventList(TNexus_ServerEngine &engine) : TBaseListOf<TQOR_Event>(engine)
{
    InitTable();
}

void TQOR_EventList::InitTable()
{
    BindTable(TQOR_Event::Columns().GetTable());
}

void TQOR_EventList::Sort()
{
    SortBy([](const TQOR_Event &later, const TQOR_Event &earlier) {
        return later.GetEventName().toUpper() < earlier.GetEventName().toUpper();
    });
}

void TQOR_EventList::LoadAll()
{
    LoadWhere();
    Sort();
}

TQOR_Event *TQOR_EventList::Get(int index) const
{
    return index >= 0 && index < Count() ? Item(index) : nullptr;
}

TQOR_Event *TQOR_EventList::FindByKey(uint32_t key) const
{
    for (int i = 0; i < Count(); ++i) {
        if (Item(i)->GetKey() == key)
            return Item(i);
    }
    return nullptr;
}

TQOR_Event *TQOR_EventList::FindFirstNotArchived() const
{
    for (int i = 0; i < Count(); ++i) {
        if (!Item(i)->IsArchived())
            return Item(i);
    }
    return nullptr;
}
