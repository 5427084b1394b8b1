// A registration's pilot rows, the link-ups of groups and the stored laps
// and results of heats; and the race engine's default look-ups, which are
// these.

#include "model/phases/PilotRecords.h"

#include "common/TextSource.h"
#include "database/ServerEngine.h"
#include "model/FinalLetters.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/LinkUp.h"
#include "model/Pilot.h"
#include "model/RaceServices.h"
#include "model/RaceTypes.h"
#include "model/UserAdds.h"
#include "platform/SystemMessages.h"

#include <QString>

#include <exception>
#include <initializer_list>
#include <iterator>
#include <set>
#include <utility>

namespace {

// The first column of the first row of the select, 0 for none.
uint32_t FirstKey(TNexusQuery &query)
{
    // An empty result becomes 0, which the code below takes as "no row". A count(*) select gives
    // one row even when nothing matches, so for counts the 0 comes from the column itself.
    query.Open();
    return query.Eof() ? 0 : static_cast<uint32_t>(query.FieldInt(0));
}

// Whether the "SELECT count(*) ..." with the three values counts more than 0.
bool CountsAny(TNexus_ServerEngine &engine, const QString &sql, int64_t first, int64_t second, int64_t third)
{
    TQueryGuard query(engine);
    query->SetSQL(sql);
    // Parameters are numbered from 1 and match ?1 to ?3 in the text, so the order of the arguments
    // decides which column each value is compared with.
    query->Params().BindInt(1, first).BindInt(2, second).BindInt(3, third);
    return FirstKey(query.Query()) > 0;
}

// Runs the statement with the values bound in order; the rows it changed.
int Execute(TNexus_ServerEngine &engine, const QString &sql, std::initializer_list<int64_t> values)
{
    TQueryGuard query(engine);
    query->SetSQL(sql);
    int index = 1;
    for (int64_t value : values)
        query->Params().BindInt(index++, value);
    // The row count lets callers notice a key whose row no longer exists: an UPDATE on such a key
    // runs without error but changes 0 rows.
    return query->ExecSQL();
}

// Inserts a pilot row of the registration and remembers its key; 0 for a
// race type without pilot rows.
uint32_t InsertPilotRow(TQOR_UserAdds &registration, uint32_t groupKey, uint32_t position, uint32_t finalLevel,
                        uint8_t letterIndex, TGroupType raceType)
{
    const int groupType = PilotRowGroupType(raceType);
    // Leaves before anything is stored or remembered, so a key the registration already holds
    // stays untouched.
    if (groupType == kNoStoredRaceType)
        return 0;
    TQOR_Pilot pilot(registration.GetEngine());
    pilot.SetSeat(groupKey, registration.GetKey(), static_cast<uint8_t>(groupType), position,
                  registration.GetMechId());
    const uint32_t key = pilot.Insert();
    // The key is remembered at once, even when an enclosing transaction has not been committed. A
    // caller that rolls back must therefore put the earlier key back, as WriteWhole and
    // CreatePilotRecordsForHeats do.
    registration.SetPilotKeyFull(key, finalLevel, raceType, letterIndex);
    return key;
}

// The seat an operation works on: the race type, for finals the level and
// letter, and the group when one is known.
struct TPilotSeat {
    TGroupType raceType;
    uint32_t finalLevel;
    uint8_t letterIndex;
    // Null when the seat is known by race type, level and letter alone; FindStored then chooses a
    // look-up that needs no group key.
    const TQOR_Group *group;

    static TPilotSeat Of(const TQOR_Group &group, TGroupType raceType)
    {
        // The race type is passed separately because SavePilotGroupLink may be given one that
        // differs from the group's own.
        return {raceType, group.GetFinalLevel(), group.GetLetterIndex(), &group};
    }

    uint32_t Remembered(const TQOR_UserAdds &registration) const
    {
        return registration.GetPilotKeyFull(finalLevel, letterIndex, raceType);
    }
    void Remember(TQOR_UserAdds &registration, uint32_t key) const
    {
        registration.SetPilotKeyFull(key, finalLevel, raceType, letterIndex);
    }
    uint32_t FindStored(const TQOR_UserAdds &registration) const
    {
        TNexus_ServerEngine &engine = registration.GetEngine();
        // A known group comes first because its key is the narrowest condition. Without one, a
        // final is told apart by level and letter; the other race types have neither, so their
        // first stored row is taken.
        if (group)
            return FindPilotRecordKey(engine, registration.GetKey(), raceType, group->GetKey());
        if (raceType == TGroupType::gtFinal)
            return FindFinalPilotRecordKey(engine, registration.GetKey(), finalLevel, letterIndex);
        return FindPilotRecordKey(engine, registration.GetKey(), raceType);
    }
};

// The key of the registration's pilot row for the seat: remembered, stored
// or, with create, a new row; remembered from now on. 0, with message 21001,
// when there is none.
uint32_t ObtainPilotKey(TQOR_UserAdds &registration, const TPilotSeat &seat, bool create)
{
    // A remembered key is used without checking that its row is still stored. Operations that need
    // the row find out from the result of their own update.
    uint32_t key = seat.Remembered(registration);
    if (key == 0) {
        key = seat.FindStored(registration);
        // The new row has no group yet. Callers that create one seat it, or leave it free, with
        // the update that follows in the same transaction.
        if (key == 0 && create)
            key = CreatePilotRecord(registration, seat.finalLevel, seat.letterIndex, seat.raceType);
        // This may also remember 0 when nothing was found, which equals remembering nothing: the
        // next call searches again.
        seat.Remember(registration, key);
    }
    // The message is optional, as there may be no message service; the returned 0 is what tells
    // the caller of the failure.
    if (key == 0) {
        if (ICore_SystemMessages *messages = RaceServices().SystemMessages())
            messages->PostTextId(smError, SystemMessageTitles::kRaceManager, TextId(21001));
    }
    return key;
}

// Runs the writes of one operation in one transaction: all of them or none.
// writes() gives false, or throws, for a failure; then nothing stays written
// and the registration remembers for the seat what it did before. Database
// errors are reported as false.
template <class Writes>
bool WriteWhole(TQOR_UserAdds &registration, const TPilotSeat &seat, Writes writes)
{
    // Read before the writes run, because ObtainPilotKey inside them may replace it. Example: the
    // registration remembers 0, a new row gets key 57, then the update fails. The row is rolled
    // back, and without the restore below the registration would keep pointing at the missing row
    // 57.
    const uint32_t remembered = seat.Remembered(registration);
    try {
        // The transaction lives only inside the try block, so when writes() gives false or throws,
        // it ends without Commit before the remembered key is put back.
        TSqliteTransaction transaction(registration.GetEngine().GetDatabase());
        if (writes()) {
            transaction.Commit();
            return true;
        }
    } catch (const std::exception &) {
    }
    // Reached both after a false result and after an exception; success has already returned
    // above.
    seat.Remember(registration, remembered);
    return false;
}

// The numbers and kinds (warm-up or race) of the group's final heats that
// have been started.
std::set<std::pair<uint32_t, bool>> StartedFinalHeats(const TQOR_Group &group)
{
    // The pair keeps warm-up heat 1 and race heat 1 apart, since they share the number. Being a
    // set, it also holds each combination once, so no heat is updated twice.
    std::set<std::pair<uint32_t, bool>> started;
    const TQOR_HeatList &heats = group.GetFinalHeats();
    for (int i = 0; i < heats.Count(); ++i) {
        const TQOR_Heat *heat = heats.Get(i);
        // A heat without heat data counts as not started.
        if (heat->GetHeatData() && heat->GetHeatData()->IsStarted())
            started.emplace(heat->GetHeatNumber(), heat->IsWarmUp());
    }
    return started;
}

// Deletes the registration's pilot row of the seat (none is created) and
// forgets its key.
bool DeleteSeat(TQOR_UserAdds &registration, const TPilotSeat &seat)
{
    // The key is looked up with create off, as making a row just to delete it would be pointless.
    // With no row the lambda gives false, and the message has then been posted by ObtainPilotKey.
    const bool deleted = WriteWhole(registration, seat, [&] {
        const uint32_t key = ObtainPilotKey(registration, seat, false);
        if (key == 0)
            return false;
        // A row already gone leaves nothing to delete: the seat is free all the same.
        Execute(registration.GetEngine(), QStringLiteral("DELETE FROM \"pilot\" WHERE \"key\" = ?1"), {key});
        return true;
    });
    // Forgetting waits for the commit. After a failure WriteWhole has put the earlier key back,
    // and it must stay because its row may still be stored.
    if (deleted)
        seat.Remember(registration, 0);
    return deleted;
}


// Deletes the group's rows of the heat from the table (laps or results).
bool DeleteHeatRows(TNexus_ServerEngine &engine, const QString &table, uint32_t groupKey, uint32_t heatNumber,
                    bool training)
{
    // A single DELETE is complete or has no effect by itself, so no explicit transaction is
    // opened. Finding no rows to delete also counts as success; only an exception gives false.
    try {
        // A table name cannot be bound as a parameter, so it is quoted into the text while the
        // values stay bound.
        Execute(engine,
                QStringLiteral("DELETE FROM ") + QuoteIdentifier(table)
                    + QStringLiteral(" WHERE \"group_id\" = ?1 AND \"h_nr\" = ?2 AND \"is_training\" = ?3"),
                {groupKey, heatNumber, training ? 1 : 0});
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

// ---- Creating pilot rows ----------------------------------------------------------------

uint32_t CreatePilotRecord(TQOR_UserAdds &registration, uint32_t finalLevel, uint8_t letterIndex,
                           TGroupType raceType)
{
    // Group 0 and position 0 mark a row without a seat. Nothing is searched first: each call for a
    // race type with pilot rows inserts another row.
    return InsertPilotRow(registration, 0, 0, finalLevel, letterIndex, raceType);
}

uint32_t CreatePilotRecordForGroup(const TQOR_Group &group, TQOR_UserAdds &registration, TGroupType raceType)
{
    // The position comes from the group as it is now, so the registration should already be placed
    // in it.
    return InsertPilotRow(registration, group.GetKey(), group.GetStartPosition(registration),
                          group.GetFinalLevel(), group.GetLetterIndex(), raceType);
}

bool CreatePilotRecordsForHeats(TQOR_UserAdds &registration)
{
    // WriteWhole guards the remembered key of one seat only. Three are replaced here, so saving
    // and restoring them is done by hand around one shared transaction.
    const TGroupType heats[] = {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy};
    uint32_t remembered[std::size(heats)];
    for (size_t i = 0; i < std::size(heats); ++i)
        remembered[i] = registration.GetPilotKey(heats[i]);
    try {
        TSqliteTransaction transaction(registration.GetEngine().GetDatabase());
        for (TGroupType raceType : heats)
            CreatePilotRecord(registration, NonFinalPilotRow::kLevel, NonFinalPilotRow::kLetter, raceType);
        transaction.Commit();
        return true;
    } catch (const std::exception &) {
        // Example: practice gets key 11 and training key 12, then the qualifying insert throws.
        // Rows 11 and 12 are rolled back, so all three race types return to the keys saved above,
        // including the one that was never changed.
        for (size_t i = 0; i < std::size(heats); ++i)
            registration.SetPilotKey(remembered[i], heats[i]);
        return false;
    }
}

// ---- Finding pilot rows -----------------------------------------------------------------

uint32_t FindPilotRecordKey(TNexus_ServerEngine &engine, uint32_t registrationKey, TGroupType raceType)
{
    const int groupType = PilotRowGroupType(raceType);
    if (groupType == kNoStoredRaceType)
        return 0;
    TQueryGuard query(engine);
    // With several matching rows the lowest key wins, so repeated calls agree on the same row.
    query->SetSQL(QStringLiteral("SELECT \"key\" FROM \"pilot\" WHERE \"pilot_id\" = ?1 AND \"group_type\" = ?2"
                                 " ORDER BY \"key\" LIMIT 1"));
    query->Params().BindInt(1, registrationKey).BindInt(2, groupType);
    return FirstKey(query.Query());
}

// For race types other than final the ORDER BY ranks the candidates. Example for group 7: row 20
// sits in group 7, row 12 in group 0 and row 5 in group 4 of the same race type. Row 20 is given;
// without it row 12, and only then row 5, although 5 is the lowest key.
uint32_t FindPilotRecordKey(TNexus_ServerEngine &engine, uint32_t registrationKey, TGroupType raceType,
                            uint32_t groupKey)
{
    const int groupType = PilotRowGroupType(raceType);
    if (groupType == kNoStoredRaceType)
        return 0;
    TQueryGuard query(engine);
    // A driver can sit in several finals at once, so a row of another group would be a different
    // seat, not a fallback.
    if (raceType == TGroupType::gtFinal) {
        query->SetSQL(QStringLiteral("SELECT \"key\" FROM \"pilot\" WHERE \"pilot_id\" = ?1 AND \"group_type\" = ?2"
                                     " AND \"group_id\" = ?3 ORDER BY \"key\" LIMIT 1"));
        query->Params().BindInt(1, registrationKey).BindInt(2, groupType).BindInt(3, groupKey);
        return FirstKey(query.Query());
    }
    // Online groups store no race type (g_type empty); the phases their code.
    query->SetSQL(QStringLiteral(
        "SELECT p.\"key\" FROM \"pilot\" p LEFT JOIN \"groups\" g ON g.\"key\" = p.\"group_id\""
        " WHERE p.\"pilot_id\" = ?1 AND p.\"group_type\" = ?2"
        " AND (p.\"group_id\" = ?3 OR ifnull(p.\"group_id\", 0) = 0 OR (g.\"key\" IS NOT NULL AND g.\"g_type\" IS ?4))"
        " ORDER BY p.\"group_id\" = ?3 DESC, ifnull(p.\"group_id\", 0) = 0 DESC, p.\"key\" LIMIT 1"));
    // The LEFT JOIN keeps pilot rows that have no group, which an inner join would drop before
    // they could be ranked.
    query->Params().BindInt(1, registrationKey).BindInt(2, groupType).BindInt(3, groupKey);
    // For online groups ?4 is NULL, and the query compares with IS because = never matches NULL.
    // The test that g."key" is not NULL is needed too: a pilot row whose group is gone also shows
    // a NULL g_type after the join and would pass as seated online.
    const int stored = StoredRaceTypeCode(raceType);
    if (stored == kNoStoredRaceType)
        query->Params().BindNull(4);
    else
        query->Params().BindInt(4, stored);
    return FirstKey(query.Query());
}

uint32_t FindFinalPilotRecordKey(TNexus_ServerEngine &engine, uint32_t registrationKey, uint32_t finalLevel,
                                 uint8_t letterIndex)
{
    TQueryGuard query(engine);
    // Level and letter are read from the group's row, hence the inner join: a final pilot row that
    // is in no group cannot be found here, only through a remembered key.
    query->SetSQL(QStringLiteral(
        "SELECT p.\"key\" FROM \"pilot\" p JOIN \"groups\" g ON g.\"key\" = p.\"group_id\""
        " WHERE p.\"pilot_id\" = ?1 AND p.\"group_type\" = ?2 AND g.\"g_type\" = ?3"
        " AND g.\"g_sf_nr\" = ?4 AND g.\"g_f_char\" = ?5 ORDER BY p.\"key\" LIMIT 1"));
    query->Params()
        .BindInt(1, registrationKey)
        .BindInt(2, PilotRowGroupType(TGroupType::gtFinal))
        .BindInt(3, StoredRaceTypeCode(TGroupType::gtFinal))
        .BindInt(4, finalLevel)
        .BindText(5, GetFinalLetter(letterIndex));
    return FirstKey(query.Query());
}

// ---- Seats ------------------------------------------------------------------------------

bool SavePilotGroupLink(const TQOR_Group &group, TQOR_UserAdds &registration, TGroupType raceType)
{
    const TPilotSeat seat = TPilotSeat::Of(group, raceType);
    return WriteWhole(registration, seat, [&] {
        // May insert a row without group; the update below then fills in its seat. Both belong to
        // one transaction, so a failed update leaves no unseated row behind.
        const uint32_t key = ObtainPilotKey(registration, seat, true);
        if (key == 0)
            return false;
        TQOR_Pilot pilot(registration.GetEngine());
        // Writes the complete seat, position and mechanic included, unlike MovePilotToGroup, which
        // changes the group alone.
        pilot.SetSeatWithKey(key, group.GetKey(), registration.GetKey(),
                             static_cast<uint8_t>(PilotRowGroupType(raceType)),
                             group.GetStartPosition(registration), registration.GetMechId());
        return pilot.Update();
    });
}

bool UnlinkPilotFromGroup(TQOR_UserAdds &registration, const TQOR_Group &group)
{
    const TPilotSeat seat = TPilotSeat::Of(group, group.GetRaceType());
    return WriteWhole(registration, seat, [&] {
        // Creates a row when there is none, so success means that the registration has a pilot row
        // without group afterwards.
        const uint32_t key = ObtainPilotKey(registration, seat, true);
        // Key 0 stops before any SQL runs. An update that changes 0 rows means the key's row is
        // gone; this counts as a failure and rolls back.
        return key != 0
               && Execute(registration.GetEngine(),
                          QStringLiteral("UPDATE \"pilot\" SET \"group_id\" = 0, \"p_pos\" = 0 WHERE \"key\" = ?1"),
                          {key})
                      > 0;
    });
}

bool DeletePilotRecord(TQOR_UserAdds &registration, TGroupType raceType, uint32_t finalLevel, uint8_t letterIndex)
{
    // The null group makes the look-up go by race type, or for finals by level and letter. A
    // remembered key still comes first.
    return DeleteSeat(registration, {raceType, finalLevel, letterIndex, nullptr});
}

bool DeletePilotRecordOfGroup(TQOR_UserAdds &registration, const TQOR_Group &group)
{
    return DeleteSeat(registration, TPilotSeat::Of(group, group.GetRaceType()));
}

bool MovePilotToGroup(const TQOR_Group &group, TQOR_UserAdds &registration)
{
    // Nothing is stored for such groups, so there is nothing to move and the caller may carry on.
    if (!IsPhaseRaceType(group.GetRaceType()))
        return true;
    const TPilotSeat seat = TPilotSeat::Of(group, group.GetRaceType());
    TNexus_ServerEngine &engine = registration.GetEngine();
    const uint32_t groupKey = group.GetKey();
    return WriteWhole(registration, seat, [&] {
        // For practice, training and qualifying the look-up may give a row seated in another group
        // of the same race type; that is the row to move. For a final it finds only a row already
        // in this group, so a row seated elsewhere moves only when its key is remembered for this
        // level and letter.
        const uint32_t key = ObtainPilotKey(registration, seat, true);
        if (key == 0)
            return false;
        // The one row of this seat: a driver's other seats stay where they are.
        if (Execute(engine, QStringLiteral("UPDATE \"pilot\" SET \"group_id\" = ?1 WHERE \"key\" = ?2"),
                    {groupKey, key})
            == 0)
            return false;
        // Results and laps name the pilot row by its key, which does not change in a move. Only
        // their group must follow, or look-ups by group and pilot row would miss them.
        if (group.GetRaceType() != TGroupType::gtFinal) {
            for (const char *table : {"results", "laps"}) {
                // The row count is ignored on purpose: a driver without stored results or laps
                // moves just as well.
                Execute(engine,
                        QStringLiteral("UPDATE ") + QuoteIdentifier(QLatin1String(table))
                            + QStringLiteral(" SET \"group_id\" = ?1 WHERE \"pilot_id\" = ?2"),
                        {groupKey, key});
            }
            return true;
        }
        // The heats are those of the group moved into. When none has been started, the loop does
        // not run and only the seat changes. Example: warm-up heat 1 and race heat 1 started give
        // four updates, two tables each with is_training 1 and then 0.
        for (const auto &[heatNumber, warmUp] : StartedFinalHeats(group)) {
            for (const char *table : {"results", "laps"}) {
                Execute(engine,
                        QStringLiteral("UPDATE ") + QuoteIdentifier(QLatin1String(table))
                            + QStringLiteral(" SET \"group_id\" = ?1 WHERE \"pilot_id\" = ?2 AND \"h_nr\" = ?3"
                                             " AND \"is_training\" = ?4"),
                        {groupKey, key, heatNumber, warmUp ? 1 : 0});
            }
        }
        return true;
    });
}

// ---- Link-ups ---------------------------------------------------------------------------

bool CreateLinkup(TNexus_ServerEngine &engine, uint32_t eventKey, uint32_t sectionKey, uint32_t groupKey,
                  TGroupType raceType)
{
    // One insert needs no transaction of its own. A key of 0 and an exception are both reported as
    // false.
    try {
        TQOR_LinkUp link(engine);
        link.SetLink(eventKey, sectionKey, raceType, groupKey);
        return link.Insert() != 0;
    } catch (const std::exception &) {
        return false;
    }
}

// ---- Stored heat data -------------------------------------------------------------------

bool HasResults(TNexus_ServerEngine &engine, uint32_t groupKey, uint32_t pilotRowKey)
{
    TQueryGuard query(engine);
    // The second value is the key of the pilot row, not of the registration; the two are different
    // numbers.
    query->SetSQL(QStringLiteral("SELECT count(*) FROM \"results\" WHERE \"group_id\" = ?1 AND \"pilot_id\" = ?2"));
    query->Params().BindInt(1, groupKey).BindInt(2, pilotRowKey);
    return FirstKey(query.Query()) > 0;
}

bool CountHeatLaps(TNexus_ServerEngine &engine, uint32_t groupKey, uint32_t heatNumber, bool training)
{
    // Gives a yes or no, not the count: 1 lap and 40 laps both give true.
    return CountsAny(engine,
                     QStringLiteral("SELECT count(*) FROM \"laps\" WHERE \"group_id\" = ?1 AND \"h_nr\" = ?2"
                                    " AND \"is_training\" = ?3"),
                     groupKey, heatNumber, training ? 1 : 0);
}

void ReassignLaps(TNexus_ServerEngine &engine, uint32_t fromPilotKey, uint32_t toPilotKey)
{
    // The values follow the placeholders, not the parameter order. Example: from 5 to 8 binds 8 as
    // ?1, the new owner, and 5 as ?2, the rows to change.
    Execute(engine, QStringLiteral("UPDATE \"laps\" SET \"pilot_id\" = ?1 WHERE \"pilot_id\" = ?2"),
            {toPilotKey, fromPilotKey});
}

int ReassignHeatLaps(TNexus_ServerEngine &engine, uint32_t fromPilotKey, uint32_t toPilotKey, uint32_t groupKey,
                     uint32_t heatNumber, bool warmUp)
{
    // All four conditions must hold for a lap to move. A result of 0 means that no lap matched,
    // which is not an error; database errors are thrown to the caller.
    return Execute(engine,
                   QStringLiteral("UPDATE \"laps\" SET \"pilot_id\" = ?1 WHERE \"pilot_id\" = ?2 AND \"group_id\" = ?3"
                                  " AND \"h_nr\" = ?4 AND \"is_training\" = ?5"),
                   {toPilotKey, fromPilotKey, groupKey, heatNumber, warmUp ? 1 : 0});
}

int ReassignGroupLaps(TNexus_ServerEngine &engine, uint32_t fromPilotKey, uint32_t toPilotKey, uint32_t groupKey)
{
    // Leaves out heat number and kind, so in a group with several heats it would move the laps of
    // all of them.
    return Execute(engine,
                   QStringLiteral("UPDATE \"laps\" SET \"pilot_id\" = ?1 WHERE \"pilot_id\" = ?2 AND \"group_id\" = ?3"),
                   {toPilotKey, fromPilotKey, groupKey});
}

bool DeleteHeatLaps(TNexus_ServerEngine &engine, uint32_t groupKey, uint32_t heatNumber, bool training)
{
    return DeleteHeatRows(engine, QStringLiteral("laps"), groupKey, heatNumber, training);
}

bool DeleteHeatResults(TNexus_ServerEngine &engine, uint32_t groupKey, uint32_t heatNumber, bool training)
{
    // Laps and results are deleted by separate calls, so success here says nothing about the laps
    // of the same heat.
    return DeleteHeatRows(engine, QStringLiteral("results"), groupKey, heatNumber, training);
}

// ---- The race engine's defaults ---------------------------------------------------------

uint32_t IQOR_RaceServices::FindPilotRecordKey(TNexus_ServerEngine &engine, uint32_t registrationKey,
                                               TGroupType raceType)
{
    // The leading :: picks the free function. Without it the name would resolve to this member,
    // which would call itself without end; the same holds for the forwards below.
    return ::FindPilotRecordKey(engine, registrationKey, raceType);
}

uint32_t IQOR_RaceServices::FindPilotRecordKey(TNexus_ServerEngine &engine, uint32_t registrationKey,
                                               TGroupType raceType, uint32_t groupKey)
{
    return ::FindPilotRecordKey(engine, registrationKey, raceType, groupKey);
}

bool IQOR_RaceServices::HasResults(TNexus_ServerEngine &engine, uint32_t groupKey, uint32_t pilotRowKey)
{
    return ::HasResults(engine, groupKey, pilotRowKey);
}

uint32_t IQOR_RaceServices::CreatePilotRecord(TQOR_UserAdds &registration, uint32_t finalLevel, uint8_t letterIndex,
                                              TGroupType raceType)
{
    // Opens no transaction and catches nothing, so a database error in the insert reaches the
    // caller.
    return ::CreatePilotRecord(registration, finalLevel, letterIndex, raceType);
}
