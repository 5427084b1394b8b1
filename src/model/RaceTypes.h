#pragma once
// How race types are stored. In memory a race type is a TGroupType (online 0,
// practice 1, training 2, qualifying 3, final 4, all 5, none 6); the stored
// rows (groups.g_type, pilot.group_type, linkup.group_type, record.heat_type)
// number the four phases differently: practice 3, training 0, qualifying 1,
// final 2. Every stored row depends on this mapping, so groups, pilot rows,
// link-ups and records all go through these functions.

#include "database/ColumnMap.h"
#include "model/CommonTypes.h"

#include <cstdint>

// The value for "no stored code": the race types that have none.
constexpr int kNoStoredRaceType = -1;

// The stored code of the race type: practice 3, training 0, qualifying 1,
// final 2; kNoStoredRaceType for online, all and none.
int StoredRaceTypeCode(TGroupType raceType);

// The race type of a stored code: 0 training, 1 qualifying, 2 final,
// 3 practice; gtNone for any other value (a row that never had one).
TGroupType RaceTypeFromStoredCode(int64_t code);

// The group type of a registration's pilot row: the stored code of the race
// type, except that the online race shares qualifying's 1.
int PilotRowGroupType(TGroupType raceType);

// Whether the race type is one of the four phases, practice to final.
bool IsPhaseRaceType(TGroupType raceType);

// The column of a stored race type over two members of the entity: the code
// as the row holds it (kNoStoredRaceType for an empty column, written back
// empty) and the race type it stands for. A row's code travels unchanged
// through reading and writing; the entity's race-type setter keeps the code
// up to date. An empty column or a code of no race type reads as gtNone, or,
// with keepUnknown, leaves the race type as it was.
template <class Entity>
TColumn StoredRaceTypeColumn(const char *name, int32_t Entity::*stored, TGroupType Entity::*raceType,
                             bool keepUnknown)
{
    TColumn column = ColumnMap::Column(name, stored, kNoStoredRaceType);
    column.setDefault = [stored, raceType](TBaseObject &entity) {
        auto &typed = static_cast<Entity &>(entity);
        typed.*stored = kNoStoredRaceType;
        typed.*raceType = TGroupType::gtNone;
    };
    column.copy = [stored, raceType](TBaseObject &to, const TBaseObject &from) {
        static_cast<Entity &>(to).*stored = static_cast<const Entity &>(from).*stored;
        static_cast<Entity &>(to).*raceType = static_cast<const Entity &>(from).*raceType;
    };
    column.bind = [stored](const TBaseObject &entity, TSqliteStatement &statement, int parameter) {
        const int32_t code = static_cast<const Entity &>(entity).*stored;
        if (code == kNoStoredRaceType)
            statement.BindNull(parameter);
        else
            statement.BindInt(parameter, code);
    };
    column.read = [stored, raceType, keepUnknown](TBaseObject &entity, const TNexusQuery &query, int field) {
        auto &typed = static_cast<Entity &>(entity);
        const bool missing = query.FieldIsNull(field);
        const int64_t code = query.FieldInt(field);
        typed.*stored = missing || code < 0 || code > INT32_MAX ? kNoStoredRaceType : int32_t(code);
        const TGroupType read = missing ? TGroupType::gtNone : RaceTypeFromStoredCode(code);
        if (!keepUnknown || read != TGroupType::gtNone)
            typed.*raceType = read;
    };
    return column;
}
