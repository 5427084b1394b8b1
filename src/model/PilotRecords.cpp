// The race engine's look-ups of pilot rows and results, answered from the
// database alone.

#include "database/ServerEngine.h"
#include "model/Pilot.h"
#include "model/RaceServices.h"
#include "model/RaceTypes.h"
#include "model/UserAdds.h"

uint32_t IQOR_RaceServices::FindPilotRecordKey(TNexus_ServerEngine &engine, uint32_t registrationKey,
                                               TGroupType raceType)
{
    const int groupType = PilotRowGroupType(raceType);
    // A race type without a stored group type can have no pilot row, so the answer is 0 without a
    // query.
    if (groupType == kNoStoredRaceType)
        return 0;
    TQueryGuard query(engine);
    // The order by key makes the answer definite when a registration has several rows of this
    // type: the lowest key wins.
    query->SetSQL(QStringLiteral("SELECT \"key\" FROM \"pilot\" WHERE \"pilot_id\" = ?1 AND \"group_type\" = ?2"
                                 " ORDER BY \"key\" LIMIT 1"));
    query->Params().BindInt(1, registrationKey).BindInt(2, groupType);
    query->Open();
    return query->Eof() ? 0 : static_cast<uint32_t>(query->FieldInt(0));
}

bool IQOR_RaceServices::HasResults(TNexus_ServerEngine &engine, uint32_t groupKey, uint32_t pilotRowKey)
{
    TQueryGuard query(engine);
    query->SetSQL(QStringLiteral("SELECT count(*) FROM \"results\" WHERE \"group_id\" = ?1 AND \"pilot_id\" = ?2"));
    // Takes the pilot row's key, not the registration's, so twin rows of one registration are
    // judged separately.
    query->Params().BindInt(1, groupKey).BindInt(2, pilotRowKey);
    query->Open();
    return !query->Eof() && query->FieldInt(0) > 0;
}

uint32_t IQOR_RaceServices::CreatePilotRecord(TQOR_UserAdds &registration, uint32_t finalLevel, uint8_t letterIndex,
                                              TGroupType raceType)
{
    const int groupType = PilotRowGroupType(raceType);
    if (groupType == kNoStoredRaceType)
        return 0;
    TQOR_Pilot pilot(registration.GetEngine());
    // The new row starts with group 0 and position 0, thus unseated. The registration must already
    // have its key, as the row refers to it.
    pilot.SetSeat(0, registration.GetKey(), static_cast<uint8_t>(groupType), 0, registration.GetMechId());
    const uint32_t key = pilot.Insert();
    // Follows Insert because only that call yields the key the registration has to note.
    registration.SetPilotKeyFull(key, finalLevel, raceType, letterIndex);
    return key;
}
