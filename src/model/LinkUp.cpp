/*
 * Maps link-up rows to objects and loads an event's link-ups in the order its race type calls for.
 * The load picks a sort order and parameters by race type, runs one query joining each link-up to
 * its group, and copies the group's final letter and level into the object beside the mapped
 * columns. The race type lookup by group searches only what the last load or later additions left
 * in the list.
 */
#include "model/LinkUp.h"

#include "model/FinalLetters.h"
#include "model/RaceTypes.h"

// ---- TQOR_LinkUp --------------------------------------------------------------------

const TColumnMap &TQOR_LinkUp::Columns()
{
    using namespace ColumnMap;
    using L = TQOR_LinkUp;
    static const TColumnMap map(QStringLiteral("linkup"), {
        Column("event_id", &L::m_eventId),
        Column("section_id", &L::m_sectionId),
        Column("group_id", &L::m_groupId),
        StoredRaceTypeColumn("group_type", &L::m_storedGroupType, &L::m_raceType, false),
    });
    return map;
}

namespace {
const TRegisterEntity<TQOR_LinkUp> linkUpRegistration;
} // namespace

void TQOR_LinkUp::Clear()
{
    // The base call covers the mapped columns; the letter index and final level are not among
    // them, so they are reset here.
    TBaseObject::Clear();
    m_letterIndex = static_cast<uint8_t>(TFinalChar::fcNone);
    m_finalLevel = 1;
}

void TQOR_LinkUp::SetLink(uint32_t eventKey, uint32_t sectionKey, TGroupType raceType, uint32_t groupKey)
{
    m_eventId = eventKey;
    m_sectionId = sectionKey;
    SetRaceType(raceType);
    m_groupId = groupKey;
}

void TQOR_LinkUp::SetRaceType(TGroupType raceType)
{
    // The two fields can differ: going from gtFinal to gtAll changes the race type but leaves the
    // final's code for the row.
    m_raceType = raceType;
    if (IsPhaseRaceType(raceType))
        m_storedGroupType = StoredRaceTypeCode(raceType);
}

// ---- TQOR_LinkUpList ----------------------------------------------------------------

void TQOR_LinkUpList::LoadByEvent(uint32_t eventKey, TGroupType raceType)
{
    // Emptied before any check, so each early return below leaves an empty list, not the previous
    // event's link-ups.
    ClearAndFree();
    if (eventKey == 0)
        return;
    QString tail;
    // The order matters: the event key is ?1, and a stored race type code appended below becomes
    // ?2.
    QVariantList parameters{eventKey};
    switch (raceType) {
    case TGroupType::gtPractice:
    case TGroupType::gtTraining:
    case TGroupType::gtQualy:
        tail = QStringLiteral(" AND l.\"group_type\" = ?2 ORDER BY l.\"section_id\", g.\"g_nr\", l.\"key\"");
        parameters << StoredRaceTypeCode(raceType);
        break;
    case TGroupType::gtFinal:
        tail = QStringLiteral(" AND l.\"group_type\" = ?2"
                              " ORDER BY l.\"section_id\", g.\"g_sf_nr\", g.\"g_f_char\", l.\"key\"");
        parameters << StoredRaceTypeCode(raceType);
        break;
    case TGroupType::gtAll:
        tail = QStringLiteral(" ORDER BY l.\"section_id\", l.\"group_id\", l.\"key\"");
        break;
    default:
        return;
    }
    const TNexusTable *groups = GetEngine().FindTable(QStringLiteral("groups"));
    if (!GetTable() || !groups)
        return;
    // The group's own key is not selected, so the only "key" in the result is the link-up's.
    const QString sql = QStringLiteral("SELECT l.*, g.\"g_nr\", g.\"g_f_char\", g.\"g_sf_nr\" FROM ")
                        + GetTable()->GetQualifiedName() + QStringLiteral(" l JOIN ") + groups->GetQualifiedName()
                        + QStringLiteral(" g ON l.\"group_id\" = g.\"key\" WHERE l.\"event_id\" = ?1") + tail;
    ForEachQueried<TQOR_LinkUp>(GetEngine(), sql, parameters,
                                [this](std::unique_ptr<TQOR_LinkUp> linkUp, const TNexusQuery &query) {
                                    linkUp->SetFinalLetterIndex(ParseFinalLetter(query.FieldText(QStringLiteral("g_f_char"))));
                                    linkUp->SetFinalLevel(static_cast<uint32_t>(query.FieldInt(QStringLiteral("g_sf_nr"))));
                                    Add(std::move(linkUp));
                                });
}

TGroupType TQOR_LinkUpList::GetRaceTypeOfGroup(uint32_t groupKey) const
{
    const TQOR_LinkUp *linkUp =
        FindFirst([groupKey](const TQOR_LinkUp &item) { return item.GetGroupId() == groupKey; });
    return linkUp ? linkUp->GetRaceType() : TGroupType::gtNone;
}
