/*
 * Ties event type records to the `event_type` table; one column map serves both the base object
 * and AssignFrom.
 */
#include "model/EventType.h"

const TColumnMap &TQOR_EventType::Columns()
{
    using namespace ColumnMap;
    using T = TQOR_EventType;
    static const TColumnMap map(QStringLiteral("event_type"), {
        Column("association_id", &T::m_associationId),
        Column("type", &T::m_type, 1),
        Column("name", &T::m_name),
    });
    return map;
}

namespace {
const TRegisterEntity<TQOR_EventType> eventTypeRegistration;
} // namespace

void TQOR_EventType::AssignFrom(const TQOR_EventType &other)
{
    // The sync key is not among the columns listed above, so it is copied on its own.
    SetSyncKey(other.GetSyncKey());
    Columns().Copy(*this, other);
}

QString TQOR_EventType::AuditText(TRowOperation operation) const
{
    // A single arg call fills all places at once, so a "%2" inside the name stays as it is.
    return AuditLine(operation, QStringLiteral("EventType \"%1\" [Key: %2] [Association Key: %3]")
                                    .arg(m_name, QString::number(GetKey()), QString::number(m_associationId)));
}

void TQOR_EventTypeList::LoadByAssociation(uint32_t associationKey)
{
    if (associationKey != 0)
        LoadWhere(QStringLiteral("\"association_id\" = ?1"), {associationKey});
    else
        LoadWhere();
}
