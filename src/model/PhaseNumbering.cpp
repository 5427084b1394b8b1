// Conflicts and pilot numbers over the groups of a phase, the same for the
// groups of practice, training and qualifying and for the final groups.

#include "model/PhaseManager.h"

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/ConflictMsg.h"
#include "model/RaceServices.h"
#include "model/Section.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Calls visit(member, group index, position) for every member of every
// group, both from 0.
template <class Visit>
void ForEachMember(const TQOR_GroupList &groups, Visit visit)
{
    // Walks the groups in list order and their members by position; consecutive numbering counts
    // on this order.
    for (int g = 0; g < groups.Count(); ++g) {
        const TQOR_Group *group = groups[g];
        for (int p = 0; p < group->GetParticipantCount(); ++p)
            visit(*group->GetParticipant(p), g, p);
    }
}

// Counts the members seen and those without pilot number.
void CountNumbered(const TQOR_GroupList &groups, int &seen, int &missing)
{
    ForEachMember(groups, [&](const TQOR_UserAdds &member, int, int) {
        ++seen;
        missing += member.GetPilotNr() == 0 ? 1 : 0;
    });
}

// Gives every member its number and stores it, all or nothing.
template <class Number>
bool StoreNumbers(TQOR_GroupList &groups, Number number)
{
    // Old numbers of the changed members, declared outside the try block so that the handler can
    // still read them.
    std::vector<std::pair<TQOR_UserAdds *, uint32_t>> before;
    try {
        TSqliteTransaction transaction(groups.GetEngine().GetDatabase());
        ForEachMember(groups, [&](TQOR_UserAdds &member, int g, int p) {
            // Asked for every member, even one skipped next, because consecutive numbering counts
            // its calls.
            const uint32_t wanted = number(g, p);
            if (member.GetPilotNr() == wanted)
                return;
            // Noted before the change, so a member whose Update throws is restored too.
            before.push_back({&member, member.GetPilotNr()});
            member.SetPilotNr(wanted);
            member.Update();
        });
        transaction.Commit();
    } catch (const std::exception &) {
        // Runs backwards so that a member changed twice ends with its oldest number.
        for (auto it = before.rbegin(); it != before.rend(); ++it)
            it->first->SetPilotNr(it->second);
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<TQOR_ConflictMsgList> TRace_PhaseManager::BuildConflictList() const
{
    auto list = std::make_unique<TQOR_ConflictMsgList>(m_groups.GetEngine());
    for (int g = 0; g < m_groups.Count(); ++g)
        m_groups[g]->BuildConflictList(*list);
    return list;
}

bool TRace_PhaseManager::AllPilotNumbersAssigned() const
{
    int seen = 0;
    int missing = 0;
    CountNumbered(m_groups, seen, missing);
    return seen > 0 && missing == 0;
}

bool TRace_PhaseManager::AllPilotNumbersAssignedInAllSections() const
{
    int seen = 0;
    int missing = 0;
    for (const TQOR_Section *section : RaceServices().GetLoadedSections()) {
        // A null section or one without this phase adds nothing; with no member seen in any
        // section the answer is false.
        if (const TRace_PhaseManager *phase = section ? SamePhaseIn(*section) : nullptr)
            CountNumbered(phase->m_groups, seen, missing);
    }
    return seen > 0 && missing == 0;
}

bool TRace_PhaseManager::AssignPilotNumbers(bool consecutive, uint32_t offset)
{
    if (consecutive) {
        // Raised before use, so offset 0 starts at 1 and offset 20 at 21.
        uint32_t next = offset;
        return StoreNumbers(m_groups, [&next](int, int) { return ++next; });
    }
    int largest = 0;
    for (int g = 0; g < m_groups.Count(); ++g)
        largest = std::max(largest, m_groups[g]->GetParticipantCount());
    const uint32_t base = largest > 10 ? 100 : 10;
    return StoreNumbers(m_groups, [base](int g, int p) {
        // With base 10, group 1 gets 11 to 19 and then 10 for position 10, group 2 gets 21 to 29
        // and then 20. An eleventh position would repeat 11, hence base 100 for larger groups.
        return (uint32_t(p) + 1) % base + (uint32_t(g) + 1) * base;
    });
}

bool TRace_PhaseManager::ResetPilotNumbers()
{
    // Zero is what CountNumbered counts as missing; members already at 0 are not stored again.
    return StoreNumbers(m_groups, [](int, int) { return 0u; });
}
