/*
 * Maps pilot rows to their table and loads them into lists, from which duplicate seats are
 * cleared. LoadByGroup fills the list and then has RemoveDuplicates repeat single passes until one
 * changes nothing. Twins are searched among the loaded pilots only, while the question whether a
 * row has results goes to the race services. A removed pilot is locked in the database first and
 * freed from the list afterwards.
 */
#include "model/Pilot.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "model/RaceServices.h"
#include "platform/SystemMessages.h"

// ---- TQOR_Pilot ---------------------------------------------------------------------

const TColumnMap &TQOR_Pilot::Columns()
{
    using namespace ColumnMap;
    using P = TQOR_Pilot;
    // Built once, on the first call, and then shared by the pilots, whose constructor hands it to
    // the base class.
    static const TColumnMap map(QStringLiteral("pilot"), {
        Column("group_id", &P::m_groupId),
        Column("pilot_id", &P::m_pilotId),
        Column("mechanic_id", &P::m_mechanicId),
        Column("p_pos", &P::m_position),
        Column("group_type", &P::m_groupType),
    });
    return map;
}

namespace {
const TRegisterEntity<TQOR_Pilot> pilotRegistration;
} // namespace

void TQOR_Pilot::SetSeat(uint32_t groupKey, uint32_t registrationKey, uint8_t groupType, uint32_t position,
                         uint32_t mechanicKey)
{
    m_groupId = groupKey;
    // The column pilot_id of this table holds the registration's key. The row's own key is a
    // different number, and it is the one the results refer to.
    m_pilotId = registrationKey;
    m_groupType = groupType;
    m_position = position;
    m_mechanicId = mechanicKey;
}

void TQOR_Pilot::SetSeatWithKey(uint32_t key, uint32_t groupKey, uint32_t registrationKey, uint8_t groupType,
                                uint32_t position, uint32_t mechanicKey)
{
    SetKey(key);
    SetSeat(groupKey, registrationKey, groupType, position, mechanicKey);
}

// ---- TQOR_PilotList -----------------------------------------------------------------

namespace {

// Two rows for one registration in one group and phase.
bool SameSeat(const TQOR_Pilot &first, const TQOR_Pilot &second)
{
    // The address test keeps a row from being its own twin. Positions are left out on purpose of
    // the match, since callers sort seated from unseated rows themselves.
    return &first != &second && first.GetPilotId() == second.GetPilotId()
           && first.GetGroupId() == second.GetGroupId() && first.GetGroupType() == second.GetGroupType();
}

// The message for two rows that both have results, with a fallback while no
// texts are installed.
QString BothWithResultsText()
{
    if (const ITextSource *texts = RaceServices().GuiTexts())
        return texts->GetText(TextId(21004));
    return QStringLiteral("Group %d holds two pilot records of registration %d that both have results. "
                          "Both were kept; please check the group.");
}

} // namespace

TQOR_Pilot *TQOR_PilotList::FindDuplicate(uint32_t key, uint32_t registrationKey, bool withPosition) const
{
    for (int i = Count() - 1; i >= 0; --i) {
        TQOR_Pilot *pilot = Item(i);
        // Comparing the two truth values picks the wanted kind: position 3 gives true and matches
        // only withPosition = true, position 0 only false.
        if (pilot->GetKey() != key && pilot->GetPilotId() == registrationKey
            && (pilot->GetPosition() != 0) == withPosition)
            return pilot;
    }
    return nullptr;
}

void TQOR_PilotList::LockAndRemove(TQOR_Pilot *pilot)
{
    const int index = IndexOf(pilot);
    if (index < 0)
        return;
    // The lock is written before the pilot is freed, so an error in Update leaves it listed. After
    // DeleteAt the pointer must not be used again.
    pilot->SetLocked(true);
    pilot->Update();
    DeleteAt(index);
}

bool TQOR_PilotList::LockAndRemoveAll(const QList<TQOR_Pilot *> &pilots)
{
    // Works on pointers gathered beforehand, because each removal shifts the indexes of the list.
    // An error part way leaves the earlier pilots removed.
    for (TQOR_Pilot *pilot : pilots)
        LockAndRemove(pilot);
    return !pilots.isEmpty();
}

TQOR_Pilot *TQOR_PilotList::FindSeatedTwin(const TQOR_Pilot &pilot) const
{
    for (int i = Count() - 1; i >= 0; --i) {
        TQOR_Pilot *other = Item(i);
        if (other->GetPosition() != 0 && SameSeat(pilot, *other))
            return other;
    }
    return nullptr;
}

QList<TQOR_Pilot *> TQOR_PilotList::UnseatedTwins(const TQOR_Pilot &pilot) const
{
    QList<TQOR_Pilot *> twins;
    for (int i = 0; i < Count(); ++i) {
        TQOR_Pilot *other = Item(i);
        if (other->GetPosition() == 0 && SameSeat(pilot, *other))
            twins.append(other);
    }
    return twins;
}

bool TQOR_PilotList::HasResults(const TQOR_Pilot &pilot) const
{
    return RaceServices().HasResults(GetEngine(), pilot.GetGroupId(), pilot.GetKey());
}

void TQOR_PilotList::ReportBothWithResults(const TQOR_Pilot &pilot)
{
    ICore_SystemMessages *messages = RaceServices().SystemMessages();
    if (!messages)
        return;
    // The values fill the text's placeholders in order, group first and registration second.
    messages->PostText(smError, QStringLiteral("Event Loader"),
                       FillPlaceholders(BothWithResultsText(), {pilot.GetGroupId(), pilot.GetPilotId()}));
}

bool TQOR_PilotList::RemoveFirstDuplicate(QSet<uint64_t> &reported)
{
    for (int i = 0; i < Count(); ++i) {
        TQOR_Pilot *pilot = Item(i);
        TQOR_Pilot *seated = FindSeatedTwin(*pilot);
        if (pilot->GetPosition() != 0) {
            if (!seated)
                continue;
            // The pilot at the lower index is tested first, so of two seated rows without results
            // that one goes and the later one stays.
            if (!HasResults(*pilot)) {
                LockAndRemove(pilot);
                return true;
            }
            if (!HasResults(*seated)) {
                LockAndRemove(seated);
                return true;
            }
            // Both drove: keep both and let the organiser decide.
            const uint64_t seat = (uint64_t(pilot->GetGroupId()) << 32) | pilot->GetPilotId();
            // Both rows of the pair come by in a pass, and later passes start over, so without the
            // set the message would repeat. The key holds the group in the upper 32 bits: group 2
            // and registration 5 give 8589934597.
            if (!reported.contains(seat)) {
                reported.insert(seat);
                ReportBothWithResults(*pilot);
            }
            continue;
        }
        if (seated) {
            // The seated row stands; every unseated one of the registration goes.
            QList<TQOR_Pilot *> unseated = UnseatedTwins(*pilot);
            // UnseatedTwins leaves out the pilot it is asked about, so it is added here. The list
            // is then never empty and the pass ends with true.
            unseated.prepend(pilot);
            return LockAndRemoveAll(unseated);
        }
        // Without a seated row the first one met stands: of unseated rows with keys 4, 7 and 9 in
        // that order, 7 and 9 go.
        if (LockAndRemoveAll(UnseatedTwins(*pilot)))
            return true;
    }
    return false;
}

void TQOR_PilotList::RemoveDuplicates()
{
    // Lives outside the passes so that a pair already reported stays known when the next pass
    // starts from index 0.
    QSet<uint64_t> reported;
    while (RemoveFirstDuplicate(reported)) {
    }
}

void TQOR_PilotList::LoadAll()
{
    // A row whose locked column is NULL counts as unlocked. Duplicates are not removed on this
    // path.
    LoadWhere(QStringLiteral("coalesce(\"locked\", 0) = 0"));
}

void TQOR_PilotList::LoadByGroup(uint32_t groupKey, uint8_t groupType)
{
    // Position 0 sorts first and the key settles ties, which fixes the row that counts as the
    // first among duplicates.
    LoadWhere(QStringLiteral("\"group_id\" = ?1 AND \"group_type\" = ?2 AND coalesce(\"locked\", 0) = 0"),
              {groupKey, groupType}, QStringLiteral("\"p_pos\", \"key\""));
    RemoveDuplicates();
}
